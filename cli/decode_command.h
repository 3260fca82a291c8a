#pragma once
// quorvel-cli decode [--json] [HEX ...]: one long frame given as hex bytes
// (arguments, or standard input when there are none) is checked as the
// engine checks a received RSP_UD and decoded into its header texts and
// records, as the data analysis shows them. Exit code 0: the frame passes
// the checks; 1: it fails them (it is decoded all the same); 2: bad input.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/hex_input.h"
#include "cli/subcommand.h"

int runDecodeCommand(const std::vector<std::string>& args, CommandIo& io);
