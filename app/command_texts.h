#pragma once
// The window's German texts of the setting commands: the box that refuses a
// typed value and the box of a setting the device did not take. The
// engine's catalogue says which command failed; the words are the window's.

#include "mbus/link/bus_command.h"

// The refusal of a typed value ("Primäradressen nur im Bereich von 1 bis
// 250 gültig"); null for a command whose values are picked from a list.
const char* windowRefusalText(CommandKind kind);

// The box shown when a setting's response is not OK ("Die Baudrate konnte
// nicht gesetzt werden!"); null for a command that is no setting.
const char* windowFailureText(CommandKind kind);
