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

// Where one data record lies in a frame (positions from the first byte of
// the frame, the 68). Positions and lengths are 16-bit: a long frame with L
// up to 255 is 261 bytes long.
// What is wrong with a record whose bytes do not make a whole record; its
// texts are made from the bytes the span holds, its data holds no number.
enum class RecordFault : std::uint8_t {
    None,
    PastData,      // DIF, VIF part or data field runs into the checksum (or past the frame)
    TooManyDifes,  // the 10th DIFE still announces another one
    TooManyVifes,  // the 10th VIFE still announces another one
};

struct RecordSpan {
    std::uint16_t difPos;
    std::uint16_t difCount;
    std::uint16_t vifPos;
    std::uint16_t vifCount;
    std::uint16_t dataPos;
    std::uint16_t dataLen;
    RecordFault fault;
};
