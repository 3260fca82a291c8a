#pragma once
// What a customer reads of a record: the quantity named in German and the
// value scaled into the unit a meter shows ("12,345 m³", "70,5 °C", decimal
// comma), beside the record's raw texts. Made from the record's data (the
// exact decimal number of the decoder, the code that names its quantity),
// never from its texts; a value that is no number (a date, a text,
// manufacturer data) keeps its value text. Texts are CP1252.

#include <string>
#include <vector>

#include "mbus/decode/record_data.h"
#include "mbus/link/bus_command.h"

struct CustomerValue {
    std::string name;    // "Vorlauftemperatur", "Energie (Speicher 1, Tarif 2)"
    std::string number;  // "70,5"; the value text where the value is no number
    std::string unit;    // "°C"; "" where the value has none
};

CustomerValue customerValue(const RecordRow& row, const RecordData& data);

// "70,5 °C"; the number alone where there is no unit.
std::string customerValueText(const CustomerValue& value);

// The German name of a quantity by its code table and code ("Energie" for
// the VIF 06); null for a table that names nothing itself (plain text, none).
const char* germanQuantityName(QuantityTable table, int code);

// The unit a customer reads for the decoder's base unit and the power of ten
// that takes a number from the one into the other: "Wh" is shown in "kWh",
// 10^-3. Per-units stay with their unit ("Wh/input pulse": "kWh/Impuls").
struct CustomerUnit {
    std::string unit;
    int shift;
};
CustomerUnit customerUnit(const char* baseUnit);

// The number with a decimal comma, times 10^shift, with as many decimals as
// the meter sends (12340 thousandths are "12,340"); a minus sign when negative.
std::string germanDecimal(const DecimalNumber& number, int shift);

// "Momentanwert", "Maximalwert", "Minimalwert", "Wert bei Fehler".
const char* germanFunctionName(RecordFunction function);

// The records of the reading's first telegram as a customer reads them, for
// the parameter rows of a device that is none of the maker's converters.
std::vector<CustomerValue> firstTelegramValues(const TelegramStore& store);
