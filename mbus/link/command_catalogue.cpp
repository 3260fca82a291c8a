#include "mbus/link/command_catalogue.h"

#include "mbus/core/baud_rates.h"
#include "mbus/link/command_context.h"
#include "mbus/link/frames.h"
#include "mbus/link/primary_scan.h"
#include "mbus/link/readout.h"
#include "mbus/link/search.h"
#include "mbus/link/exchange.h"

namespace {

// "HALLO": every device answers SND_NKE to 254 with E5.
void runHallo(CommandContext& context, BusCommand&, LinkTransaction& t) {
    buildSndNke(t, addressEveryone);
    transact(context, t);
}

// Selects the device of the command; true when it acknowledged. A device
// addressed by its primary address needs no selection.
bool selectDevice(CommandContext& context, const BusCommand& command, LinkTransaction& t) {
    if (addressesByPrimary(command)) return true;
    SecondaryAddress address;
    addressedDevice(command, address);
    buildSelect(t, address);
    transact(context, t);
    return classifyAnswer(t) == AnswerClass::Ack;
}

// The address the setting frames go to: 253 after a selection, else the
// device's primary address.
std::uint8_t settingAddress(const BusCommand& command) {
    return addressesByPrimary(command) ? static_cast<std::uint8_t>(command.primaryAddress) : addressSelected;
}

void runSetPrimaryAddress(CommandContext& context, BusCommand& command, LinkTransaction& t) {
    const DeviceName device = deviceName(command);
    if (!selectDevice(context, command, t)) {
        context.log("SET_PRIMARY_ADDRESS: slave %s unavailable", device.text);
        return;
    }
    buildSetPrimaryAddress(t, settingAddress(command), command.parameter);
    transact(context, t);
    if (classifyAnswer(t) == AnswerClass::Ack)
        context.log("SET_PRIMARY_ADDRESS: set slave %s to address %d", device.text, command.parameter);
    else
        context.log("SET_PRIMARY_ADDRESS: could not set slave %s to primary address", device.text);
}

// Changes only the device's rate: its acknowledge comes at the old rate, and
// switching the port afterwards is the caller's job.
void runSetBaudRate(CommandContext& context, BusCommand& command, LinkTransaction& t) {
    const DeviceName device = deviceName(command);
    bool good = selectDevice(context, command, t);
    if (good) {
        buildSetBaudRate(t, settingAddress(command), command.parameter);
        transact(context, t);
        good = classifyAnswer(t) == AnswerClass::Ack;
    }
    if (good)
        context.log("SET_BAUDRATE: set slave %s to %dBd", device.text, command.parameter);
    else
        context.log("SET_BAUDRATE: no answer from slave %s with %dBd", device.text, command.baudRate);
}

// The two converter settings report the value as set once the frame is sent;
// the response still judges the device's answer to it. Their selection
// failure line starts with the command's name.
bool selectConverter(CommandContext& context, const BusCommand& command, LinkTransaction& t) {
    if (selectDevice(context, command, t)) return true;
    context.log("%s: no answer from slave %s ", commandName(command.kind), deviceName(command).text);
    return false;
}

void runSetTemperatureOffset(CommandContext& context, BusCommand& command, LinkTransaction& t) {
    if (!selectConverter(context, command, t)) return;
    buildSetTemperatureOffset(t, settingAddress(command), command.parameter);
    transact(context, t);
    context.log("SND_UD_SET_TEMP: set slave %s to temperature offset of %.1f °C", deviceName(command).text,
                command.parameter * 0.1);
}

void runSetSensorType(CommandContext& context, BusCommand& command, LinkTransaction& t) {
    if (!selectConverter(context, command, t)) return;
    buildSetSensorType(t, settingAddress(command), command.parameter);
    transact(context, t);
    context.log("SND_UD_SET_SENSOR: set slave %s to sensor type %d", deviceName(command).text, command.parameter);
}

void runSlaveSearch(CommandContext& context, BusCommand& command, LinkTransaction& t) {
    runSearch(context, command, t);
}

void runGetData(CommandContext& context, BusCommand& command, LinkTransaction& t) { readData(context, command, t); }

bool primaryAddressAccepted(std::int32_t address) {
    return address >= lowestPrimaryAddress && address <= highestPrimaryAddress;
}
bool baudRateAccepted(std::int32_t rate) { return baudRatePosition(rate) >= 0; }
// Tenths of a degree: -6.4 to +6.4 °C.
bool temperatureOffsetAccepted(std::int32_t tenths) {
    return tenths >= -temperatureOffsetLimit && tenths <= temperatureOffsetLimit;
}
// The codes of the converter's sensor-type table.
bool sensorTypeAccepted(std::int32_t code) { return code >= 0 && code < sensorTypeCount; }

// In the order of CommandKind.
constexpr CommandRow commandRows[] = {
    {CommandKind::Hallo, "HALLO", false, runHallo, true, nullptr, false, false},
    {CommandKind::SlaveSearch, "SLAVE_SEARCH", false, runSlaveSearch, false, nullptr, false, false},
    {CommandKind::GetData, "GET_DATA", true, runGetData, false, nullptr, false, false},
    {CommandKind::SetPrimaryAddress, "SET_PRIMARY_ADDRESS", true, runSetPrimaryAddress, true, primaryAddressAccepted,
     true, true},
    {CommandKind::SetBaudRate, "SET_BAUDRATE", true, runSetBaudRate, true, baudRateAccepted, true, true},
    {CommandKind::SetTemperatureOffset, "SND_UD_SET_TEMP", true, runSetTemperatureOffset, true,
     temperatureOffsetAccepted, true, true},
    {CommandKind::SetSensorType, "SND_UD_SET_SENSOR", true, runSetSensorType, true, sensorTypeAccepted, true, true},
    {CommandKind::PrimarySearch, primarySearchName, false, nullptr, false, nullptr, false, false},
};
static_assert(sizeof commandRows / sizeof commandRows[0] == commandKindCount);

// commandRow indexes the table by kind.
constexpr bool rowsInKindOrder() {
    for (int i = 0; i < commandKindCount; ++i)
        if (static_cast<int>(commandRows[i].kind) != i) return false;
    return true;
}
static_assert(rowsInKindOrder());

}  // namespace

const CommandRow& commandRow(CommandKind kind) { return commandRows[static_cast<int>(kind)]; }

const CommandRow* findCommand(CommandKind kind) {
    const int index = static_cast<int>(kind);
    return index >= 0 && index < commandKindCount ? &commandRows[index] : nullptr;
}

const char* commandName(CommandKind kind) {
    const CommandRow* row = findCommand(kind);
    return row ? row->name : "";
}

CommandResponse responseOf(AnswerClass answer) {
    switch (answer) {
        case AnswerClass::Ack:
            return CommandResponse::Ok;
        case AnswerClass::None:
            return CommandResponse::NoAnswer;
        case AnswerClass::Garbled:
            break;
    }
    return CommandResponse::Unknown;
}
