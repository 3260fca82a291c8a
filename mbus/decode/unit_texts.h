#pragma once
// The unit text of a data record: the decimal factor of the VIF and the unit
// name. Values are never scaled; the factor stands in front of the unit.

#include <cstdint>

#include "mbus/decode/record_row.h"

// Prints 10^exponent with at least `decimals` decimals in a field of `width`
// ("%*.*f"); a factor below 10^-decimals gets as many decimals as it needs,
// so it never prints as zero (10^-7 with six decimals gives 0.0000001).
void formatFactor(char* target, int capacity, int exponent, int width, int decimals);

// The factor 10^(n - offset) and the unit name: "0.001 m3", "m3", "10 m3".
void formatScale(int n, int offset, const char* name, char (&text)[255]);

// The unit text of a record from its VIF (and the code after FB or FD).
void formatUnit(const std::uint8_t* frame, int frameLength, const RecordSpan& span, char (&unit)[255]);
