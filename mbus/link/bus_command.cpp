/*
 * Helpers around the BusCommand record: they tell how it addresses its device, empty it for reuse,
 * and pass search results between threads. Resetting, publishing and reading take the same
 * snapshotMutex, so none of them sees another's half-written search fields.
 */
#include "mbus/link/bus_command.h"

#include <cstring>

#include "mbus/core/fixed_text.h"

bool addressesByPrimary(const BusCommand& command) {
    return command.primaryAddress >= 0 && command.primaryAddress <= maxPrimaryAddress;
}

bool addressedDevice(const BusCommand& command, SecondaryAddress& address) {
    // The text is a fixed array filled by a launcher; read no further than it.
    char text[sizeof command.secondaryAddress + 1] = {};
    // The copy is one byte longer than the field and zeroed, so a text that fills the field
    // without a terminator still ends.
    std::memcpy(text, command.secondaryAddress, sizeof command.secondaryAddress);
    return parseSecondaryAddress(text, address);
}

DeviceName deviceName(const BusCommand& command) {
    DeviceName name{};
    if (addressesByPrimary(command))
        formatText(name.text, "at primary address %d", command.primaryAddress);
    else
        copyText(name.text, command.secondaryAddress);
    return name;
}

void resetBusCommand(BusCommand& command) {
    // The record is cleared field by field, as the mutex held here is part of it and must survive.
    std::lock_guard<std::mutex> lock(command.snapshotMutex);
    command.port = PortHandle{};
    command.baudRate = 0;
    std::memset(command.secondaryAddress, 0, sizeof command.secondaryAddress);
    command.kind = CommandKind::Hallo;
    command.parameter = 0;
    command.timing = TimingProfile::Classic;
    command.latencyMs = serialLatencyMs;
    command.learnAllowance = false;
    // Zero would not do here: it is a valid primary address.
    command.primaryAddress = bySecondaryAddress;
    command.response = CommandResponse::None;
    std::memset(&command.search, 0, sizeof command.search);
    std::memset(&command.searchTable, 0, sizeof command.searchTable);
    clearTelegramStore(command.store);
    // Must follow the memset of search, which leaves 0, itself a valid address.
    command.search.lastPrimaryAddress = noPrimaryAddress;
    command.portLost = false;
    command.portError = 0;
}

void publishSearchSnapshot(BusCommand& command, const SearchProgress& progress, const SearchResultTable& table) {
    std::lock_guard<std::mutex> lock(command.snapshotMutex);
    command.search = progress;
    command.searchTable = table;
}

void readSearchSnapshot(const BusCommand& command, SearchProgress& progress, SearchResultTable& table) {
    std::lock_guard<std::mutex> lock(command.snapshotMutex);
    progress = command.search;
    table = command.searchTable;
}
