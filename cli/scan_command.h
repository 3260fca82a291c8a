#pragma once
// quorvel-cli scan [port options] [--json | --csv]: the secondary-address
// search "SLAVE_SEARCH". Each device is printed as the search finds it
// (secondary address, primary address, module type); on a terminal a live
// progress line on standard error shows the mask, the devices found and the
// time taken; the table (or the JSON / CSV document) follows at the end.
// Ctrl+C asks the search to stop after its current step, as the window's
// abort button does, and the devices found until then are still printed.
// Exit code 0 when the search ran through and found devices; 1 when none
// answered or the search did not run through (Ctrl+C, the port lost, a line
// that answers every selection).

#include <string>
#include <vector>

#include "cli/subcommand.h"
#include "mbus/link/bus_command.h"

// The line on standard error that says why a search ended early; empty for a
// search that ran through and for a lost port (which has its own line naming
// the port).
std::string searchEndText(SearchOutcome outcome);

int runScanCommand(const std::vector<std::string>& args, CommandIo& io);
