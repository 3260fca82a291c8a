#pragma once
// One decoded data record as the lists show it, and the place of a record in
// a received frame.

#include <cstdint>

struct RecordRow {
    std::int32_t telegramNo;  // number of the telegram in its reading; 0 = the row holds no record
    std::int32_t recordNo;    // number of the record in its telegram, from 1
    char description[255];
    char value[255];
    char unit[255];
    char info[255];
};

// Six bytes locating one data record in a frame (positions from the first
// byte of the frame, the 68).
struct RecordSpan {
    std::uint8_t difPos;
    std::uint8_t difCount;
    std::uint8_t vifPos;
    std::uint8_t vifCount;
    std::uint8_t dataPos;
    std::uint8_t dataLen;
};
