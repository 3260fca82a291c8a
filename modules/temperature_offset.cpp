#include "modules/temperature_offset.h"

#include "modules/number_text.h"

bool parseTemperatureOffset(const char* text, std::int32_t& tenths) {
    if (!text) text = "";

    const std::int32_t wholePart = readWholeNumber(text);
    if (wholePart < -6 || wholePart > 6) return false;

    // The separator is removed, not interpreted: the digits before it and the
    // one character after it together are the tenths.
    char digits[5] = {};
    int taken = 0;
    bool separatorSeen = false;
    for (int i = 0; i < 4 && text[i] != '\0'; ++i) {
        const char c = text[i];
        if (c == ',' || c == '.') {
            separatorSeen = true;
            continue;
        }
        digits[taken++] = c;
        if (separatorSeen) break;
    }

    const std::int32_t value = readWholeNumber(digits);
    if (value < -temperatureOffsetLimit || value > temperatureOffsetLimit) return false;
    tenths = value;
    return true;
}
