/*
 * Builds the word list in a fixed order: the application state first, then the single flag bits in
 * table order, then the manufacturer's bits together as one hex number.
 */
#include "export/device_status_text.h"

#include <cstdio>

namespace {

// The application state, bits 0 and 1.
constexpr const char* applicationStates[4] = {
    nullptr,  // no error
    "Anwendung beschäftigt",
    "Anwendungsfehler",
    "Anwendung meldet Alarm",
};

struct StatusBit {
    int mask;
    const char* text;
};

constexpr StatusBit statusBits[] = {
    {0x04, "Spannung niedrig"},
    {0x08, "permanenter Fehler"},
    {0x10, "vorübergehender Fehler"},
};

constexpr int manufacturerBits = 0xE0;

}  // namespace

std::string deviceStatusWords(int statusByte) {
    // Only the low byte counts: -1 is read as 0xFF.
    const int s = statusByte & 0xFF;
    std::string words;
    auto add = [&words](const char* word) {
        if (!words.empty()) words += ", ";
        words += word;
    };
    // The two bits are one number, not two flags: 3 is the alarm state, not busy plus error.
    if (const char* application = applicationStates[s & 0x03]) add(application);
    for (const StatusBit& bit : statusBits)
        if (s & bit.mask) add(bit.text);
    if (s & manufacturerBits) {
        char text[32];
        // The bits keep their places: 0x25 prints 0x20, not 0x01.
        std::snprintf(text, sizeof text, "Herstellerbits 0x%02X", s & manufacturerBits);
        add(text);
    }
    return words.empty() ? "kein Fehler" : words;
}
