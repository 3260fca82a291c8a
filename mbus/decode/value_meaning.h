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
};

enum class DurationStep : std::uint8_t { Second, Minute, Hour, Day, Month, Year };

constexpr int maxVifeCodes = 11;

struct ValueMeaning {
    ValueKind kind;
    DurationStep step;     // for a duration
    bool durationVife;     // the duration comes from a VIFE 60-67 (its unit text is the step's name)
    int multiplyExponent;  // sum of the multiplicative corrections: x 10^multiplyExponent
    int additiveCount;     // additive correction constants: 10^additiveExponents[i] of the VIF's unit each
    std::int8_t additiveExponents[maxVifeCodes];
    int perCount;  // VIFEs 20-38 ("per hour", "per input pulse", "multiplied by sec"), in order
    std::uint8_t perCodes[maxVifeCodes];
    bool manufacturerExtensions;  // a VIFE 7F: the VIFEs after it and the data are manufacturer-specific
    int tenthsVifes;              // VIFEs 7A, which a device rule may read as tenths
    // The first VIFE that says what the value is of the VIF's quantity (bit
    // 7 cleared): start date of (39), only positive or negative
    // contributions (3B, 3C), a limit value, its exceeds and their times
    // (40-6F), a future value (7E); 0 for none.
    std::uint8_t qualifyingVife;
};

// How a device reads the VIFEs of its records where it departs from the
// table of combinable VIFEs.
enum class DeviceRule : std::uint8_t {
    Standard,
    TenthsVife,  // the maker's converters: VIFE 7A means "the value counts tenths", no additive constant
};

// Reads the VIF, the code after FB/FD and every VIFE of the record.
ValueMeaning valueMeaning(const std::uint8_t* frame, int frameLength, const RecordSpan& span,
                          DeviceRule rule = DeviceRule::Standard);

// The rule of the device that sent the frame: the maker's converters (by
// the secondary address of the fixed data header, CI 72) read VIFE 7A their
// own way; every other device reads the table.
DeviceRule deviceRuleOf(const std::uint8_t* frame, int frameLength);
