#pragma once
// The catalogue of the bus commands: one kind per command and one row per
// kind with everything the engine, the window's launchers and the
// command-line tool need to know about it.

#include <cstdint>

#include "mbus/link/bus_command.h"

class CommandContext;

using CommandRunner = void (*)(CommandContext& context, BusCommand& command, LinkTransaction& t);

struct CommandRow {
    CommandKind kind;
    const char* name;                         // the command's name in the debug protocol
    bool needsDevice;                         // runs on the device selected by secondary address
    CommandRunner run;                        // null: not run by BusEngine::run (the primary scan takes a range)
    bool judgesResponse;                      // the last answer becomes the response
    bool (*parameterAccepted)(std::int32_t);  // null: the command takes no parameter
    bool failsUnlessOk;                       // a response other than OK is the failure of a setting
    bool readsAfterSuccess;                   // a new "GET_DATA" after an OK response
};

// The row of a kind (every kind has one).
const CommandRow& commandRow(CommandKind kind);

// The row of a kind, or null for a value that is no kind.
const CommandRow* findCommand(CommandKind kind);

// The debug protocol's name of a kind ("HALLO", ...); "" for a value that is
// no kind.
const char* commandName(CommandKind kind);

// The response a classified answer gives.
CommandResponse responseOf(AnswerClass answer);
