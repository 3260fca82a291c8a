#pragma once
// The shape of a program's words for the setting commands, and their one
// lookup. The engine says which command failed as a value; each program keeps
// its own table of words (the window's German in app/, the command line
// tool's English in cli/) and finds the row of a command here.

#include <span>

#include "mbus/link/bus_command.h"

struct CommandTextRow {
    CommandKind kind;
    // A typed value out of range; null for a command whose values are
    // picked from a list (or that names them in its own message).
    const char* refusal;
    // The device did not take the setting.
    const char* failure;
};

// The row of `kind` in `table`; null when the table has none.
const CommandTextRow* findCommandTexts(std::span<const CommandTextRow> table, CommandKind kind);
