#pragma once
// The ranges of the values a command takes, defined once: the command
// catalogue checks them, the parameter panels and quorvel-cli read them.

#include <cstdint>

// Primary addresses a device can be addressed by directly: 0..250.
inline constexpr std::int32_t maxPrimaryAddress = 250;

// Primary addresses a device can be given: 1..250.
inline constexpr std::int32_t lowestPrimaryAddress = 1;
inline constexpr std::int32_t highestPrimaryAddress = maxPrimaryAddress;

// The T/M-Converter's temperature offset in tenths of a degree Celsius:
// -64..64, that is -6.4 to +6.4 °C.
inline constexpr std::int32_t temperatureOffsetLimit = 64;

// The codes of the T/M-Converter's sensor-type table: 0..11.
inline constexpr int sensorTypeCount = 12;
