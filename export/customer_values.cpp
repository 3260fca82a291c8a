#include "export/customer_values.h"

#include <cstring>
#include <string_view>

namespace {

constexpr const char* unknownName = "Unbekannt";

struct FunctionText {
    RecordFunction function;
    const char* text;
};

constexpr FunctionText functionTexts[] = {
    {RecordFunction::Actual, "Momentanwert"},
    {RecordFunction::Maximum, "Maximalwert"},
    {RecordFunction::Minimum, "Minimalwert"},
    {RecordFunction::Error, "Wert bei Fehler"},
};

// German names of the quantities, one row per run of codes; each table
// covers its codes without gaps, in code order, as the decoder's VIF tables
// do.
struct NameRow {
    std::uint8_t first;
    std::uint8_t last;
    const char* name;
};

constexpr NameRow primaryNames[] = {
    {0x00, 0x0F, "Energie"},
    {0x10, 0x17, "Volumen"},
    {0x18, 0x1F, "Masse"},
    {0x20, 0x23, "Einschaltdauer"},
    {0x24, 0x27, "Betriebsdauer"},
    {0x28, 0x37, "Leistung"},
    {0x38, 0x4F, "Volumenstrom"},
    {0x50, 0x57, "Massenstrom"},
    {0x58, 0x5B, "Vorlauftemperatur"},
    {0x5C, 0x5F, "Rücklauftemperatur"},
    {0x60, 0x63, "Temperaturdifferenz"},
    {0x64, 0x67, "Außentemperatur"},
    {0x68, 0x6B, "Druck"},
    {0x6C, 0x6D, "Zeitpunkt"},
    {0x6E, 0x6E, "Heizkostenverteiler-Einheiten"},
    {0x6F, 0x6F, unknownName},
    {0x70, 0x73, "Mittelungsdauer"},
    {0x74, 0x77, "Aktualitätsdauer"},
    {0x78, 0x78, "Fabriknummer"},
    {0x79, 0x79, "Identifikation"},
    {0x7A, 0x7A, "Busadresse"},
    {0x7B, 0x7F, unknownName},
};

constexpr NameRow fbNames[] = {
    {0x00, 0x01, "Energie"},
    {0x02, 0x07, unknownName},
    {0x08, 0x09, "Energie"},
    {0x0A, 0x0F, unknownName},
    {0x10, 0x11, "Volumen"},
    {0x12, 0x17, unknownName},
    {0x18, 0x19, "Masse"},
    {0x1A, 0x20, unknownName},
    {0x21, 0x23, "Volumen"},
    {0x24, 0x26, "Volumenstrom"},
    {0x27, 0x27, unknownName},
    {0x28, 0x29, "Leistung"},
    {0x2A, 0x2F, unknownName},
    {0x30, 0x31, "Leistung"},
    {0x32, 0x57, unknownName},
    {0x58, 0x5B, "Vorlauftemperatur"},
    {0x5C, 0x5F, "Rücklauftemperatur"},
    {0x60, 0x63, "Temperaturdifferenz"},
    {0x64, 0x67, "Außentemperatur"},
    {0x68, 0x6F, unknownName},
    {0x70, 0x77, "Temperaturgrenze kalt/warm"},
    {0x78, 0x7F, "Kumulierte Zählung der Maximalleistung"},
};

constexpr NameRow fdNames[] = {
    {0x00, 0x03, "Guthaben"},
    {0x04, 0x07, "Belastung"},
    {0x08, 0x08, "Zugriffsnummer"},
    {0x09, 0x09, "Medium"},
    {0x0A, 0x0A, "Hersteller"},
    {0x0B, 0x0B, "Parametersatz-Kennung"},
    {0x0C, 0x0C, "Modell/Version"},
    {0x0D, 0x0D, "Hardwareversion"},
    {0x0E, 0x0E, "Firmwareversion"},
    {0x0F, 0x0F, "Softwareversion"},
    {0x10, 0x10, "Kundenstandort"},
    {0x11, 0x11, "Kunde"},
    {0x12, 0x12, "Zugangscode Benutzer"},
    {0x13, 0x13, "Zugangscode Betreiber"},
    {0x14, 0x14, "Zugangscode Systembetreiber"},
    {0x15, 0x15, "Zugangscode Entwickler"},
    {0x16, 0x16, "Passwort"},
    {0x17, 0x17, "Fehlerflags"},
    {0x18, 0x18, "Fehlermaske"},
    {0x19, 0x19, unknownName},
    {0x1A, 0x1A, "Digitalausgang"},
    {0x1B, 0x1B, "Digitaleingang"},
    {0x1C, 0x1C, "Baudrate"},
    {0x1D, 0x1D, "Antwortverzögerung"},
    {0x1E, 0x1E, "Wiederholungen"},
    {0x1F, 0x1F, unknownName},
    {0x20, 0x20, "Erste Speichernummer"},
    {0x21, 0x21, "Letzte Speichernummer"},
    {0x22, 0x22, "Größe des Speicherblocks"},
    {0x23, 0x23, unknownName},
    {0x24, 0x29, "Speicherintervall"},
    {0x2A, 0x2B, unknownName},
    {0x2C, 0x2F, "Dauer seit der letzten Auslesung"},
    {0x30, 0x30, "Tarifbeginn"},
    {0x31, 0x33, "Tarifdauer"},
    {0x34, 0x39, "Tarifperiode"},
    {0x3A, 0x3A, "Dimensionslos"},
    {0x3B, 0x3F, unknownName},
    {0x40, 0x4F, "Spannung"},
    {0x50, 0x5F, "Stromstärke"},
    {0x60, 0x60, "Rücksetzzähler"},
    {0x61, 0x61, "Kumulationszähler"},
    {0x62, 0x62, "Steuersignal"},
    {0x63, 0x63, "Wochentag"},
    {0x64, 0x64, "Wochennummer"},
    {0x65, 0x65, "Zeitpunkt des Tageswechsels"},
    {0x66, 0x66, "Zustand der Parameteraktivierung"},
    {0x67, 0x67, "Besondere Lieferanteninformation"},
    {0x68, 0x6B, "Dauer seit der letzten Kumulation"},
    {0x6C, 0x6F, "Batteriebetriebsdauer"},
    {0x70, 0x70, "Zeitpunkt des Batteriewechsels"},
    {0x71, 0x7F, unknownName},
};

// What a VIFE makes the value of the quantity, said after its name:
// "Volumen (oberer Grenzwert)". Codes without a row (the reserved 44, 45,
// 4C, 4D, 68, 69, 6C, 6D) add nothing.
constexpr NameRow vifeQualifiers[] = {
    {0x39, 0x39, "Startdatum"},
    {0x3B, 0x3B, "nur positive Beiträge"},
    {0x3C, 0x3C, "Betrag nur negativer Beiträge"},
    {0x40, 0x40, "unterer Grenzwert"},
    {0x41, 0x41, "Anzahl der Unterschreitungen des unteren Grenzwerts"},
    {0x42, 0x42, "Beginn der ersten Unterschreitung des unteren Grenzwerts"},
    {0x43, 0x43, "Ende der ersten Unterschreitung des unteren Grenzwerts"},
    {0x46, 0x46, "Beginn der letzten Unterschreitung des unteren Grenzwerts"},
    {0x47, 0x47, "Ende der letzten Unterschreitung des unteren Grenzwerts"},
    {0x48, 0x48, "oberer Grenzwert"},
    {0x49, 0x49, "Anzahl der Überschreitungen des oberen Grenzwerts"},
    {0x4A, 0x4A, "Beginn der ersten Überschreitung des oberen Grenzwerts"},
    {0x4B, 0x4B, "Ende der ersten Überschreitung des oberen Grenzwerts"},
    {0x4E, 0x4E, "Beginn der letzten Überschreitung des oberen Grenzwerts"},
    {0x4F, 0x4F, "Ende der letzten Überschreitung des oberen Grenzwerts"},
    {0x50, 0x53, "Dauer der ersten Unterschreitung des unteren Grenzwerts"},
    {0x54, 0x57, "Dauer der letzten Unterschreitung des unteren Grenzwerts"},
    {0x58, 0x5B, "Dauer der ersten Überschreitung des oberen Grenzwerts"},
    {0x5C, 0x5F, "Dauer der letzten Überschreitung des oberen Grenzwerts"},
    {0x60, 0x63, "Dauer des ersten Ereignisses"},
    {0x64, 0x67, "Dauer des letzten Ereignisses"},
    {0x6A, 0x6A, "Beginn des ersten Ereignisses"},
    {0x6B, 0x6B, "Ende des ersten Ereignisses"},
    {0x6E, 0x6E, "Beginn des letzten Ereignisses"},
    {0x6F, 0x6F, "Ende des letzten Ereignisses"},
    {0x7E, 0x7E, "Zukunftswert"},
};

// The 6-bit unit codes of the fixed data structure's counters.
constexpr NameRow fixedStructureNames[] = {
    {0x00, 0x00, "Uhrzeit"},    {0x01, 0x01, "Datum"},
    {0x02, 0x13, "Energie"},    {0x14, 0x25, "Leistung"},
    {0x26, 0x2E, "Volumen"},    {0x2F, 0x37, "Volumenstrom"},
    {0x38, 0x38, "Temperatur"}, {0x39, 0x39, "Heizkostenverteiler-Einheiten"},
    {0x3A, 0x3E, unknownName},  {0x3F, 0x3F, "Zähler"},
};

template <std::size_t N>
const char* nameIn(const NameRow (&rows)[N], int code, const char* none = unknownName) {
    for (const NameRow& row : rows)
        if (code >= row.first && code <= row.last) return row.name;
    return none;
}

// The decoder's base units and the unit a meter shows them in: energy in
// kWh (or GJ), power in kW, volumes with the superscript three.
struct UnitRow {
    const char* baseUnit;
    const char* unit;
    int shift;  // the number times 10^shift is in `unit`
};

constexpr UnitRow unitRows[] = {
    {"Wh", "kWh", -3},
    {"J", "GJ", -9},
    {"W", "kW", -3},
    {"J/h", "GJ/h", -9},
    {"m3", "m³", 0},
    {"m3/h", "m³/h", 0},
    {"m3/min", "m³/min", 0},
    {"m3/s", "m³/s", 0},
    {"kg", "kg", 0},
    {"kg/h", "kg/h", 0},
    {"°C", "°C", 0},
    {"°F", "°F", 0},
    {"K", "K", 0},
    {"bar", "bar", 0},
    {"feet3", "ft³", 0},
    {"american gallon", "US-Gallonen", 0},
    {"american gallon/min", "US-Gallonen/min", 0},
    {"american gallon/h", "US-Gallonen/h", 0},
    {"EUR", "EUR", 0},
    {"V", "V", 0},
    {"A", "A", 0},
    {"Baud", "Baud", 0},
    {"BitTimes", "Bitzeiten", 0},
    {"s", "s", 0},
    {"month", "Monate", 0},
    {"year", "Jahre", 0},
};

// Units that are words: one of them is said in the singular.
struct SingularRow {
    const char* plural;
    const char* singular;
};

constexpr SingularRow singularRows[] = {
    {"Monate", "Monat"},
    {"Jahre", "Jahr"},
};

// What a VIFE "per ..." or "multiplied by ..." adds to the base unit, in the
// customer's words.
struct PerUnitRow {
    const char* baseUnit;
    const char* unit;
};

constexpr PerUnitRow perUnitRows[] = {
    {"/s", "/s"},
    {"/min", "/min"},
    {"/h", "/h"},
    {"/d", "/d"},
    {"/week", "/Woche"},
    {"/month", "/Monat"},
    {"/year", "/Jahr"},
    {"/revolution", "/Umdrehung"},
    {"/input pulse", "/Eingangsimpuls"},
    {"/output pulse", "/Ausgangsimpuls"},
    {"/l", "/l"},
    {"/m3", "/m³"},
    {"/kg", "/kg"},
    {"/K", "/K"},
    {"/kWh", "/kWh"},
    {"/GJ", "/GJ"},
    {"/kW", "/kW"},
    {"/(K*l)", "/(K·l)"},
    {"/V", "/V"},
    {"/A", "/A"},
    {"*s/V", "·s/V"},
    {"*s/A", "·s/A"},
    {"*s", "·s"},
};

// A duration counted in minutes, hours or days is shown in that step.
struct StepRow {
    DurationStep step;
    std::uint32_t seconds;
    const char* unit;
};

constexpr StepRow stepRows[] = {
    {DurationStep::Minute, 60, "min"},
    {DurationStep::Hour, 3600, "h"},
    {DurationStep::Day, 86400, "d"},
};

// number / divisor when it divides exactly (a duration the decoder turned
// into seconds); false, and number unchanged, otherwise.
bool divideExactly(DecimalNumber& number, std::uint32_t divisor) {
    char digits[sizeof number.digits];
    int count = 0;
    std::uint64_t remainder = 0;
    for (int i = 0; i < number.digitCount; ++i) {
        remainder = remainder * 10 + static_cast<std::uint64_t>(number.digits[i] - '0');
        const char digit = static_cast<char>('0' + remainder / divisor);
        remainder %= divisor;
        if (count > 0 || digit != '0') digits[count++] = digit;
    }
    if (remainder != 0) return false;
    if (count == 0) digits[count++] = '0';
    std::memcpy(number.digits, digits, static_cast<std::size_t>(count));
    number.digitCount = static_cast<std::uint8_t>(count);
    return true;
}

bool startsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// The per-units after the base unit, each translated; one not known stays.
std::string perUnits(std::string_view rest) {
    std::string out;
    while (!rest.empty()) {
        const PerUnitRow* found = nullptr;
        for (const PerUnitRow& row : perUnitRows)
            if (startsWith(rest, row.baseUnit)) {
                found = &row;
                break;
            }
        if (!found) return out + std::string(rest);
        out += found->unit;
        rest.remove_prefix(std::strlen(found->baseUnit));
    }
    return out;
}

// A date or time as the decoder writes those of the VIFs 6C and 6D:
// "20.12.26", "20.12.26 09:30", with seconds where the type has them.
std::string timeText(const RecordTime& time) {
    char text[24];
    int n = 0;
    auto two = [&](unsigned value) {
        text[n++] = static_cast<char>('0' + value / 10 % 10);
        text[n++] = static_cast<char>('0' + value % 10);
    };
    if (time.hasDate) {
        two(time.day);
        text[n++] = '.';
        two(time.month);
        text[n++] = '.';
        two(time.year % 100u);
    }
    if (time.hasClock) {
        if (n > 0) text[n++] = ' ';
        two(time.hour);
        text[n++] = ':';
        two(time.minute);
        if (time.hasSeconds) {
            text[n++] = ':';
            two(time.second);
        }
    }
    return std::string(text, static_cast<std::size_t>(n));
}

bool isNumberOne(const DecimalNumber& number) {
    return !number.negative && number.digitCount == 1 && number.digits[0] == '1' && number.exponent == 0;
}

// "Energie (Speicher 1, Tarif 2, Teilgerät 1, Maximalwert)": what sets the
// record apart from the plain current value.
std::string qualifiedName(std::string name, const RecordData& data) {
    std::string qualifiers;
    auto add = [&qualifiers](const std::string& text) { qualifiers += (qualifiers.empty() ? "" : ", ") + text; };
    if (const char* vife = nameIn(vifeQualifiers, data.qualifyingVife, nullptr)) add(vife);
    if (data.storage != 0) add("Speicher " + std::to_string(data.storage));
    if (data.tariff != 0) add("Tarif " + std::to_string(data.tariff));
    if (data.subunit != 0) add("Teilgerät " + std::to_string(data.subunit));
    if (data.function != RecordFunction::Actual) add(germanFunctionName(data.function));
    return qualifiers.empty() ? name : name + " (" + qualifiers + ")";
}

}  // namespace

const char* germanFunctionName(RecordFunction function) {
    for (const FunctionText& row : functionTexts)
        if (row.function == function) return row.text;
    return "";
}

const char* germanQuantityName(QuantityTable table, int code) {
    switch (table) {
        case QuantityTable::Primary:
            return nameIn(primaryNames, code);
        case QuantityTable::Fb:
            return nameIn(fbNames, code);
        case QuantityTable::Fd:
            return nameIn(fdNames, code);
        case QuantityTable::Manufacturer:
            return "Herstellerspezifisch";
        case QuantityTable::FixedStructure:
            return nameIn(fixedStructureNames, code);
        case QuantityTable::SpecialFunction:
            return "Telegrammende";
        case QuantityTable::PlainText:
        case QuantityTable::None:
            break;
    }
    return nullptr;
}

CustomerUnit customerUnit(const char* baseUnit) {
    const std::string_view unit(baseUnit);
    // The longest base unit the text starts with, followed by nothing or by
    // per-units: "m3/h" before "m3".
    const UnitRow* found = nullptr;
    for (const UnitRow& row : unitRows) {
        const std::string_view name(row.baseUnit);
        if (!startsWith(unit, name)) continue;
        const std::string_view rest = unit.substr(name.size());
        if (!rest.empty() && rest[0] != '/' && rest[0] != '*') continue;
        if (!found || name.size() > std::strlen(found->baseUnit)) found = &row;
    }
    if (!found) return {std::string(unit), 0};
    return {found->unit + perUnits(unit.substr(std::strlen(found->baseUnit))), found->shift};
}

std::string germanDecimal(const DecimalNumber& number, int shift) {
    const int count = number.digitCount > 0 ? number.digitCount : 1;
    const std::string_view digits = number.digitCount > 0 ? std::string_view(number.digits, count) : "0";
    const int exponent = number.exponent + shift;
    const bool zero = count == 1 && digits[0] == '0';
    std::string text = number.negative && !zero ? "-" : "";
    if (exponent >= 0) {
        text += digits;
        if (!zero) text.append(static_cast<std::size_t>(exponent), '0');
        return text;
    }
    const int point = count + exponent;  // digits before the decimal comma
    if (point <= 0) {
        text += "0,";
        text.append(static_cast<std::size_t>(-point), '0');
        text += digits;
    } else {
        text += digits.substr(0, static_cast<std::size_t>(point));
        text += ',';
        text += digits.substr(static_cast<std::size_t>(point));
    }
    return text;
}

CustomerValue customerValue(const RecordRow& row, const RecordData& data) {
    CustomerValue out;
    const char* name = germanQuantityName(data.quantityTable, data.quantityCode);
    out.name = name ? qualifiedName(name, data) : std::string(row.description);
    // A plain-text VIF is the unit in the meter's own words; it names the
    // record as well, there being nothing else to name it by.
    if (data.quantityTable == QuantityTable::PlainText) {
        out.name = qualifiedName(row.description, data);
        out.number = row.value;
        out.unit = row.description;
        return out;
    }
    // A date that a VIFE makes of the record (the begin of a limit exceed):
    // its value text is the data field as a number, not the date.
    if (data.hasTime && data.qualifyingVife != 0 && data.time.inRange) {
        out.number = timeText(data.time);
        return out;
    }
    // A number without a unit is a count, an identifier or a set of flags:
    // its value text is what the meter shows.
    if (!data.isRecord || !data.hasNumber || data.baseUnit[0] == '\0') {
        out.number = row.value;
        return out;
    }
    DecimalNumber number = data.number;
    // The additive correction constants belong to the value the meter means.
    if (data.hasOffset) addDecimal(number, data.offset);
    CustomerUnit unit = customerUnit(data.baseUnit);
    if (std::strcmp(data.baseUnit, "s") == 0)
        for (const StepRow& step : stepRows)
            if (step.step == data.durationStep && divideExactly(number, step.seconds)) unit.unit = step.unit;
    if (isNumberOne(number))
        for (const SingularRow& row : singularRows)
            if (unit.unit == row.plural) unit.unit = row.singular;
    out.number = germanDecimal(number, unit.shift);
    out.unit = unit.unit;
    return out;
}

std::string customerValueText(const CustomerValue& value) {
    return value.unit.empty() ? value.number : value.number + " " + value.unit;
}

std::vector<CustomerValue> firstTelegramValues(const TelegramStore& store) {
    std::vector<CustomerValue> rows;
    for (int i = 0; i < telegramStoreRows; ++i) {
        const RecordRow& row = store.rows[i];
        if (row.telegramNo != 1) break;
        const RecordData& data = store.data[i];
        // The end of the records and the manufacturer's data after it are no value.
        if (data.quantityTable == QuantityTable::SpecialFunction) continue;
        rows.push_back(customerValue(row, data));
    }
    return rows;
}
