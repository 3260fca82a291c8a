#include "poll/discovery.h"

#include <cstring>

#include "export/utf8_text.h"

namespace {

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

bool isWaterMedium(int medium) {
    return medium == 0x06 || medium == 0x07 || medium == 0x15 || medium == 0x16 || medium == 0x17;
}

// The record's base unit (CP1252, as the decoder gives it) as Home Assistant
// wants it, with the class of a value that is the meter's actual reading.
// A quantity that only grows (energy, volume, mass) is total_increasing;
// the rest are measurements.
struct UnitRow {
    const char* baseUnit;
    const char* unit;  // UTF-8
    const char* deviceClass;
    bool counter;
};

constexpr UnitRow unitTable[] = {
    {"Wh", "Wh", "energy", true},
    {"J", "J", "energy", true},
    {"m3", "m\xC2\xB3", "volume", true},
    {"feet3", "ft\xC2\xB3", "volume", true},
    {"kg", "kg", "weight", true},
    {"W", "W", "power", false},
    {"J/h", "J/h", "", false},
    {"m3/h", "m\xC2\xB3/h", "volume_flow_rate", false},
    {"m3/min", "m\xC2\xB3/min", "volume_flow_rate", false},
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

void appendField(std::string& out, const char* name, const std::string& value) {
    out += ", \"";
    out += name;
    out += "\": ";
    appendJsonUtf8(out, value);
}

}  // namespace

const char* mediumName(int medium) {
    for (const MediumRow& row : mediumTable)
        if (row.code == medium) return row.name;
    return "M-Bus meter";
}

SensorClass sensorClass(const RecordData& data, int medium) {
    SensorClass result;
    const char* base = data.baseUnit;
    const UnitRow* row = nullptr;
    for (const UnitRow& r : unitTable)
        if (std::strcmp(r.baseUnit, base) == 0) row = &r;
    if (!row) {
        result.unit = cp1252ToUtf8(base);
        result.stateClass = "measurement";
        return result;
    }
    result.unit = row->unit;
    result.deviceClass = row->deviceClass;
    if (std::strcmp(row->deviceClass, "volume") == 0) {
        if (isWaterMedium(medium)) result.deviceClass = "water";
        if (medium == 0x03) result.deviceClass = "gas";
    }
    const bool actual = data.function == RecordFunction::Actual && data.storage == 0;
    if (row->counter)
        // A value kept from an earlier date is a total, but it does not grow.
        result.stateClass = actual ? "total_increasing" : "total";
    else if (std::strcmp(row->deviceClass, "monetary") == 0)
        result.stateClass = "total";
    else
        result.stateClass = "measurement";
    return result;
}

AddressParts splitSecondaryAddress(const std::string& text) {
    AddressParts parts;
    const std::size_t a = text.find('-');
    const std::size_t b = a == std::string::npos ? a : text.find('-', a + 1);
    const std::size_t c = b == std::string::npos ? b : text.find('-', b + 1);
    if (c == std::string::npos || a != 8 || b != 12) return parts;
    parts.id = text.substr(0, a);
    parts.manufacturer = text.substr(a + 1, b - a - 1);
    try {
        parts.version = std::stoi(text.substr(b + 1, c - b - 1));
        parts.medium = std::stoi(text.substr(c + 1));
    } catch (...) {
        parts.version = parts.medium = -1;
    }
    return parts;
}

std::string stateTopic(const MqttSettings& mqtt, const std::string& meter) {
    return mqtt.topicPrefix + "/" + meter + "/state";
}
std::string availabilityTopic(const MqttSettings& mqtt, const std::string& meter) {
    return mqtt.topicPrefix + "/" + meter + "/availability";
}
std::string statusTopic(const MqttSettings& mqtt) { return mqtt.topicPrefix + "/status"; }

std::string discoveryNode(const std::string& meter) {
    std::string node;
    for (char c : "quorvel_" + meter) node += (c == '.' || c == '-') ? '_' : c;
    return node;
}

std::string discoveryTopic(const MqttSettings& mqtt, const std::string& meter, const std::string& key) {
    return mqtt.discoveryPrefix + "/sensor/" + discoveryNode(meter) + "/" + key + "/config";
}

std::vector<SpoolMessage> discoveryMessages(const MqttSettings& mqtt, const PollReading& reading) {
    std::vector<SpoolMessage> messages;
    const AddressParts parts = splitSecondaryAddress(reading.secondary);
    const std::string deviceId = "mbus_" + (parts.id.empty() ? reading.meter : reading.secondary);
    const std::string node = discoveryNode(reading.meter);

    std::string device = "{\"identifiers\": [";
    appendJsonUtf8(device, deviceId);
    device += "]";
    appendField(device, "name", reading.meter);
    appendField(device, "manufacturer", parts.manufacturer.empty() ? std::string("M-Bus") : parts.manufacturer);
    appendField(device, "model", mediumName(parts.medium));
    if (parts.version >= 0) appendField(device, "hw_version", std::to_string(parts.version));
    appendField(device, "serial_number", parts.id.empty() ? reading.address : parts.id);
    device += "}";

    std::string availability = "[{\"topic\": ";
    appendJsonUtf8(availability, statusTopic(mqtt));
    availability += ", \"payload_available\": \"online\", \"payload_not_available\": \"offline\"}, {\"topic\": ";
    appendJsonUtf8(availability, availabilityTopic(mqtt, reading.meter));
    availability += ", \"payload_available\": \"online\", \"payload_not_available\": \"unavailable\"}]";

    for (const PolledRecord& record : reading.records) {
        if (!record.data.hasNumber) continue;
        const SensorClass cls = sensorClass(record.data, parts.medium);
        std::string name = cp1252ToUtf8(record.description);
        if (record.data.storage) name += " (storage " + std::to_string(record.data.storage) + ")";
        if (record.data.tariff) name += " (tariff " + std::to_string(record.data.tariff) + ")";
        if (record.data.function != RecordFunction::Actual)
            name += std::string(" (") + functionName(record.data.function) + ")";
        std::string payload = "{\"name\": ";
        appendJsonUtf8(payload, name);
        appendField(payload, "unique_id", deviceId + "_" + record.key);
        appendField(payload, "object_id", node + "_" + record.key);
        appendField(payload, "state_topic", stateTopic(mqtt, reading.meter));
        appendField(payload, "value_template", "{{ value_json['values']['" + record.key + "'] }}");
        if (!cls.unit.empty()) appendField(payload, "unit_of_measurement", cls.unit);
        if (!cls.deviceClass.empty()) appendField(payload, "device_class", cls.deviceClass);
        if (!cls.stateClass.empty()) appendField(payload, "state_class", cls.stateClass);
        payload += ", \"availability\": " + availability + ", \"availability_mode\": \"all\"";
        payload += ", \"device\": " + device + "}";
        messages.push_back({discoveryTopic(mqtt, reading.meter, record.key), payload, true});
    }
    return messages;
}
