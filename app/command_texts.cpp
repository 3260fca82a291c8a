/*
 * Looks up the window's refusal and failure texts for the setting commands in one table keyed by
 * command kind.
 */
#include "app/command_texts.h"

#include "mbus/link/command_text_table.h"

namespace {

constexpr CommandTextRow commandTexts[] = {
    {CommandKind::SetPrimaryAddress, "Primäradressen nur im Bereich von 1 bis 250 gültig",
     "Die Primäradresse konnte nicht gesetzt werden!"},
    {CommandKind::SetBaudRate, nullptr, "Die Baudrate konnte nicht gesetzt werden!"},
    {CommandKind::SetTemperatureOffset, "Temperatur-Offset nur im Bereich zwischen -6,4 und +6,4 °C gültig",
     "Der Temperatur-Offset konnte nicht gesetzt werden!"},
    {CommandKind::SetSensorType, nullptr, "Der Sensortyp konnte nicht gesetzt werden!"},
};

const CommandTextRow* textsOf(CommandKind kind) { return findCommandTexts(commandTexts, kind); }

}  // namespace

const char* windowRefusalText(CommandKind kind) {
    const CommandTextRow* row = textsOf(kind);
    // Null has two sources: a kind without a row, such as GetData, and a row that has no refusal,
    // such as SetBaudRate. Callers must check before showing it.
    return row ? row->refusal : nullptr;
}

const char* windowFailureText(CommandKind kind) {
    const CommandTextRow* row = textsOf(kind);
    return row ? row->failure : nullptr;
}
