#pragma once
// "SLAVE_SEARCH": the secondary-address search over the wildcard masks.

#include <cstdint>

#include "mbus/link/bus_command.h"

void runSearch(BusCommand& command, LinkTransaction& t);

// One step: one selection, its judgement, the move of the search position.
// Returns true while the search goes on. `mask` receives the mask sent; when
// the step found a device its valid data frame is left in rx, otherwise rx is
// empty. Clears `firstCall` on the first call of a search.
bool searchStep(bool& firstCall, LinkTransaction& t, std::uint8_t (&mask)[8]);
