#pragma once
// quorvel-cli read SECONDARY [port options] [--max-telegrams N] [--json | --csv]:
// "GET_DATA" for one device. Prints the header texts of the last valid
// telegram, for the maker's converter modules the parameter rows the window
// shows, and every record row. Exit code 0 when every telegram was read, 1
// when the device sent no valid telegram or a later one failed (the rows
// read until then are printed), 2 for a bad argument.

#include <string>
#include <vector>

#include "cli/subcommand.h"

int runReadCommand(const std::vector<std::string>& args, CommandIo& io);
