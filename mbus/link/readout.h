#pragma once
// "GET_DATA": reads every telegram of one device into the TelegramStore.

#include "mbus/link/bus_command.h"

class CommandContext;

void readData(CommandContext& context, BusCommand& command, LinkTransaction& t);
