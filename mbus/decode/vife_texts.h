#pragma once
// The texts of the combinable VIFEs that modify a record's VIF: error codes
// sent by the meter, "per ..." units, limit values, correction factors.

#include <cstdint>
#include <span>

enum class VifeParameter : std::uint8_t {
    None,
    Channel,   // appends c & 1
    Duration,  // appends durationUnit(c & 3)
    Factor,    // appends 10^((c & mask) + offset) with six decimals
};

struct VifeRow {
    std::uint8_t first;
    std::uint8_t last;
    const char* text;  // "" for codes that have no text
    VifeParameter parameter;
    std::uint8_t mask;
    std::int8_t offset;
};

// Covers the codes 0x00 to 0x7F without gaps.
std::span<const VifeRow> vifeTexts();

// The text of one VIFE byte (bit 7 ignored), possibly empty.
void describeVife(std::uint8_t vife, char (&text)[255]);
