#pragma once
// The poller's use of the engine: opening a bus's line and reading one
// meter with GET_DATA, as `quorvel-cli read` does, into a PollReading.

#include <memory>
#include <string>

#include "poll/poll_config.h"
#include "poll/poll_reading.h"
#include "mbus/core/port_handle.h"

class BusEngine;
struct BusCommand;

// An open line, or none and why (UTF-8).
struct OpenedLine {
    PortHandle port;
    std::string error;
};

// Connects to the gateway or opens the serial port of a bus.
OpenedLine openBusLine(const PollBus& bus);

// Reads every data telegram of the meter on an open line. `command` is the
// worker's own record (large, on the heap). The reading is complete only
// when every telegram came and passed its checks; a lost port is named in
// `error` and reported in `portLost`.
PollReading readPollMeter(BusEngine& engine, BusCommand& command, const PortHandle& port, const PollBus& bus,
                          const PollMeter& meter, bool& portLost);
