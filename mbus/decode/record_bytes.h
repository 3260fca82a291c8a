#pragma once
// Bounded access to the bytes of one data record. A span may come from a
// frame that ends in the middle of a record; every read here checks both the
// span and the frame length, and a byte that is not there reads as -1.

#include <cstdint>

#include "mbus/decode/record_row.h"

inline int frameByte(const std::uint8_t* frame, int frameLength, int position) {
    if (position < 0 || position >= frameLength) return -1;
    return frame[position];
}

// Byte i of the VIF part (0 = the VIF itself).
inline int vifPartByte(const std::uint8_t* frame, int frameLength, const RecordSpan& span, int i) {
    if (i < 0 || i >= span.vifCount) return -1;
    return frameByte(frame, frameLength, span.vifPos + i);
}

// Byte i of the data field (for variable-length data, 0 = the LVAR byte).
inline int dataByte(const std::uint8_t* frame, int frameLength, const RecordSpan& span, int i) {
    if (i < 0 || i >= span.dataLen) return -1;
    return frameByte(frame, frameLength, span.dataPos + i);
}

inline int difByte(const std::uint8_t* frame, int frameLength, const RecordSpan& span) {
    if (span.difCount == 0) return -1;
    return frameByte(frame, frameLength, span.difPos);
}

// A little-endian number of `bytes` bytes (1 to 8) read as two's complement.
inline long long signExtended(unsigned long long value, int bytes) {
    if (bytes >= 8) return static_cast<long long>(value);
    const unsigned long long sign = 1ULL << (8 * bytes - 1);
    value &= (sign << 1) - 1;
    return static_cast<long long>(value ^ sign) - static_cast<long long>(sign);
}
