#pragma once
// Runs one named bus command: "HALLO", "SLAVE_SEARCH", "GET_DATA",
// "SET_PRIMARY_ADDRESS", "SET_BAUDRATE", "SND_UD_SET_TEMP", "SND_UD_SET_SENSOR".

#include "mbus/link/bus_command.h"

void runBusCommand(BusCommand& command);
