#pragma once
// What the poller knows of the readings since it started: per meter how
// many readings were complete and how many failed, when the last one began
// and when the last complete one ended; per bus how long one round of its
// meters takes on the line. The bus workers write it (each its own bus and
// meters), the metrics endpoint reads it, and the workers of a reloaded
// configuration read when a meter was read last, so `min_gap` holds across
// a reload. It outlives the configurations: owned by the poller's main
// thread, every access under its mutex.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct MeterLedger {
    std::string bus;
    std::int64_t complete = 0;
    std::int64_t failed = 0;
    std::int64_t lastStartMs = -1;    // wall clock, ms since 1970; -1: never read
    std::int64_t lastSuccessMs = -1;  // when the last complete reading ended; -1: none yet
    std::int64_t lastDurationMs = 0;
};

struct BusLedger {
    std::int64_t roundMs = -1;  // the sum of its meters' last reading times; -1 before every meter was read
    int meters = 0;
    bool connected = false;  // the line is open
};

// The outputs and the workers as the poller's main thread last saw them
// (about once a second).
struct ServiceLedger {
    bool mqtt = false;           // an MQTT output runs
    bool mqttConnected = false;  // ... and is connected to its broker
    std::int64_t spooled = 0;    // messages waiting in its spool
    bool healthy = true;         // every bus worker looked at its schedule lately
    std::string unhealthy;       // why not, for /healthz (UTF-8)
};

class ReadingLedger {
public:
    // A meter of the running configuration, before its first reading.
    void recordMeter(const std::string& meter, const std::string& bus);
    // A reading of `meter` on `bus` that began at startMs (wall clock) and
    // took durationMs.
    void recordReading(const std::string& meter, const std::string& bus, std::int64_t startMs, std::int64_t durationMs,
                       bool complete);
    void recordRound(const std::string& bus, int meters, std::int64_t roundMs);
    void recordLine(const std::string& bus, bool connected);

    void recordService(const ServiceLedger& service);
    ServiceLedger service() const;

    // When the meter's last reading began (wall clock ms), -1 when never.
    std::int64_t lastStartMs(const std::string& meter) const;

    // Only the meters and buses of the running configuration stay: one taken
    // out by a reload drops out of the metrics.
    void keepOnly(const std::vector<std::string>& meters, const std::vector<std::string>& buses);

    std::map<std::string, MeterLedger> meters() const;
    std::map<std::string, BusLedger> buses() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, MeterLedger> meters_;
    std::map<std::string, BusLedger> buses_;
    ServiceLedger service_;
};
