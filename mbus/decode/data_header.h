#pragma once
// The data header of a variable-data answer by its CI field: the fixed
// header of CI 72, none for CI 78, the short header of CI 7A (access number,
// status, configuration), and the answers without records: an application
// error (CI 70) and an alarm status (CI 71).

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
    int recordsStart;             // position of the first record; past the block when there are none
    std::uint8_t accessNumber;    // short header
    std::uint8_t status;          // short header
    std::uint16_t configuration;  // short header
    bool encrypted;               // short header: the configuration names an encryption mode
    int errorCode;                // application error; 0 (unspecified) when the frame carries none
    int alarmStatus;              // alarm status byte, -1 when the frame carries none
    char identification[32];      // fixed structure: the 8 digits of the identification number
    int medium;                   // fixed structure: the medium bits (0-15)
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
