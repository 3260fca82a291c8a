#pragma once
// The maker's two converter modules: recognition from the secondary address
// text, the parameter rows of each device type, and the values those rows
// take from a reading.

#include <cstdint>

#include "mbus/link/bus_command.h"

// The three device type texts, shown as they are in the "Typ:" field.
inline constexpr char typeTemperatureConverter[] = "T/M-Converter";
inline constexpr char typeS0Converter[] = "S0/M-Converter";
inline constexpr char typeOtherDevice[] = "Fremdgerät";

constexpr int parameterRowsMax = 7;
constexpr int parameterTextCapacity = 256;  // a list cell holds 255 characters

// The parameter-change panel a click on a row opens.
enum class ParameterPanel { none, baudRate, primaryAddress, temperatureOffset, sensorType };

struct ParameterRow {
    char label[parameterTextCapacity];  // "Parameter" column
    char value[parameterTextCapacity];  // "Wert" column
};

struct ModuleModel {
    char type[32];
    std::int32_t rowCount;
    ParameterRow rows[parameterRowsMax];
};

// "T/M-Converter" when the text contains "QLM-63", else "S0/M-Converter" when
// it contains "QLM-61", else "Fremdgerät" (plain, case-sensitive substring
// search). Returns one of the three constants above.
const char* classifyModule(const char* secondaryAddress);

// True for the two converter types.
bool isConverterType(const char* type);

// Rows 2, 3 and 4 of the converters hold measured or counted values that
// cannot be changed.
bool isFixedValueRow(const char* type, std::int32_t row);

// The panel of row (from 0) of a type's layout; none for a fixed row, a row
// the type does not have, or a text that is none of the three types.
ParameterPanel panelOfRow(const char* type, std::int32_t row);

// Lays out the rows of a type with their labels and empty values. A text that
// is none of the three types gives no rows.
void setUpParameterRows(ModuleModel& model, const char* type);

// The rows of the device of a finished "GET_DATA" command with their values:
// baudRate (the rate the tool talks at) and the primary address of the
// store's header for rows 0 and 1, then the converter's records, counted
// from 1 across all telegrams of the reading.
void fillParameterValues(ModuleModel& model, const BusCommand& command, std::int32_t baudRate);
