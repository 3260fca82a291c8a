#pragma once
// The primary-address scan: SND_NKE to each address of a range; one E5 is a
// device, whose secondary address comes from the header of one REQ_UD2 to
// that address; a garbled answer is several devices sharing the address.
// Results go into the same search snapshot and table as the secondary
// search, so a launcher reads both alike.

#include <cstdint>

#include "mbus/link/bus_command.h"

class CommandContext;

// The addresses polled, both ends included (0..250).
struct PrimaryRange {
    std::int32_t first = 0;
    std::int32_t last = maxPrimaryAddress;
};

// The scan's name in the debug protocol.
inline constexpr const char* primarySearchName = "PRIMARY_SEARCH";

// What one address gave.
enum class PrimaryStepOutcome : std::int32_t {
    Silence,     // nobody answered SND_NKE
    Found,       // one device; its valid data frame is left in rx
    Shared,      // several devices answered at once: not read
    Unreadable,  // one device acknowledged but sent no valid telegram
    PortLost,    // the port is gone: the scan ends here
};

// Polls one address: SND_NKE, and after a single E5 one REQ_UD2 (FCB set, as
// the first request after a link reset).
PrimaryStepOutcome primaryScanStep(CommandContext& context, LinkTransaction& t, std::uint8_t address);

// The whole scan, publishing the snapshot after every address; stops early
// when an abort is requested. A range outside 0..250 is cut to it.
void runPrimarySearch(CommandContext& context, BusCommand& command, LinkTransaction& t, PrimaryRange range);
