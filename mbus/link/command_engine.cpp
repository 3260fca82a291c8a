#include "mbus/link/command_engine.h"

#include <cstring>

#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"
#include "mbus/link/frames.h"
#include "mbus/link/readout.h"
#include "mbus/link/search.h"
#include "mbus/link/transaction.h"

namespace {

constexpr std::uint8_t addressSelected = 253;
constexpr std::uint8_t addressEveryone = 254;

const char* responseText(int classification) {
    if (classification == 1) return "OK";
    if (classification == 0) return "No Answer";
    return "Unknown";
}

// Judges the last answer of the command and stores it as the response.
void finishWithResponse(BusCommand& command, const LinkTransaction& t) {
    const char* text = responseText(classifyAnswer(t));
    debugProtocol("%s: response = %s", command.command, text);
    copyText(command.response, text);
}

// "HALLO": every device answers SND_NKE to 254 with E5.
void runHallo(LinkTransaction& t) {
    buildSndNke(t, addressEveryone);
    transact(t);
}

// Selects the device of the command; true when it acknowledged.
bool selectDevice(const BusCommand& command, LinkTransaction& t) {
    buildSelect(t, command.secondaryAddress);
    transact(t);
    return classifyAnswer(t) == 1;
}

void runSetPrimaryAddress(const BusCommand& command, LinkTransaction& t) {
    if (!selectDevice(command, t)) {
        debugProtocol("SET_PRIMARY_ADDRESS: slave %s unavailable", command.secondaryAddress);
        return;
    }
    buildSetPrimaryAddress(t, command.parameter);
    transact(t);
    if (classifyAnswer(t) == 1)
        debugProtocol("SET_PRIMARY_ADDRESS: set slave %s to address %d", command.secondaryAddress, command.parameter);
    else
        debugProtocol("SET_PRIMARY_ADDRESS: could not set slave %s to primary address", command.secondaryAddress);
}

// Changes only the device's rate: its acknowledge comes at the old rate, and
// switching the port afterwards is the caller's job.
void runSetBaudRate(const BusCommand& command, LinkTransaction& t) {
    bool good = selectDevice(command, t);
    if (good) {
        buildSetBaudRate(t, addressSelected, command.parameter);
        transact(t);
        good = classifyAnswer(t) == 1;
    }
    if (good)
        debugProtocol("SET_BAUDRATE: set slave %s to %dBd", command.secondaryAddress, command.parameter);
    else
        debugProtocol("SET_BAUDRATE: no answer from slave %s with %dBd", command.secondaryAddress, command.baudRate);
}

// The two converter settings report the value as set once the frame is sent;
// the response still judges the device's answer to it.
void runSetTemperatureOffset(const BusCommand& command, LinkTransaction& t) {
    if (!selectDevice(command, t)) {
        debugProtocol("SND_UD_SET_TEMP: no answer from slave %s ", command.secondaryAddress);
        return;
    }
    buildSetTemperatureOffset(t, addressSelected, command.parameter);
    transact(t);
    debugProtocol("SND_UD_SET_TEMP: set slave %s to temperature offset of %.1f °C", command.secondaryAddress,
                  command.parameter * 0.1);
}

void runSetSensorType(const BusCommand& command, LinkTransaction& t) {
    if (!selectDevice(command, t)) {
        debugProtocol("SND_UD_SET_SENSOR: no answer from slave %s ", command.secondaryAddress);
        return;
    }
    buildSetSensorType(t, addressSelected, command.parameter);
    transact(t);
    debugProtocol("SND_UD_SET_SENSOR: set slave %s to sensor type %d", command.secondaryAddress, command.parameter);
}

enum class CommandKind { Hallo, SlaveSearch, GetData, SetPrimaryAddress, SetBaudRate, SetTemperature, SetSensor };

struct CommandName {
    const char* name;
    CommandKind kind;
};

// Compared in this order; a name matches only as a whole text.
constexpr CommandName commandNames[] = {
    {"HALLO", CommandKind::Hallo},
    {"SLAVE_SEARCH", CommandKind::SlaveSearch},
    {"GET_DATA", CommandKind::GetData},
    {"SET_PRIMARY_ADDRESS", CommandKind::SetPrimaryAddress},
    {"SET_BAUDRATE", CommandKind::SetBaudRate},
    {"SND_UD_SET_TEMP", CommandKind::SetTemperature},
    {"SND_UD_SET_SENSOR", CommandKind::SetSensor},
};

// The engine's one transaction record (one command runs at a time).
LinkTransaction& engineTransaction() {
    static LinkTransaction transaction;
    return transaction;
}

}  // namespace

void runBusCommand(BusCommand& command) {
    // The text fields are fixed arrays filled by a launcher; make sure they
    // end inside the record whatever it was given.
    command.secondaryAddress[sizeof command.secondaryAddress - 1] = '\0';
    command.command[sizeof command.command - 1] = '\0';

    debugProtocol("mbus-Param   br:%d   command:%s   secAdr:%s   param:%d", command.baudRate, command.command,
                  command.secondaryAddress, command.parameter);

    LinkTransaction& t = engineTransaction();
    clearTransaction(t);
    t.port = command.port;
    t.baudRate = command.baudRate;

    const CommandName* match = nullptr;
    for (const CommandName& row : commandNames) {
        if (std::strcmp(command.command, row.name) == 0) {
            match = &row;
            break;
        }
    }
    if (!match) return;

    switch (match->kind) {
        case CommandKind::Hallo:
            runHallo(t);
            break;
        case CommandKind::SlaveSearch:
            runSearch(command, t);
            break;
        case CommandKind::GetData:
            readData(command, t);
            break;
        case CommandKind::SetPrimaryAddress:
            runSetPrimaryAddress(command, t);
            break;
        case CommandKind::SetBaudRate:
            runSetBaudRate(command, t);
            break;
        case CommandKind::SetTemperature:
            runSetTemperatureOffset(command, t);
            break;
        case CommandKind::SetSensor:
            runSetSensorType(command, t);
            break;
    }

    if (match->kind != CommandKind::SlaveSearch && match->kind != CommandKind::GetData) finishWithResponse(command, t);

    // The port copy of the transaction is released with the command.
    t.port = SerialPort{};
}
