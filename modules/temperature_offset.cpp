/*
 * Parses a typed offset into tenths of a degree and formats tenths for display, writing the parsed
 * result only after all checks have passed.
 */
#include "modules/temperature_offset.h"

#include "modules/number_text.h"

#include <cstdio>

bool parseTemperatureOffset(const char* text, std::int32_t& tenths) {
    if (!text) text = "";

    // Reading stops at the separator, so "-6,4" gives -6 here. Without this check "64" would pass
    // below as 64 tenths.
    const std::int32_t wholePart = readWholeNumber(text);
    if (wholePart < -6 || wholePart > 6) return false;

    // The separator is removed, not interpreted: the digits before it and the
    // one character after it together are the tenths.
    char digits[5] = {};
    int taken = 0;
    bool separatorSeen = false;
    // Four characters at most keep the last byte of digits as the terminating zero.
    for (int i = 0; i < 4 && text[i] != '\0'; ++i) {
        const char c = text[i];
        if (c == ',' || c == '.') {
            separatorSeen = true;
            continue;
        }
        digits[taken++] = c;
        if (separatorSeen) break;
    }

    if (!startsWithWholeNumber(digits)) return false;
    const std::int32_t value = readWholeNumber(digits);
    if (value < -temperatureOffsetLimit || value > temperatureOffsetLimit) return false;
    tenths = value;
    return true;
}

std::string temperatureOffsetText(std::int32_t tenths) {
    // The sign is printed separately because -5 / 10 is 0 and would lose it: -5 becomes "-0,5 °C".
    const std::int32_t magnitude = tenths < 0 ? -tenths : tenths;
    char text[32];
    std::snprintf(text, sizeof text, "%s%d,%d °C", tenths < 0 ? "-" : "", static_cast<int>(magnitude / 10),
                  static_cast<int>(magnitude % 10));
    return text;
}
