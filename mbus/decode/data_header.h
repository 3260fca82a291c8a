#pragma once
// The data header of a variable-data answer by its CI field: the fixed
// header of CI 72, none for CI 78, the short header of CI 7A (access number,
// status, configuration), and the answers without records: an application
// error (CI 70) and an alarm status (CI 71). An authentication and
// fragmentation layer (CI 90, EN 13757-7) in front of them is stepped over:
// the header is that of the CI after it.

#include <cstdint>

enum class DataHeaderKind : std::uint8_t {
    Fixed,             // CI 72 (and any CI not listed here, read as today's fixed header)
    None,              // CI 78: records right after the CI field
    Short,             // CI 7A: access number, status, configuration
    ApplicationError,  // CI 70
    AlarmStatus,       // CI 71
    FixedStructure,    // CI 73 (LSB first) and 77 (MSB first): identification, access, status, two counters
};

struct DataHeader {
    DataHeaderKind kind;
    std::uint8_t ci;
    int recordsStart;              // position of the first record; past the block when there are none
    std::uint8_t accessNumber;     // short header
    std::uint8_t status;           // short header
    std::uint16_t configuration;   // short header
    bool encrypted;                // long or short header: the configuration names an encryption mode
    int ciPos;                     // position of the CI read: 6, or the one after the AFL
    bool afl;                      // a CI 90 layer stands in front of it
    int configurationPos;          // position of the configuration's low byte; -1 when the header has none
    std::uint8_t securityMode;     // configuration bits 8-12: 0 none, 5 and 7 AES-128-CBC
    std::uint8_t encryptedBlocks;  // configuration bits 4-7: 16-byte blocks after the header
    int errorCode;                 // application error; 0 (unspecified) when the frame carries none
    int alarmStatus;               // alarm status byte, -1 when the frame carries none
    char identification[32];       // fixed structure: the 8 digits of the identification number
    int medium;                    // fixed structure: the medium bits (0-15)
};

// The header of a long frame (CI at position 6). Reads no byte at or beyond
// frameLength.
DataHeader readDataHeader(const std::uint8_t* frame, int frameLength);

// The smallest L field of a variable-data answer with this CI (C, A, CI and
// the header); -1 for a CI that is no variable-data answer.
int minimumDataL(int ci);

// The meaning of an application error code, as the application layer names
// it ("application too busy for handling readout request"); "reserved" for
// codes it does not define.
const char* applicationErrorMeaning(int code);
