#pragma once
// What a VIF code means, one row per code range: the description, how the
// unit text is made, and the unit and scale of the record's number. The
// primary table is read with the VIF, the FB and FD tables with the byte
// after that VIF; bit 7 (the extension bit) is ignored everywhere.

#include <cstdint>
#include <span>

// What fills a trailing duration name into a description.
enum class DurationName : std::uint8_t { None, Short, Long };

enum class UnitForm : std::uint8_t {
    Empty,     // no unit
    Fixed,     // `unitText` as it stands
    Scale,     // formatScale(code & mask, offset, unitText)
    Duration,  // durationUnit(code & 3)
    Factor,    // the factor 10^((code & mask) + offset), `width`.`decimals`, then `unitText`
};

struct VifRow {
    std::uint8_t first;
    std::uint8_t last;
    const char* description;  // with a duration name appended when `duration` says so
    DurationName duration;    // Short: durationUnit(code & 3); Long: longDurationUnit(code & 3)
    UnitForm unitForm;
    const char* unitText;
    std::uint8_t mask;
    std::int8_t offset;
    std::uint8_t width;
    std::uint8_t decimals;
    // The record's number is given in `baseUnit`: the value times the unit's
    // factor times 10^baseShift (MWh to Wh: 6). Durations count seconds.
    const char* baseUnit;
    std::int8_t baseShift;
};

// Each table covers the codes 0x00 to 0x7F without gaps, in code order.
std::span<const VifRow> primaryVifRows();
std::span<const VifRow> fbVifRows();
std::span<const VifRow> fdVifRows();

// The row that describes a record's VIF part: the primary table for the
// VIF, the FB or FD table for the byte after FB or FD. Null where the VIF
// part holds no byte to look up (an FB or FD at the end of the record) and
// for plain-text and manufacturer-specific VIFs, which no table describes.
struct RecordSpan;
const VifRow* recordVifRow(const std::uint8_t* frame, int frameLength, const RecordSpan& span);
