/*
 * Translates by looking for the exact window text in a small table, one for parameter labels and
 * one for device types.
 */
#include "export/machine_labels.h"

#include <cstring>

namespace {

struct EnglishText {
    const char* window;
    const char* english;
};

// A label reworded in the window needs the same change here, or it goes out in German.
constexpr EnglishText parameterLabels[] = {
    {"Baudrate", "baud rate"},
    {"Primäradresse", "primary address"},
    {"Zählerstand aktuell", "counter"},
    {"Zeitstempel", "time stamp"},
    {"Zählerstand freeze", "counter at freeze"},
    {"Widerstand", "resistance"},
    {"Widerstands-Offset", "resistance offset"},
    {"Temperatur", "temperature"},
    {"Sensortyp", "sensor type"},
    {"Temperatur-Offset", "temperature offset"},
};

constexpr EnglishText typeTexts[] = {
    {"Fremdgerät", "other device"},
};

// Compares byte by byte, so umlauts must have the same encoding on both sides. A miss returns the
// caller's own pointer, which lives no longer than the argument.
template <std::size_t N>
const char* englishOf(const EnglishText (&table)[N], const char* window) {
    for (const EnglishText& row : table)
        if (std::strcmp(row.window, window) == 0) return row.english;
    return window;
}

}  // namespace

const char* englishParameterLabel(const char* windowLabel) { return englishOf(parameterLabels, windowLabel); }

const char* englishTypeText(const char* windowTypeText) { return englishOf(typeTexts, windowTypeText); }
