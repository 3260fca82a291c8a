#pragma once
// The rules of the parameter-change panels that do not need a window: the
// preset each panel opens with and the checks of the typed entries.

#include <cstdint>

#include "mbus/link/setting_limits.h"  // lowestPrimaryAddress, highestPrimaryAddress

// The primary-address entry read as a whole number ("12abc" is 12). Valid for
// 1..250; address is set only then.
bool parsePrimaryAddress(const char* text, std::int32_t& address);

// Position of the baud-rate row's value text among "300" ... "38400"
// (positions 0..7, exact comparison); any other text gives 0.
int baudRatePresetPosition(const char* valueText);

// Rate the baud-rate panel sends for the selected list position. Positions
// 0..7 give the rate of the baud-rate table and become the last sent rate;
// with no selection (or any other position) the last sent rate is sent again.
std::int32_t baudRateToSend(int selectedPosition, std::int32_t& lastSentBaudRate);

// Position the sensor-type panel opens with for the "Sensortyp" row's value
// text: the code of that label, 0 when the label is not a sensor type.
int sensorPresetPosition(const char* valueText);
