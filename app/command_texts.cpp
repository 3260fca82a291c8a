#include "app/command_texts.h"

namespace {

struct CommandTexts {
    CommandKind kind;
    const char* refusal;
    const char* failure;
};

constexpr CommandTexts commandTexts[] = {
    {CommandKind::SetPrimaryAddress, "Primäradressen nur im Bereich von 1 bis 250 gültig",
     "Die Primäradresse konnte nicht gesetzt werden!"},
    {CommandKind::SetBaudRate, nullptr, "Die Baudrate konnte nicht gesetzt werden!"},
    {CommandKind::SetTemperatureOffset, "Temperatur-Offset nur im Bereich zwischen -6,4 und +6,4 °C gültig",
     "Der Temperatur-Offset konnte nicht gesetzt werden!"},
    {CommandKind::SetSensorType, nullptr, "Der Sensortyp konnte nicht gesetzt werden!"},
};

const CommandTexts* textsOf(CommandKind kind) {
    for (const CommandTexts& row : commandTexts)
        if (row.kind == kind) return &row;
    return nullptr;
}

}  // namespace

const char* windowRefusalText(CommandKind kind) {
    const CommandTexts* row = textsOf(kind);
    return row ? row->refusal : nullptr;
}

const char* windowFailureText(CommandKind kind) {
    const CommandTexts* row = textsOf(kind);
    return row ? row->failure : nullptr;
}
