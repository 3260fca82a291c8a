#pragma once
// The temperature-offset entry of the T/M-Converter: a text such as "-1,5"
// or "1.5 °C" becomes a signed offset in tenths of a degree Celsius.

#include <cstdint>
#include <string>

#include "mbus/link/setting_limits.h"  // temperatureOffsetLimit, +-6.4 °C

// The whole part must lie in -6..6. The tenths are then made from the first
// four characters: a ',' or '.' is dropped, the one character after it ends
// the digits, and the result is read as a whole number ("-6,4" -> -64,
// "2" -> 2, "6,45" -> 64). The tenths must lie in -64..64. Returns whether
// the entry is valid; tenths is set only then. An entry that is no number
// (empty, "abc", "°C": the digits taken do not start with one) is refused,
// so nothing the engineer did not type is written into the device.
bool parseTemperatureOffset(const char* text, std::int32_t& tenths);

// The offset as the panel shows it beside the entry, with a decimal comma:
// 2 -> "0,2 °C", -15 -> "-1,5 °C", 0 -> "0,0 °C".
std::string temperatureOffsetText(std::int32_t tenths);
