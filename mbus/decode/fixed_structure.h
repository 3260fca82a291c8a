#pragma once
// The fixed data structure of an RSP_UD with CI 73 (multi-byte fields least
// significant byte first) or CI 77 (most significant byte first): after the
// CI the identification number (8 BCD digits), the access number, a status
// byte, two bytes of medium and units, and two 4-byte counters. There are no
// DIF and VIF: the split gives each counter a span of its own (difCount 0,
// difPos on the status byte, vifPos on the counter's unit byte, the data on
// the counter), and these functions turn such a span into texts and data.

#include <cstdint>

#include "mbus/decode/record_row.h"

// Positions in the frame.
constexpr int fixedStructureIdentificationPos = 7;
constexpr int fixedStructureAccessPos = 11;
constexpr int fixedStructureStatusPos = 12;
constexpr int fixedStructureUnitPos = 13;
constexpr int fixedStructureCountersPos = 15;
constexpr int fixedStructureLength = 16;  // the bytes after the CI

bool isFixedStructureCi(int ci);

// True for a span the split made for a counter of the fixed structure.
inline bool isFixedStructureSpan(const RecordSpan& span) { return span.difCount == 0; }

// The two counters' spans (index 0 and 1) of a frame with CI 73 or 77.
RecordSpan fixedStructureSpan(const std::uint8_t* frame, int frameLength, int counter);

// The identification number as its 8 digits (hex digits above 9 as a-f).
void fixedStructureIdentification(const std::uint8_t* frame, int frameLength, char (&text)[32]);

// The medium (0-15) of the structure's medium bits.
int fixedStructureMedium(const std::uint8_t* frame, int frameLength);

// Description, value, unit and info of a counter.
void decodeFixedCounter(const std::uint8_t* frame, int frameLength, const RecordSpan& span, RecordRow& row);

// The counter as a number: digits (most significant first, no leading
// zeros) times 10^exponent in baseUnit.
struct FixedCounter {
    bool historic;   // the value of the fixed date: storage 1
    bool hasNumber;  // false for time and date counters and for digits that are no BCD
    char digits[12];
    int digitCount;
    int exponent;
    const char* baseUnit;
    int unitCode;  // the 6-bit unit code (that of counter 0 for "same but historic")
};
FixedCounter fixedCounter(const std::uint8_t* frame, int frameLength, const RecordSpan& span);
