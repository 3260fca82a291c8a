#pragma once
// What a record's VIF part says about the number in its data field, beyond
// the unit of the VIF: that it is a point in time, that it is a duration in
// a unit of its own, and the correction factors and constants to apply.

#include <cstdint>

#include "mbus/decode/record_row.h"

enum class ValueKind : std::uint8_t {
    Plain,     // a number in the unit of the VIF
    Time,      // a date, a date and time or a time of day
    Duration,  // a count of `step`
    Count,     // a number of limit exceeds: no unit
    Maker,     // after a VIFE 7F/FF the data is the manufacturer's: no unit
};

enum class DurationStep : std::uint8_t { Second, Minute, Hour, Day, Month, Year };

struct ValueMeaning {
    ValueKind kind;
    DurationStep step;     // for a duration
    bool durationVife;     // the duration comes from a VIFE 60-67 (its unit text is the step's name)
    int multiplyExponent;  // sum of the multiplicative corrections: x 10^multiplyExponent
    int additiveCount;     // additive corrections: + 10^additiveExponents[i] of the VIF's unit
    std::int8_t additiveExponents[11];
};

// Reads the VIF, the code after FB/FD and every VIFE of the record.
ValueMeaning valueMeaning(const std::uint8_t* frame, int frameLength, const RecordSpan& span);
