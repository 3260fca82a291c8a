#pragma once
// "GET_DATA": reads every telegram of one device into the TelegramStore.

#include "mbus/link/bus_command.h"

class BusEngine;

void readData(BusEngine& engine, BusCommand& command, LinkTransaction& t);
