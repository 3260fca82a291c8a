#pragma once
// "SLAVE_SEARCH": the secondary-address search over the wildcard masks.

#include <cstdint>

#include "mbus/link/bus_command.h"

class CommandContext;

void runSearch(CommandContext& context, BusCommand& command, LinkTransaction& t);

// The bookkeeping both searches share (secondary masks and primary addresses).
// Clears the abort flag, the progress and the table and publishes them.
SearchProgress& beginSearchProgress(CommandContext& context, BusCommand& command);
// Counts the device whose valid data frame is in rx, writes "NAME: found ..."
// and enters it in the table (beyond the table it is only counted).
void noteFoundDevice(const CommandContext& context, const char* commandName, const LinkTransaction& t,
                     SearchProgress& progress, SearchResultTable& table);
// Publishes a step; true when an abort was asked for (the flag is cleared).
bool publishSearchStep(CommandContext& context, BusCommand& command);
// Publishes the end state.
void endSearchProgress(CommandContext& context, BusCommand& command);

// A search or scan that met late answers starts over this often at most.
inline constexpr int lateRestartLimit = 3;
// Forgets what a search found so far, for a fresh start after a late answer.
void restartSearchProgress(SearchProgress& progress, SearchResultTable& table);

// What one step met besides a found device.
enum class SearchStepOutcome : std::int32_t {
    Silence,           // nobody answered the mask
    Found,             // one device; its valid data frame is left in rx
    Deeper,            // several devices, or an unreadable one: one more position fixed
    DuplicateAddress,  // several devices answered a complete address: skipped
    Unreadable,        // a device acknowledged a complete address but sent no valid telegram: skipped
    PortLost,          // the port is gone: the search ends (goOn false), rx is empty
    // One device acknowledged and sent a valid telegram whose address the
    // mask does not match: it is not under this mask (its frame is left in rx).
    ForeignAnswer,
    // Several answers while a device that answers every selection is on the
    // line: whoever is under this mask is hidden by it; skipped.
    Hidden,
    // One device acknowledged and never answered a data request; the mask
    // holds its identification number (every digit concrete).
    NoData,
};

struct SearchStep {
    bool goOn;  // false once the whole tree is walked
    SearchStepOutcome outcome;
    bool fullDepth = false;  // the mask had every position concrete
    bool collision = false;  // the selection got a garbled answer (several devices, noise)
};

// One step: one selection, its judgement, the move of the engine's search
// position. `mask` receives the mask sent; when the step found a device its
// valid data frame is left in rx, otherwise rx is empty. Clears `firstCall`
// on the first call of a search.
SearchStep searchStep(CommandContext& context, bool& firstCall, LinkTransaction& t, std::uint8_t (&mask)[8]);
