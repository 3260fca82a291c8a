#pragma once
// The maker's two converter modules: recognition from the secondary address,
// the parameter rows of each device type, and the values those rows take
// from a reading.

#include <cstdint>

#include "mbus/core/secondary_address.h"
#include "mbus/link/bus_command.h"

// The device types: the maker's two converters and every other device.
enum class ModuleType { otherDevice, s0Converter, temperatureConverter };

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
    ModuleType type;
    std::int32_t rowCount;
    ParameterRow rows[parameterRowsMax];
};

// The maker's converters carry manufacturer QLM: version 63 is the
// T/M-Converter, version 61 the S0/M-Converter; anything else is another
// device.
ModuleType moduleTypeOf(const SecondaryAddress& address);

// The same for a secondary address text; a text that is no whole address
// (parseSecondaryAddress) is another device.
ModuleType classifyModule(const char* secondaryAddress);

// "T/M-Converter", "S0/M-Converter" or "Fremdgerät".
const char* moduleTypeText(ModuleType type);

// True for the two converter types.
bool isConverterType(ModuleType type);

// Rows 2, 3 and 4 of the converters hold measured or counted values that
// cannot be changed; so do the rows another device shows after its two
// changeable ones (the values of its first telegram).
bool isFixedValueRow(ModuleType type, std::int32_t row);

// The panel of row (from 0) of a type's layout; none for a fixed row or a row
// the type does not have.
ParameterPanel panelOfRow(ModuleType type, std::int32_t row);

// Lays out the rows of a type with their labels and empty values.
void setUpParameterRows(ModuleModel& model, ModuleType type);

// The rows of the device of a finished "GET_DATA" command with their values:
// baudRate (the rate the tool talks at) and the primary address of the
// store's header for rows 0 and 1, then the converter's records, counted
// from 1 across all telegrams of the reading.
void fillParameterValues(ModuleModel& model, const BusCommand& command, std::int32_t baudRate);
