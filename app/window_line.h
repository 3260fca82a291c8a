#pragma once
// The line the window's commands run on, as its settings say: the open port,
// the current rate, the bus timing of "Optionen > Schnelle Buszeiten" and the
// allowance of the port's kind (a gateway's or a serial port's).
// User-interface thread only (the settings are its own).

#include "mbus/link/bus_line.h"

BusLine windowLine();
