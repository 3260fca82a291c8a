#pragma once
// Launching bus commands on the worker thread, and the lock that keeps a
// second command from starting while one runs. All launchers run on the
// user-interface thread (requestParameters also at the very end of a worker,
// after its clean-up) and return at once.

#include <cstdint>
#include <string>

#include "mbus/link/bus_engine.h"

void startConnectionTest();                             // "HALLO"
void startSearch();                                     // "SLAVE_SEARCH", starts timer 1
void requestParameters();                               // "GET_DATA" for the selected device
void requestSetBaudRate(std::int32_t rate);             // "SET_BAUDRATE"
void requestSetPrimaryAddress(std::int32_t address);    // "SET_PRIMARY_ADDRESS"
void requestSetTemperatureOffset(std::int32_t tenths);  // "SND_UD_SET_TEMP"
void requestSetSensorType(std::int32_t index);          // "SND_UD_SET_SENSOR"

// Enables or disables every control that starts a command: buttons 1016,
// 1018, 1020, 1022, 1024, combo 1017 and the panels' send buttons.
void setCommandControlsEnabled(bool enabled);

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

// A successful "SET_PRIMARY_ADDRESS" (event primaryAddressSet): the selected
// device's primary address, its search list entry and a visible
// primary-address panel take the new address.
void takeNewPrimaryAddress(std::int32_t address);

// The box for a port whose device is gone (event portLost): owned by the main
// window, names the current port and points to "COM - Ports".
void showPortLost();

// The first sentence of that box, for the status lines: "Die Verbindung zu
// COM1 ist unterbrochen." (or the gateway's host and port).
std::string portLostText();
