#pragma once
// Home Assistant's MQTT discovery for the poller's meters: one device per
// meter and one sensor per numeric record, each a retained config message
// under <discovery prefix>/sensor/<node>/<record key>/config that points at
// the meter's state topic and availability.

#include <string>
#include <vector>

#include "poll/poll_config.h"
#include "poll/poll_reading.h"
#include "poll/spool.h"

// How Home Assistant shows one record: the unit it wants, the device class
// and the state class ("" where none fits).
struct SensorClass {
    std::string unit;  // UTF-8, e.g. "kWh", "m³", "°C"
    std::string deviceClass;
    std::string stateClass;
};

// From the record's base unit, its function and storage, and the meter's
// medium (the last field of the secondary address).
SensorClass sensorClass(const RecordData& data, int medium);

// The medium's name as the model of the device ("Heat (outlet)", "Water", ...).
const char* mediumName(int medium);

// The parts of a secondary address text "71543210-HMX-20-4": the maker's
// letters and the medium number (-1 when the text is no such address).
struct AddressParts {
    std::string id;
    std::string manufacturer;
    int version = -1;
    int medium = -1;
};
AddressParts splitSecondaryAddress(const std::string& text);

// The topics of a meter.
std::string stateTopic(const MqttSettings& mqtt, const std::string& meter);
std::string availabilityTopic(const MqttSettings& mqtt, const std::string& meter);
std::string statusTopic(const MqttSettings& mqtt);

// The node of a meter's entities ("quorvel_heat_1") and the config topic of
// one of its records.
std::string discoveryNode(const std::string& meter);
std::string discoveryTopic(const MqttSettings& mqtt, const std::string& meter, const std::string& key);

// The config messages of a complete reading's numeric records.
std::vector<SpoolMessage> discoveryMessages(const MqttSettings& mqtt, const PollReading& reading);
