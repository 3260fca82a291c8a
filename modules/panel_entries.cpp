/*
 * Turns panel entries into the values behind them: a typed address is range-checked, and baud-rate
 * and sensor texts become list positions. The baud-rate functions share one table whose index is
 * the list position, so reordering it changes both lookup and sending.
 */
#include "modules/panel_entries.h"

#include <cstring>

#include "modules/number_text.h"
#include "modules/sensor_types.h"

namespace {

struct BaudRateEntry {
    const char* text;
    std::int32_t rate;
};

// The rates every baud-rate list holds, in list order: six normal, two extended.
constexpr BaudRateEntry baudRateEntries[] = {
    {"300", 300},   {"600", 600},   {"1200", 1200},   {"2400", 2400},
    {"4800", 4800}, {"9600", 9600}, {"19200", 19200}, {"38400", 38400},
};
constexpr int baudRateEntryCount = static_cast<int>(sizeof baudRateEntries / sizeof baudRateEntries[0]);

}  // namespace

bool parsePrimaryAddress(const char* text, std::int32_t& address) {
    const std::int32_t value = readWholeNumber(text);
    if (value < lowestPrimaryAddress || value > highestPrimaryAddress) return false;
    address = value;
    return true;
}

int baudRatePresetPosition(const char* valueText) {
    if (!valueText) return 0;
    for (int i = 0; i < baudRateEntryCount; ++i) {
        if (std::strcmp(valueText, baudRateEntries[i].text) == 0) return i;
    }
    // Unknown and missing texts share position 0 with "300", so the result alone does not tell
    // them apart.
    return 0;
}

std::int32_t baudRateToSend(int selectedPosition, std::int32_t& lastSentBaudRate) {
    // A position outside 0..7 leaves lastSentBaudRate as it was, and the previous rate is returned
    // again.
    if (selectedPosition >= 0 && selectedPosition < baudRateEntryCount) {
        lastSentBaudRate = baudRateEntries[selectedPosition].rate;
    }
    return lastSentBaudRate;
}

int sensorPresetPosition(const char* valueText) {
    char code[sensorCodeCapacity] = "";
    sensorCode(valueText, code);
    return readWholeNumber(code);
}
