#pragma once
// quorvel-cli diagnose [--rounds N] [port options] [--json]: the line check.
// Listens to the idle line, searches, reads every device N times and names
// the likely cause of every problem it measured.

#include <string>
#include <vector>

#include "cli/subcommand.h"

int runDiagnoseCommand(const std::vector<std::string>& args, CommandIo& io);
