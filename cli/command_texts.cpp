#include "cli/command_texts.h"

#include "export/machine_labels.h"

#include <cstring>

namespace {

struct CommandTexts {
    CommandKind kind;
    const char* refusal;
    const char* failure;
};

constexpr CommandTexts commandTexts[] = {
    {CommandKind::SetPrimaryAddress, "primary addresses are valid only from 1 to 250",
     "the primary address could not be set"},
    {CommandKind::SetBaudRate, nullptr, "the baud rate could not be set"},
    {CommandKind::SetTemperatureOffset, "temperature offsets are valid only from -6.4 to +6.4 °C",
     "the temperature offset could not be set"},
    {CommandKind::SetSensorType, nullptr, "the sensor type could not be set"},
};

const CommandTexts* textsOf(CommandKind kind) {
    for (const CommandTexts& row : commandTexts)
        if (row.kind == kind) return &row;
    return nullptr;
}

}  // namespace

const char* cliRefusalText(CommandKind kind) {
    const CommandTexts* row = textsOf(kind);
    return row ? row->refusal : nullptr;
}

const char* cliFailureText(CommandKind kind) {
    const CommandTexts* row = textsOf(kind);
    return row ? row->failure : nullptr;
}

const char* cliModuleTypeText(ModuleType type) { return englishTypeText(moduleTypeText(type)); }

const char* cliParameterLabel(const char* windowLabel) { return englishParameterLabel(windowLabel); }
