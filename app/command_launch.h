#pragma once
// The one road from the window to the bus: every piece of bus work (a
// command of the catalogue or a service job) runs on a worker thread of its
// own under one lock that keeps a second one from starting while one runs.
// The launchers only start work: the windows make ready for a command in
// the window procedure's case of the event commandLaunching (sent at the
// launch), and hear its outcome as worker events (app/worker_events.h). All
// launchers run on the user-interface thread (requestParameters also at the
// very end of a worker, after its clean-up) and return at once.

#include <cstdint>
#include <functional>
#include <string>

#include "mbus/link/bus_engine.h"
#include "mbus/link/bus_line.h"

// The kind of search "Suche starten" runs, as the choice beside it says.
enum class SearchKind { Secondary, PrimaryScan };

void startConnectionTest();                                 // "HALLO"
void startSearch(SearchKind kind = SearchKind::Secondary);  // "SLAVE_SEARCH" (or the scan), starts timer 1
void requestParameters();                                   // "GET_DATA" for the selected device
void requestSetBaudRate(std::int32_t rate);                 // "SET_BAUDRATE"
void requestSetPrimaryAddress(std::int32_t address);        // "SET_PRIMARY_ADDRESS"
void requestSetTemperatureOffset(std::int32_t tenths);      // "SND_UD_SET_TEMP"
void requestSetSensorType(std::int32_t index);              // "SND_UD_SET_SENSOR"

// Enables or disables every control that starts a command: buttons 1016,
// 1018, 1020, 1022, 1024, combo 1017, the search-kind choice and the panels'
// send buttons.
void setCommandControlsEnabled(bool enabled);

// Bus work beside the catalogue's commands (a service job): `work` runs on
// the worker with the program's engine on the window's line (port, rate,
// timing, allowance) as it stands at the launch; `end` runs on the worker
// right after it and tells the window, by a worker event, that the work
// ended (the lock stays until the window releases it with endCommand).
// False, and nothing happens, while a command runs, while the program closes
// or when no thread could be started.
using BusWork = std::function<void(BusEngine& engine, BusLine& line)>;
using BusWorkEnd = std::function<void(BusLine& line)>;
bool launchBusWork(BusWork work, BusWorkEnd end);

// The record of the command that runs, or ran last; null before the first.
BusCommand* currentCommand();

// True while a worker thread exists (from its launch to its very last
// statement). Tests wait on it; the window procedure does not.
bool workerActive();

// The program's one engine: the workers run their commands on it, the abort
// button raises its flag, start-up connects its raw-data lines. Never freed,
// like the command records.
BusEngine& appEngine();

// The worker's clean-up on the user-interface thread (event
// commandFinished): clears commandRunning, unlocks the controls and hides the
// progress bar.
void endCommand();

// The box of a failed setting command (event settingFailed), owned by the
// main window, title "Quorvel Message".
void showSettingFailure(const char* message);

// The box for a port whose device is gone (event portLost): owned by the main
// window, names the current port and points to "COM - Ports".
void showPortLost();

// The first sentence of that box, for the status lines: "Die Verbindung zu
// COM1 ist unterbrochen." (or the gateway's host and port).
std::string portLostText();
