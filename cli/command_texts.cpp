/*
 * Looks up the English refusal and failure texts by command kind in one constant table, and gets
 * the type and label texts by translating the window's own. The returned table texts are literals,
 * so callers may keep the pointers.
 */
#include "cli/command_texts.h"

#include <cstring>

#include "export/machine_labels.h"
#include "mbus/link/command_text_table.h"

namespace {

// Each row holds the kind, the refusal and the failure; a null refusal is allowed.
constexpr CommandTextRow commandTexts[] = {
    {CommandKind::SetPrimaryAddress, "primary addresses are valid only from 1 to 250",
     "the primary address could not be set"},
    {CommandKind::SetBaudRate, nullptr, "the baud rate could not be set"},
    {CommandKind::SetTemperatureOffset, "temperature offsets are valid only from -6.4 to +6.4 °C",
     "the temperature offset could not be set"},
    {CommandKind::SetSensorType, nullptr, "the sensor type could not be set"},
};

const CommandTextRow* textsOf(CommandKind kind) { return findCommandTexts(commandTexts, kind); }

}  // namespace

// Null either without a row or with a null refusal, as for SetBaudRate, which still has a failure
// text.
const char* cliRefusalText(CommandKind kind) {
    const CommandTextRow* row = textsOf(kind);
    return row ? row->refusal : nullptr;
}

const char* cliFailureText(CommandKind kind) {
    const CommandTextRow* row = textsOf(kind);
    return row ? row->failure : nullptr;
}

const char* cliModuleTypeText(ModuleType type) { return englishTypeText(moduleTypeText(type)); }

const char* cliParameterLabel(const char* windowLabel) { return englishParameterLabel(windowLabel); }
