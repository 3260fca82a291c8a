#pragma once
// The description of a data record from its VIF: the primary VIF table, the
// extension tables after the VIF FD and FB, plain-text and
// manufacturer-specific VIFs, and the duration unit names.

#include <cstdint>
#include <span>

#include "mbus/decode/record_row.h"

// What fills a trailing duration name into a description.
enum class DurationName : std::uint8_t { None, Short, Long };

struct VifTextRow {
    std::uint8_t first;
    std::uint8_t last;
    const char* text;       // with a duration name appended when `duration` says so
    DurationName duration;  // Short: durationUnit(code & 3); Long: longDurationUnit(code & 3)
};

// Each table covers the codes 0x00 to 0x7F (bit 7 ignored) without gaps.
std::span<const VifTextRow> primaryVifTexts();
std::span<const VifTextRow> fdVifTexts();
std::span<const VifTextRow> fbVifTexts();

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
