#pragma once
// quorvel-cli poll CONFIG: reads the configured meters at their intervals
// until SIGINT or SIGTERM; SIGHUP reloads the configuration.

#include <string>
#include <vector>

#include "cli/subcommand.h"

int runPollCommand(const std::vector<std::string>& args, CommandIo& io);
