#pragma once
// quorvel-cli hello [port options]: the connection test "HALLO", run twice as
// the window runs it; the second outcome counts. Prints "OK", "No Answer" or
// "Unknown". Exit code 0 when anything answered (garbled answers of several
// devices included, as the window counts them), 1 on silence.

#include <string>
#include <vector>

#include "cli/subcommand.h"

int runHelloCommand(const std::vector<std::string>& args, CommandIo& io);
