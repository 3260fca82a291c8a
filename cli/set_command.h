#pragma once
// The four setting commands of quorvel-cli, with the checks and messages of
// the window's parameter panels:
//   set-address SECONDARY N       "SET_PRIMARY_ADDRESS", N read as a whole number, 1..250
//   set-baud SECONDARY RATE       "SET_BAUDRATE", one of the eight rates of the table
//   set-offset SECONDARY TEXT     "SND_UD_SET_TEMP", the temperature-offset entry rules
//   set-sensor SECONDARY CODE|LABEL  "SND_UD_SET_SENSOR", code 0..11 or its label
// The last two are settings of the T/M-Converter only. Each prints the
// engine's response ("OK", "No Answer", "Unknown"); on failure the window's
// message goes to standard error. Exit code 0 for "OK", 1 when the device
// did not take the setting, 2 for a bad argument.

#include <string>
#include <vector>

#include "cli/subcommand.h"

int runSetAddressCommand(const std::vector<std::string>& args, CommandIo& io);
int runSetBaudCommand(const std::vector<std::string>& args, CommandIo& io);
int runSetOffsetCommand(const std::vector<std::string>& args, CommandIo& io);
int runSetSensorCommand(const std::vector<std::string>& args, CommandIo& io);
