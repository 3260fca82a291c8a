#pragma once
// The catalogue of the bus commands: one kind per command and one row per
// kind with everything the engine, the window's launchers and the
// command-line tool need to know about it.

#include <cstdint>

#include "mbus/link/bus_command.h"

class BusEngine;

enum class CommandKind : std::int32_t {
    Hallo,
    SlaveSearch,
    GetData,
    SetPrimaryAddress,
    SetBaudRate,
    SetTemperatureOffset,
    SetSensorType,
};
inline constexpr int commandKindCount = 7;

using CommandRunner = void (*)(BusEngine& engine, BusCommand& command, LinkTransaction& t);

struct CommandRow {
    CommandKind kind;
    const char* name;  // the debug protocol's name, carried in BusCommand::command
    bool needsDevice;  // runs on the device selected by secondary address
    CommandRunner run;
    bool judgesResponse;                      // the last answer becomes the response
    bool (*parameterAccepted)(std::int32_t);  // null: the command takes no parameter
    const char* refusal;                      // shown when a typed value is refused; null: none of its own
    const char* failure;                      // shown when the response is not OK; null: never
    bool readsAfterSuccess;                   // a new "GET_DATA" after an OK response
};

// The row of a kind (every kind has one).
const CommandRow& commandRow(CommandKind kind);

// The row whose name is the whole text, or null.
const CommandRow* findCommand(const char* name);

// The response a classified answer gives.
CommandResponse responseOf(AnswerClass answer);
