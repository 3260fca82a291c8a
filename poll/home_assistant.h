#pragma once
// What the MQTT output announces for each meter and when: the discovery
// configs of Home Assistant (sent again only when a meter's records change),
// the state of every reading, the availability when it changes, the
// removals after a reload, and everything again when Home Assistant comes
// back online (its birth message on <discovery prefix>/status). Not
// thread-safe: the MQTT output calls it under its lock.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "poll/poll_config.h"
#include "poll/poll_reading.h"
#include "poll/spool.h"

class HomeAssistantAnnouncer {
public:
    explicit HomeAssistantAnnouncer(const MqttSettings& settings) : settings_(settings) {}

    // The interval of every meter (for how long Home Assistant keeps a value).
    void setIntervals(const std::vector<PollMeter>& meters);

    // The messages of one reading, in the order they must arrive.
    std::vector<SpoolMessage> readingMessages(const PollReading& reading);
    // After a reload to `meters`: the meters that are gone lose their
    // retained state, availability and configs; the others announce their
    // configs again with their next reading.
    std::vector<SpoolMessage> reloaded(const std::vector<std::string>& meters);
    // Home Assistant said "online" on its status topic: every config and
    // the last state and availability of every meter again.
    std::vector<SpoolMessage> rediscovery() const;

    // Home Assistant's status topic ("homeassistant/status").
    std::string homeAssistantStatusTopic() const;

private:
    struct Meter {
        std::set<std::string> announced;  // record keys with a config sent
        PollReading lastComplete;         // the configs come from it
        std::string lastState;            // the last state message
        std::string availability;         // the last availability sent
    };

    std::int64_t intervalMs(const std::string& meter) const;

    const MqttSettings& settings_;
    std::map<std::string, Meter> meters_;
    std::map<std::string, std::int64_t> intervals_;  // meter -> interval in ms
};
