#pragma once
// The value text of a data record, made from the data field coding of the
// DIF: integers, reals, BCD, variable-length fields, dates, and the removal
// of leading zeros.

#include <cstdint>

#include "mbus/decode/record_row.h"

// Whether the record's data field is a date (time point, start of tariff,
// dates of limit exceeds).
bool isDateRecord(const std::uint8_t* frame, int frameLength, const RecordSpan& span);

// The value text of a record that is not a special function. Bytes that a
// data field cut short by the end of the frame does not hold read as 0.
void formatValue(const std::uint8_t* frame, int frameLength, const RecordSpan& span, char (&value)[255]);

// "%02x " of every byte of the data field, LVAR byte included.
void formatHexDump(const std::uint8_t* frame, int frameLength, const RecordSpan& span, char (&value)[255]);
