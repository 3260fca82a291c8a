#pragma once
// Home Assistant's MQTT discovery for the poller's meters: one device per
// meter and one sensor per numeric record, each a retained config message
// under <discovery prefix>/sensor/<node>/<record key>/config that points at
// the meter's state topic and availability.

#include <cstdint>
#include <string>
#include <vector>

#include "poll/poll_config.h"
#include "poll/poll_reading.h"
#include "poll/spool.h"

// How Home Assistant shows one record: the unit it wants, the device class
// and the state class ("" where none fits), and whether it is a diagnostic
// value (no measurement: fabrication number, error flags, baud rate,
// access number, manufacturer-specific data ...).
struct SensorClass {
    std::string unit;  // UTF-8, e.g. "kWh", "m³", "°C"
    std::string deviceClass;
    std::string stateClass;
    bool diagnostic = false;
};

// From the record's description (CP1252, as the decoder names it), its base
// unit, function and storage, and the meter's medium (the last field of the
// secondary address). A value of a storage number above 0 (a due-date or
// history value) gets no state class: Home Assistant keeps no statistics of
// it and does not offer it to the Energy dashboard as the meter reading.
SensorClass sensorClass(const std::string& description, const RecordData& data, int medium);

// The entity's name: the description and what sets it apart, as
// "Energy tariff 1 (due date)" or "Power (maximum)".
std::string sensorName(const PolledRecord& record);

// The maker's name for the three letters of the secondary address, or the
// letters themselves where the name is not known.
std::string manufacturerName(const std::string& letters);

// The medium's name as the model of the device ("Heat (outlet)", "Water", ...).
const char* mediumName(int medium);

// The parts of a secondary address text "71543210-HMX-20-4", read by
// parseSecondaryAddress: the id digits, the maker's letters, version and
// medium (empty parts and -1 when the text is no whole address).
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

// How long Home Assistant keeps a value without a new reading of a meter
// read every `intervalMs`: two intervals and a minute, in whole seconds.
std::int64_t expireAfterSeconds(std::int64_t intervalMs);

// The config messages of a complete reading's numeric records, for a meter
// read every `intervalMs`.
std::vector<SpoolMessage> discoveryMessages(const MqttSettings& mqtt, const PollReading& reading,
                                            std::int64_t intervalMs);
