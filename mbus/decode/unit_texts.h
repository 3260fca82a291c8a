#pragma once
// The unit text of a data record: the decimal factor of the VIF and the unit
// name. Values are never scaled; the factor stands in front of the unit.

#include <cstdint>
#include <span>

#include "mbus/decode/record_row.h"

enum class UnitForm : std::uint8_t {
    Empty,     // no unit
    Fixed,     // `text` as it stands
    Scale,     // formatScale(code & mask, offset, text)
    Duration,  // durationUnit(code & 3)
    Factor,    // the factor 10^((code & mask) + offset), `width`.`decimals`, then `text`
};

struct UnitRow {
    std::uint8_t first;
    std::uint8_t last;
    UnitForm form;
    const char* text;
    std::uint8_t mask;
    std::int8_t offset;
    std::uint8_t width;
    std::uint8_t decimals;
};

// Each table covers the codes 0x00 to 0x7F (bit 7 ignored) without gaps.
std::span<const UnitRow> primaryUnits();
std::span<const UnitRow> fbUnits();
std::span<const UnitRow> fdUnits();

// Prints 10^exponent with at least `decimals` decimals in a field of `width`
// ("%*.*f"); a factor below 10^-decimals gets as many decimals as it needs,
// so it never prints as zero (10^-7 with six decimals gives 0.0000001).
void formatFactor(char* target, int capacity, int exponent, int width, int decimals);

// The factor 10^(n - offset) and the unit name: "0.001 m3", "m3", "10 m3".
void formatScale(int n, int offset, const char* name, char (&text)[255]);

// The unit text of a record from its VIF (and the code after FB or FD).
void formatUnit(const std::uint8_t* frame, int frameLength, const RecordSpan& span, char (&unit)[255]);
