#pragma once
// The line a bus command runs on: the open port, the rate it runs at, how the
// engine waits for answers and the fast profile's allowance for adapters and
// gateways. Launchers make one BusLine and hand it on; the command record and
// the exchange record take their copy of it in one step.

#include <cstdint>

#include "mbus/core/port_handle.h"
#include "mbus/link/link_transaction.h"

struct BusCommand;

struct BusLine {
    PortHandle port;  // a copy, not owned: the settings (window) or the session (quorvel-cli) close it
    std::int32_t baudRate = 0;
    TimingProfile timing = TimingProfile::Classic;
    std::int32_t latencyMs = serialLatencyMs;  // the fast profile's transport allowance in ms
    // Nobody named the allowance: latencyMs is where the engine starts, it
    // learns the line's own from the answers.
    bool learnAllowance = false;
};

// The allowance a line of this kind gets when nobody names one: a gateway's
// answers take the network's time too.
inline constexpr std::int32_t defaultLatencyMs(bool gateway) { return gateway ? tcpLatencyMs : serialLatencyMs; }

// The line of a command record, and the record (or exchange) put on a line.
BusLine lineOf(const BusCommand& command);
void putOnLine(BusCommand& command, const BusLine& line);
void putOnLine(LinkTransaction& transaction, const BusLine& line);
