/*
 * Converts between the texts, list positions and values of the parameter panels; the only state is
 * the last sent baud rate, which the caller owns and passes by reference.
 */
#include "converters/panel_entries.h"

#include <cstring>

#include "mbus/core/baud_rates.h"
#include "mbus/core/number_text.h"
#include "converters/sensor_types.h"

bool parsePrimaryAddress(const char* text, std::int32_t& address) {
    const std::int32_t value = readWholeNumber(text);
    if (value < lowestPrimaryAddress || value > highestPrimaryAddress) return false;
    address = value;
    return true;
}

int baudRatePresetPosition(const char* valueText) {
    if (!valueText) return 0;
    for (int i = 0; i < baudRateCount; ++i) {
        if (std::strcmp(valueText, baudRateTable[i].text) == 0) return i;
    }
    return 0;
}

std::int32_t baudRateToSend(int selectedPosition, std::int32_t& lastSentBaudRate) {
    if (selectedPosition >= 0 && selectedPosition < baudRateCount) {
        lastSentBaudRate = baudRateTable[selectedPosition].rate;
    }
    return lastSentBaudRate;
}

int sensorPresetPosition(const char* valueText) {
    // Starts as an empty text because sensorCode leaves it untouched for an unknown or null label,
    // and an empty text reads as 0.
    char code[sensorCodeCapacity] = "";
    sensorCode(valueText, code);
    return readWholeNumber(code);
}
