#pragma once
// The interface of a place the poller's readings go (JSON Lines, MQTT):
// each output is started, handed every reading (from every bus worker at
// once), offered a reloaded configuration and stopped. The bus workers
// know outputs only through it; the set of a configuration's outputs is
// poll_outputs.*.

#include <cstdint>
#include <string>

#include "poll/poll_config.h"
#include "poll/poll_reading.h"

// How an output that talks to a server stands, for the metrics.
struct OutputState {
    bool server = false;       // it talks to a server (MQTT)
    bool connected = false;    // ... and is connected to it
    std::int64_t waiting = 0;  // messages waiting for it (the spool)
};

class ReadingOutput {
public:
    virtual ~ReadingOutput() = default;
    // Opens what the output writes to; false and why when it cannot.
    virtual bool start(std::string& error) = 0;
    virtual void publish(const PollReading& reading) = 0;
    // A reloaded configuration: true when the output goes on with it (its
    // own settings are unchanged), false when it must be replaced.
    virtual bool reload(const PollConfig& next) = 0;
    // Finishes what it can and closes; nothing is published afterwards.
    virtual void stop() = 0;
    virtual OutputState state() { return {}; }
};
