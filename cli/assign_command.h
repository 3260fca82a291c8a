#pragma once
// quorvel-cli assign: commissioning a bus. Searches the bus, plans a new
// primary address for every device found (or reads the plan from a file),
// names the conflicts before anything is sent, then sets and verifies each
// device.

#include <string>
#include <vector>

#include "cli/subcommand.h"

int runAssignCommand(const std::vector<std::string>& args, CommandIo& io);
