/*
 * Builds the retained messages that announce meters, and remembers in meters_ what each meter has
 * already been given. readingMessages adds to that memory, reloaded trims it to a new list of
 * meters, and rediscovery repeats what it holds without changing it. Intervals live apart in
 * intervals_, so setIntervals has to run before the first reading for the configs to get the
 * meter's interval.
 */
#include "poll/home_assistant.h"

#include <algorithm>

#include "poll/discovery.h"

void HomeAssistantAnnouncer::setIntervals(const std::vector<PollMeter>& meters) {
    intervals_.clear();
    for (const PollMeter& meter : meters) intervals_[meter.name] = meter.intervalMs;
}

std::int64_t HomeAssistantAnnouncer::intervalMs(const std::string& meter) const {
    const auto at = intervals_.find(meter);
    // A meter without an entry counts as interval 0; it is no error.
    return at == intervals_.end() ? 0 : at->second;
}

std::vector<SpoolMessage> HomeAssistantAnnouncer::readingMessages(const PollReading& reading) {
    std::vector<SpoolMessage> messages;
    // The first reading of a meter creates its entry here, with no announced keys and no
    // availability, so both count as changed below.
    Meter& meter = meters_[reading.meter];
    if (settings_.discovery && reading.complete) {
        std::set<std::string> keys;
        for (const PolledRecord& r : reading.records)
            if (r.data.hasNumber) keys.insert(r.key);
        // Whole sets are compared, so one key more or less sends all the configs again. An
        // incomplete reading never gets here: the records it lacks would look like a change.
        if (meter.announced != keys) {
            messages = discoveryMessages(settings_, reading, intervalMs(reading.meter));
            meter.announced = keys;
        }
    }
    if (reading.complete) meter.lastComplete = reading;
    meter.lastState = pollReadingJson(reading);
    messages.push_back({stateTopic(settings_, reading.meter), meter.lastState, true});
    const std::string availability = reading.complete ? "online" : "unavailable";
    // Readings that end complete, complete, failed give "online", nothing, "unavailable".
    if (meter.availability != availability) {
        messages.push_back({availabilityTopic(settings_, reading.meter), availability, true});
        meter.availability = availability;
    }
    return messages;
}

std::vector<SpoolMessage> HomeAssistantAnnouncer::reloaded(const std::vector<std::string>& meters) {
    std::vector<SpoolMessage> messages;
    for (auto at = meters_.begin(); at != meters_.end();) {
        const auto& [name, meter] = *at;
        if (std::find(meters.begin(), meters.end(), name) != meters.end()) {
            // Forgetting the keys and the availability makes the next complete reading differ from
            // them, which sends both again. Until then rediscovery repeats only the state of this
            // meter.
            at->second.announced.clear();
            at->second.availability.clear();
            ++at;
            continue;
        }
        for (const std::string& key : meter.announced)
            messages.push_back({discoveryTopic(settings_, name, key), "", true});
        if (!meter.availability.empty()) {
            messages.push_back({stateTopic(settings_, name), "", true});
            messages.push_back({availabilityTopic(settings_, name), "", true});
        }
        // `name` and `meter` refer into the entry, so the removals are built before it is erased;
        // erase returns the next position.
        at = meters_.erase(at);
    }
    return messages;
}

std::vector<SpoolMessage> HomeAssistantAnnouncer::rediscovery() const {
    std::vector<SpoolMessage> messages;
    for (const auto& [name, meter] : meters_) {
        if (settings_.discovery && !meter.announced.empty())
            for (SpoolMessage& m : discoveryMessages(settings_, meter.lastComplete, intervalMs(name)))
                messages.push_back(std::move(m));
        if (!meter.lastState.empty()) messages.push_back({stateTopic(settings_, name), meter.lastState, true});
        if (!meter.availability.empty())
            messages.push_back({availabilityTopic(settings_, name), meter.availability, true});
    }
    return messages;
}

std::string HomeAssistantAnnouncer::homeAssistantStatusTopic() const { return settings_.discoveryPrefix + "/status"; }
