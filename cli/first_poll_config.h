#pragma once
// The first configuration of `quorvel-cli poll` for a bus that was just
// scanned: one [[bus]] for the line the scan ran on and one [[meter]] for
// every device it found, named after its medium and identification number
// ("heat-71543210"), read every defaultPollInterval, the readings going to
// standard output as JSON Lines. The text is TOML that `poll --check` takes
// as it is; the user adds MQTT and trims the intervals afterwards.

#include <cstdint>
#include <string>
#include <vector>

#include "mbus/link/bus_command.h"

inline constexpr const char* defaultPollInterval = "15m";

// The line the scan ran on, as a [[bus]] table names it.
struct ScannedLine {
    std::string device;  // a tty path or COMn; empty over TCP
    std::string tcp;     // HOST:PORT; empty on a serial line
    bool simulated = false;
    std::string busFile;  // the bus file of --sim, if any
    std::int32_t baud = 2400;
    TimingProfile timing = TimingProfile::Fast;
    std::int32_t latencyMs = -1;  // -1: the transport's default, not written
};

// One device of the scan. The text is CP1252 as the engine writes it.
struct ScannedDevice {
    std::string secondaryAddress;
    std::int32_t primaryAddress = bySecondaryAddress;
};

// byPrimary: the scan went over primary addresses, so the meters are read
// by them; else by their secondary addresses. complete: the scan ran
// through (else the text says that devices may be missing).
std::string firstPollConfig(const ScannedLine& line, const std::vector<ScannedDevice>& devices, bool byPrimary,
                            bool complete);

// The meter's name: the medium's short name and the identification number
// in lower case ("heat-71543210", "water-71543298"); "meter-..." for a
// medium without a short name.
std::string meterNameFor(const std::string& secondaryAddress);
