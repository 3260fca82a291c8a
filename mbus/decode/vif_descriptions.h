#pragma once
// The description of a data record from its VIF (the rows of vif_table.h),
// plain-text and manufacturer-specific VIFs, and the duration unit names.

#include <cstdint>

#include "mbus/decode/record_row.h"

// "second", "minute", "hour", "day" for nn = 0..3.
const char* durationUnit(int nn);
// "hour", "day", "month", "year" for pp = 0..3.
const char* longDurationUnit(int pp);

// The table code of a VIF FB or FD: the byte after the VIF, or -1 when the
// record holds no byte after the VIF.
int extensionCode(const std::uint8_t* frame, int frameLength, const RecordSpan& span);

// Fills the description of the record; returns true for a
// manufacturer-specific record (VIF 7F or FF).
bool describeVif(const std::uint8_t* frame, int frameLength, const RecordSpan& span, char (&description)[255]);
