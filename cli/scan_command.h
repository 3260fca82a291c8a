#pragma once
// quorvel-cli scan [port options] [--json | --csv]: the secondary-address
// search "SLAVE_SEARCH". Each device is printed as the search finds it
// (secondary address, primary address, module type); on a terminal a live
// progress line on standard error shows the mask, the devices found and the
// time taken; the table (or the JSON / CSV document) follows at the end.
// Ctrl+C asks the search to stop after its current step, as the window's
// abort button does, and the devices found until then are still printed.
// Exit code 0 when devices were found, 1 when none answered.

#include <string>
#include <vector>

#include "cli/subcommand.h"

int runScanCommand(const std::vector<std::string>& args, CommandIo& io);
