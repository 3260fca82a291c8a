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
