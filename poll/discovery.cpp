/*
 * Builds the MQTT messages that let Home Assistant discover a meter's values as sensors, one
 * message per numeric record of a reading. discoveryMessages first takes the secondary address
 * apart and prepares the JSON blocks all sensors of the meter share. For each record, sensorClass
 * then picks unit and classes from the tables, sensorName makes the label, and the topic functions
 * say where states are found. Texts from the decoder are CP1252 and are converted to UTF-8 before
 * they enter the JSON.
 */
#include "poll/discovery.h"

#include <algorithm>
#include <cstring>

#include "export/utf8_text.h"
#include "mbus/core/manufacturer.h"
#include "mbus/core/secondary_address.h"

namespace {

constexpr const char* quorvelVersion = QUORVEL_VERSION;

struct MediumRow {
    int code;
    const char* name;
};

constexpr MediumRow mediumTable[] = {
    {0x00, "Other"},
    {0x01, "Oil"},
    {0x02, "Electricity"},
    {0x03, "Gas"},
    {0x04, "Heat (outlet)"},
    {0x05, "Steam"},
    {0x06, "Warm water"},
    {0x07, "Water"},
    {0x08, "Heat cost allocator"},
    {0x09, "Compressed air"},
    {0x0A, "Cooling (outlet)"},
    {0x0B, "Cooling (inlet)"},
    {0x0C, "Heat (inlet)"},
    {0x0D, "Heat / cooling"},
    {0x0E, "Bus / system"},
    {0x0F, "Unknown medium"},
    {0x15, "Hot water"},
    {0x16, "Cold water"},
    {0x17, "Dual water"},
    {0x18, "Pressure"},
    {0x19, "A/D converter"},
};

// Descriptions (CP1252, from the decoder's tables) of records that are no
// measurement: identities, settings, counters of the device's own life.
constexpr const char* diagnosticDescriptions[] = {
    "Fabrication No",
    "Error Flags",
    "Baud",
    "Access Number",
    "Bus Address",
    "Identification",
    "Model/Version",
    "Firmware Version",
    "Hardware Version",
    "Software Version",
    "Customer",
    "Password",
    "Digital Input",
    "Digital Output",
    "Reset Counter",
    "Retry",
    "State of parameter activation",
    "Storage Interval",
    "Period of tariff",
    "Duration of tariff",
    "Averaging Duration",
    "Actuality Duration",
    "Manufacturer",
    "manufacturer-specific",
    "Next VIFEs and data of this block are manufacturer specific",
};

// Matches only at the start of the description and respects case, so "Baud" covers every text that
// begins with it. A new entry must therefore not be the beginning of a measurement's description,
// or that measurement loses its statistics.
bool isDiagnostic(const std::string& description) {
    for (const char* prefix : diagnosticDescriptions)
        if (description.rfind(prefix, 0) == 0) return true;
    return false;
}

// Makers by the three letters of their M-Bus manufacturer id (the FLAG
// association's list).
struct MakerRow {
    const char* letters;
    const char* name;
};

constexpr MakerRow makerTable[] = {
    {"ABB", "ABB"},
    {"ACW", "Itron"},
    {"AMT", "Aquametro"},
    {"APA", "Apator"},
    {"BMT", "B METERS"},
    {"DME", "Diehl Metering"},
    {"EFE", "Engelmann"},
    {"ELS", "Elster"},
    {"EMH", "EMH metering"},
    {"EMU", "EMU Electronic"},
    {"GAV", "Carlo Gavazzi"},
    {"GWF", "GWF"},
    {"HYD", "Diehl Metering (Hydrometer)"},
    {"ISK", "Iskraemeco"},
    {"ITW", "Itron"},
    {"KAM", "Kamstrup"},
    {"LUG", "Landis+Gyr"},
    {"NZR", "NZR"},
    {"QDS", "Qundis"},
    {"REL", "Relay"},
    {"SEN", "Sensus"},
    {"SIE", "Siemens"},
    {"SON", "Sontex"},
    {"TCH", "Techem"},
    {"ZRI", "Zenner"},
};

// Warm, plain, hot, cold and dual water; sensorClass uses this to report a volume as water.
bool isWaterMedium(int medium) {
    return medium == 0x06 || medium == 0x07 || medium == 0x15 || medium == 0x16 || medium == 0x17;
}

// The record's base unit (CP1252, as the decoder gives it) as Home Assistant
// wants it, with the class of a value that is the meter's actual reading.
// A quantity that only grows (energy, volume, mass) is total_increasing;
// the rest are measurements.
struct UnitRow {
    // Compared byte for byte with the decoder's unit, so it must stay in CP1252, where the degree
    // sign is the single byte B0.
    const char* baseUnit;
    const char* unit;  // UTF-8
    // Empty where no class fits; the device_class field is then left out of the message.
    const char* deviceClass;
    // Chooses between the total classes and "measurement" for values that are not stored ones.
    bool counter;
};

// The degree units are split into two literals because C and F are hex digits: written together,
// they would be read as part of the \xB0 escape.
constexpr UnitRow unitTable[] = {
    {"Wh", "Wh", "energy", true},
    {"J", "J", "energy", true},
    {"m3", "m\xC2\xB3", "volume", true},
    {"feet3", "ft\xC2\xB3", "volume", true},
    {"kg", "kg", "weight", true},
    {"W", "W", "power", false},
    {"J/h", "J/h", "", false},
    {"m3/h", "m\xC2\xB3/h", "volume_flow_rate", false},
    {"m3/min", "m\xC2\xB3/min", "", false},  // no unit Home Assistant allows for volume_flow_rate
    {"m3/s", "m\xC2\xB3/s", "volume_flow_rate", false},
    {"kg/h", "kg/h", "", false},
    {"\xB0"
     "C",
     "\xC2\xB0"
     "C",
     "temperature", false},
    {"\xB0"
     "F",
     "\xC2\xB0"
     "F",
     "temperature", false},
    {"K", "K", "", false},
    {"bar", "bar", "pressure", false},
    {"V", "V", "voltage", false},
    {"A", "A", "current", false},
    {"s", "s", "duration", false},
    {"EUR", "EUR", "monetary", false},
};

// Begins with a comma, so the object must already hold a member. The value is escaped as a JSON
// string, but the name is written as it is and must need no escaping.
void appendField(std::string& out, const char* name, const std::string& utf8) {
    out += ", \"";
    out += name;
    out += "\": ";
    appendJsonUtf8String(out, utf8);
}

// The number of decimals the meter gives: its resolution.
int displayPrecision(const DecimalNumber& number) { return number.exponent < 0 ? std::min(-number.exponent, 9) : 0; }

}  // namespace

const char* mediumName(int medium) {
    for (const MediumRow& row : mediumTable)
        if (row.code == medium) return row.name;
    // Codes without a row, such as 0x10, get this general name, so the device's model is never
    // empty.
    return "M-Bus meter";
}

// The order of the checks matters: diagnostic descriptions win over everything, heat cost
// allocator units come next, and only then does the base unit decide. An empty field in the result
// means that discoveryMessages leaves it out.
SensorClass sensorClass(const std::string& description, const RecordData& data, int medium) {
    SensorClass result;
    const char* base = data.baseUnit;
    if (isDiagnostic(description)) {
        // A diagnostic value keeps its unit but gets neither device class nor state class,
        // whatever its storage or function.
        result.unit = cp1252ToUtf8(base);
        result.diagnostic = true;
        return result;
    }
    // These two are not opposites: a maximum in storage 0 is neither actual nor stored, and it is
    // this case that yields "total" for a counter.
    const bool actual = data.function == RecordFunction::Actual && data.storage == 0;
    const bool stored = data.storage != 0;
    if (description.rfind("H.C.A.", 0) == 0) {
        // Heat cost allocator units add up over the billing period.
        result.stateClass = stored ? "" : actual ? "total_increasing" : "total";
        return result;
    }
    const UnitRow* row = nullptr;
    // The loop runs on after a match; this is harmless as long as each base unit has one row,
    // since a second row would win over the first.
    for (const UnitRow& r : unitTable)
        if (std::strcmp(r.baseUnit, base) == 0) row = &r;
    if (!row) {
        // A unit outside the table is passed on converted, without a device class, and still
        // counts as a measurement unless it is a stored value.
        result.unit = cp1252ToUtf8(base);
        result.stateClass = stored ? "" : "measurement";
        return result;
    }
    result.unit = row->unit;
    result.deviceClass = row->deviceClass;
    // Only volumes depend on the medium: m3 becomes "water" for medium 0x07 and "gas" for 0x03,
    // while a heat meter with 0x04 keeps "volume".
    if (std::strcmp(row->deviceClass, "volume") == 0) {
        if (isWaterMedium(medium)) result.deviceClass = "water";
        if (medium == 0x03) result.deviceClass = "gas";
    }
    if (stored)
        result.stateClass = "";  // a value kept from an earlier date: no statistics, not the meter reading
    else if (row->counter)
        result.stateClass = actual ? "total_increasing" : "total";
    else if (std::strcmp(row->deviceClass, "monetary") == 0)
        result.stateClass = "total";
    else
        result.stateClass = "measurement";
    return result;
}

// Each part is added only when it differs from the plain current value, so records with the same
// description stay distinguishable. "Energy" with tariff 2 and storage 1 becomes "Energy tariff 2
// (due date)" when its function is Actual.
std::string sensorName(const PolledRecord& record) {
    std::string name = cp1252ToUtf8(record.description);
    if (record.data.tariff) name += " tariff " + std::to_string(record.data.tariff);
    if (record.data.subunit) name += " subunit " + std::to_string(record.data.subunit);
    if (record.data.function != RecordFunction::Actual)
        name += std::string(" (") + recordFunctionNames(record.data.function).name + ")";
    if (record.data.storage == 1)
        name += " (due date)";
    else if (record.data.storage > 1)
        name += " (storage " + std::to_string(record.data.storage) + ")";
    return name;
}

std::string manufacturerName(const std::string& letters) {
    for (const MakerRow& row : makerTable)
        if (letters == row.letters) return row.name;
    // Letters without a row are shown as they are.
    return letters;
}

// Two intervals plus a minute, so one missed reading does not expire the sensor: 900000 ms gives
// 1860 s.
std::int64_t expireAfterSeconds(std::int64_t intervalMs) { return intervalMs * 2 / 1000 + 60; }

// A text that is no secondary address returns the parts as constructed; discoveryMessages
// recognises this by the empty id.
AddressParts splitSecondaryAddress(const std::string& text) {
    AddressParts parts;
    SecondaryAddress address;
    // c_str() ends at the first zero byte for the parser, so a text with one inside would be
    // judged by its front part alone.
    if (text.find('\0') != std::string::npos || !parseSecondaryAddress(text.c_str(), address)) return parts;
    const std::string whole = secondaryAddressText(address).text;
    // The id is cut from the address as formatted again after parsing, not from the caller's text.
    parts.id = whole.substr(0, 8);
    char letters[4];
    manufacturerLetters(address.manufacturer, letters);
    parts.manufacturer = letters;
    parts.version = address.version;
    parts.medium = address.medium;
    return parts;
}

std::string stateTopic(const MqttSettings& mqtt, const std::string& meter) {
    return mqtt.topicPrefix + "/" + meter + "/state";
}
std::string availabilityTopic(const MqttSettings& mqtt, const std::string& meter) {
    return mqtt.topicPrefix + "/" + meter + "/availability";
}
// Has no meter in it: this one topic is shared by the availability of all meters.
std::string statusTopic(const MqttSettings& mqtt) { return mqtt.topicPrefix + "/status"; }

// Dots and hyphens become underscores, so meter "heat-1.2" gives "quorvel_heat_1_2". The result
// serves both the discovery topic and the entity ids.
std::string discoveryNode(const std::string& meter) {
    std::string node;
    for (char c : "quorvel_" + meter) node += (c == '.' || c == '-') ? '_' : c;
    return node;
}

std::string discoveryTopic(const MqttSettings& mqtt, const std::string& meter, const std::string& key) {
    return mqtt.discoveryPrefix + "/sensor/" + discoveryNode(meter) + "/" + key + "/config";
}

std::vector<SpoolMessage> discoveryMessages(const MqttSettings& mqtt, const PollReading& reading,
                                            std::int64_t intervalMs) {
    std::vector<SpoolMessage> messages;
    const AddressParts parts = splitSecondaryAddress(reading.secondary);
    // With a valid secondary address the sensors' unique ids do not depend on the meter's name, so
    // renaming the meter keeps them. Without one the name is the only identity, and a new name
    // makes a new device.
    const std::string deviceId = "mbus_" + (parts.id.empty() ? reading.meter : reading.secondary);
    const std::string entityBase = "sensor." + pollNameId(discoveryNode(reading.meter));

    // The device, availability and origin blocks are the same for each record, so they are built
    // once here and pasted into every payload as finished JSON.
    std::string device = "{\"identifiers\": [";
    appendJsonUtf8String(device, deviceId);
    device += "]";
    appendField(device, "name", reading.meter);
    appendField(device, "manufacturer",
                parts.manufacturer.empty() ? std::string("M-Bus") : manufacturerName(parts.manufacturer));
    appendField(device, "model", mediumName(parts.medium));
    // A negative version is left out instead of being shown as a number.
    if (parts.version >= 0) appendField(device, "hw_version", std::to_string(parts.version));
    appendField(device, "serial_number", parts.id.empty() ? reading.address : parts.id);
    device += "}";

    // Two sources are listed, the common status topic and the meter's own topic. Their negative
    // payloads differ, "offline" and "unavailable", and must equal what is published on those
    // topics.
    std::string availability = "[{\"topic\": ";
    appendJsonUtf8String(availability, statusTopic(mqtt));
    availability += ", \"payload_available\": \"online\", \"payload_not_available\": \"offline\"}, {\"topic\": ";
    appendJsonUtf8String(availability, availabilityTopic(mqtt, reading.meter));
    availability += ", \"payload_available\": \"online\", \"payload_not_available\": \"unavailable\"}]";

    std::string origin = "{\"name\": \"Quorvel\"";
    appendField(origin, "sw_version", quorvelVersion);
    if (!mqtt.supportUrl.empty()) appendField(origin, "support_url", mqtt.supportUrl);
    origin += "}";
    const std::string expireAfter = std::to_string(expireAfterSeconds(intervalMs));

    for (const PolledRecord& record : reading.records) {
        // Records without a number get no sensor, so the result can hold fewer messages than the
        // reading has records, or none.
        if (!record.data.hasNumber) continue;
        const SensorClass cls = sensorClass(record.description, record.data, parts.medium);
        std::string payload = "{\"name\": ";
        appendJsonUtf8String(payload, sensorName(record));
        // The record key ties the parts together: it ends the unique id and the entity id, names
        // the discovery topic and selects the value in the state's JSON. Changing how keys are
        // formed would make existing sensors appear as new ones.
        appendField(payload, "unique_id", deviceId + "_" + record.key);
        appendField(payload, "default_entity_id", entityBase + "_" + record.key);
        appendField(payload, "state_topic", stateTopic(mqtt, reading.meter));
        // A failed reading has no "values": the template gives None (the
        // value is unknown, the availability says unavailable), never an
        // error of the template.
        appendField(payload, "value_template", "{{ value_json.get('values', {}).get('" + record.key + "') }}");
        if (!cls.unit.empty()) appendField(payload, "unit_of_measurement", cls.unit);
        if (!cls.deviceClass.empty()) appendField(payload, "device_class", cls.deviceClass);
        if (!cls.stateClass.empty()) appendField(payload, "state_class", cls.stateClass);
        if (cls.diagnostic) payload += ", \"entity_category\": \"diagnostic\"";
        // Taken from the number's decimal exponent: -3 shows three decimals, 0 or more shows none,
        // and nine is the most. It is appended by hand because appendField would put the number in
        // quotes.
        payload += ", \"suggested_display_precision\": " + std::to_string(displayPrecision(record.data.number));
        payload += ", \"expire_after\": " + expireAfter;
        // With mode "all" the sensor is available only while both topics say "online".
        payload += ", \"availability\": " + availability + ", \"availability_mode\": \"all\"";
        payload += ", \"device\": " + device + ", \"origin\": " + origin + "}";
        messages.push_back({discoveryTopic(mqtt, reading.meter, record.key), payload, true});
    }
    return messages;
}
