#pragma once
// quorvel-cli's English texts where the window has German ones: the refusal
// of a typed value, the failure of a setting the device did not take, and
// the device type.

#include "mbus/link/bus_command.h"
#include "converters/module_model.h"

// "primary addresses are valid only from 1 to 250"; null for a command that
// names the values it takes in its own message.
const char* cliRefusalText(CommandKind kind);

// "the baud rate could not be set"; null for a command that is no setting.
const char* cliFailureText(CommandKind kind);

// The device type as the tool names it: "T/M-Converter", "S0/M-Converter"
// or "other device" (the window's "Fremdgerät").
const char* cliModuleTypeText(ModuleType type);

// A parameter row's label as the tool names it ("primary address" for the
// window's "Primäradresse"); a label it does not know stays as it is.
const char* cliParameterLabel(const char* windowLabel);
