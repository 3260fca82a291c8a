/*
 * Translates sensor codes to labels and back through one table whose index is the code, so moving
 * an entry changes both directions at once.
 */
#include "converters/sensor_types.h"

#include <cstring>

#include "mbus/core/fixed_text.h"
#include "mbus/core/number_text.h"

const char* const sensorTypeLabels[sensorTypeCount] = {
    "Widerstandswert",       "PT100 (-30...+130°C)",  "PT500 (-30...+130°C)",  "PT1000 (-30...+130°C)",
    "NI100 (-30...+130°C)",  "NI1000 (-30...+130°C)", "NTC1k8 (-30...+130°C)", "NTC10k (-30...+130°C)",
    "NTC20k (-30...+130°C)", "KTY10 (-30...+130°C)",  "PT100 (0...+400°C)",    "PT1000 (0...+400°C)",
};

const char* sensorLabel(const char* codeText) { return sensorLabelOfCode(readWholeNumber(codeText)); }

const char* sensorLabelOfCode(std::int32_t code) {
    // Must come before the indexing: code 12 would already read past the last entry, 11.
    if (code < 0 || code >= sensorTypeCount) return "";
    return sensorTypeLabels[code];
}

bool sensorCode(const char* label, char (&code)[sensorCodeCapacity]) {
    if (!label) return false;
    for (int i = 0; i < sensorTypeCount; ++i) {
        if (std::strcmp(label, sensorTypeLabels[i]) == 0) {
            // The largest index, 11, takes two digits and the terminator, which fits the four
            // characters of code.
            formatText(code, "%d", i);
            return true;
        }
    }
    return false;
}
