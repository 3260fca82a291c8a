#include "cli/command_texts.h"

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

const char* cliModuleTypeText(ModuleType type) {
    return type == ModuleType::otherDevice ? "other device" : moduleTypeText(type);
}

namespace {

// The window's labels of the converters' parameter rows and the tool's.
struct ParameterLabel {
    const char* window;
    const char* cli;
};

constexpr ParameterLabel parameterLabels[] = {
    {"Baudrate", "baud rate"},
    {"Primäradresse", "primary address"},
    {"Zählerstand aktuell", "counter"},
    {"Zeitstempel", "time stamp"},
    {"Zählerstand freeze", "counter at freeze"},
    {"Widerstand", "resistance"},
    {"Widerstands-Offset", "resistance offset"},
    {"Temperatur", "temperature"},
    {"Sensortyp", "sensor type"},
    {"Temperatur-Offset", "temperature offset"},
};

}  // namespace

const char* cliParameterLabel(const char* windowLabel) {
    for (const ParameterLabel& label : parameterLabels)
        if (std::strcmp(label.window, windowLabel) == 0) return label.cli;
    return windowLabel;
}
