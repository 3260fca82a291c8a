#pragma once
// "GET_DATA": reads every telegram of one device into the TelegramStore.

#include "mbus/link/bus_command.h"

void readData(BusCommand& command, LinkTransaction& t);
