#pragma once
// quorvel-cli poll CONFIG [--check]: checks the configuration and starts the
// poller (poll/) with it.

#include <string>
#include <vector>

#include "cli/subcommand.h"

int runPollCommand(const std::vector<std::string>& args, CommandIo& io);
