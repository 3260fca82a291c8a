#pragma once
// The sensor types of the T/M-Converter. The code is what the module reports
// in its fourth data record and what a sensor-type change sends; a label's
// position in the table is its code, so the sensor-type panel's list is
// filled in table order.

#include <cstddef>
#include <cstdint>

#include "mbus/link/setting_limits.h"  // sensorTypeCount, codes 0..11

// Labels in code order, 0 to 11.
extern const char* const sensorTypeLabels[sensorTypeCount];

// Label of a code text ("7" gives "NTC10k (-30...+130°C)"); the text is read
// as a whole number, so an empty text means code 0. Codes outside 0..11 give
// an empty text.
const char* sensorLabel(const char* codeText);

// Label of a code; codes outside 0..11 give an empty text.
const char* sensorLabelOfCode(std::int32_t code);

constexpr std::size_t sensorCodeCapacity = 4;

// Code text "0".."11" of a label, compared exactly. Returns false and leaves
// code untouched when the label is not in the table.
bool sensorCode(const char* label, char (&code)[sensorCodeCapacity]);
