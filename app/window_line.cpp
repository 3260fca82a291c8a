/*
 * Assembles a new BusLine by value on each call, reading the current settings and deriving the
 * latency allowance from the port just taken.
 */
#include "app/window_line.h"

#include "app/service/gateway.h"
#include "settings/port_settings.h"

BusLine windowLine() {
    const PortSettings& settings = portSettings();
    BusLine line;
    line.port = settings.openPort;
    line.baudRate = settings.baudRate;
    line.timing = settings.fastTiming ? TimingProfile::Fast : TimingProfile::Classic;
    line.latencyMs = defaultLatencyMs(portIsGateway(line.port));
    return line;
}
