/*
 * Keeps the counts and times of the readings in maps by meter and bus name, beside one service
 * state, all under a single mutex. Writers create an entry on first use, and keepOnly() removes
 * those no longer configured. Readers get copies, so they can work on them without holding up the
 * workers.
 */
#include "poll/reading_ledger.h"

#include <algorithm>

void ReadingLedger::recordMeter(const std::string& meter, const std::string& bus) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Existing entries keep their counts and times, so registering a meter again after a reload
    // loses nothing; a new bus starts with its defaults.
    meters_[meter].bus = bus;
    buses_.try_emplace(bus);
}

void ReadingLedger::recordReading(const std::string& meter, const std::string& bus, std::int64_t startMs,
                                  std::int64_t durationMs, bool complete) {
    std::lock_guard<std::mutex> lock(mutex_);
    MeterLedger& entry = meters_[meter];
    entry.bus = bus;
    entry.lastStartMs = startMs;
    entry.lastDurationMs = durationMs;
    if (complete) {
        ++entry.complete;
        // A failed reading leaves this as it was. One that starts at 1000 and takes 250 ms gives
        // 1250.
        entry.lastSuccessMs = startMs + durationMs;
    } else {
        ++entry.failed;
    }
}

void ReadingLedger::recordRound(const std::string& bus, int meters, std::int64_t roundMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    BusLedger& entry = buses_[bus];
    entry.meters = meters;
    entry.roundMs = roundMs;
}

void ReadingLedger::recordLine(const std::string& bus, bool connected) {
    std::lock_guard<std::mutex> lock(mutex_);
    buses_[bus].connected = connected;
}

std::int64_t ReadingLedger::lastStartMs(const std::string& meter) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = meters_.find(meter);
    // An unknown meter and one registered but not yet read both give -1.
    return found == meters_.end() ? -1 : found->second.lastStartMs;
}

void ReadingLedger::keepOnly(const std::vector<std::string>& meters, const std::vector<std::string>& buses) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The names must match exactly, so a renamed meter loses its history and starts anew.
    std::erase_if(meters_, [&](const auto& entry) {
        return std::find(meters.begin(), meters.end(), entry.first) == meters.end();
    });
    std::erase_if(buses_,
                  [&](const auto& entry) { return std::find(buses.begin(), buses.end(), entry.first) == buses.end(); });
}

std::map<std::string, MeterLedger> ReadingLedger::meters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return meters_;
}

std::map<std::string, BusLedger> ReadingLedger::buses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return buses_;
}

void ReadingLedger::recordService(const ServiceLedger& service) {
    std::lock_guard<std::mutex> lock(mutex_);
    service_ = service;
}

ServiceLedger ReadingLedger::service() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return service_;
}
