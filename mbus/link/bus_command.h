#pragma once
// The record of one bus command: what the main window or quorvel-cli asks for
// (BusCommand) and the results the engine leaves in it. The exchange record,
// the result tables and the value ranges live in their own headers, included
// here.

#include <cstdint>
#include <mutex>

#include "mbus/core/secondary_address.h"
#include "mbus/link/command_results.h"
#include "mbus/link/link_transaction.h"
#include "mbus/link/setting_limits.h"

// The device a command addresses: -1 by its secondary address (a selection
// first), 0..maxPrimaryAddress by its primary address directly.
inline constexpr std::int32_t bySecondaryAddress = -1;

constexpr int commandTextCapacity = 32;

// The commands the engine runs; each has its row in the command catalogue.
enum class CommandKind : std::int32_t {
    Hallo,
    SlaveSearch,
    GetData,
    SetPrimaryAddress,
    SetBaudRate,
    SetTemperatureOffset,
    SetSensorType,
    PrimarySearch,  // run through BusEngine::runPrimaryScan, which takes the range
};
inline constexpr int commandKindCount = 8;

// One command. A record is large (the telegram store holds 250 rows of four
// 255-byte texts): keep records in static storage or on the heap, never on a
// thread's stack.
struct BusCommand {
    // Filled by the launcher before the worker starts.
    PortHandle port;
    std::int32_t baudRate;
    char secondaryAddress[commandTextCapacity];  // empty for "HALLO" and "SLAVE_SEARCH"
    CommandKind kind;                            // the engine dispatches on it; the debug protocol shows its name
    std::int32_t parameter;
    TimingProfile timing = TimingProfile::Classic;  // how the engine waits for answers
    std::int32_t latencyMs = serialLatencyMs;       // the fast profile's transport allowance in ms
    // Fast profile: latencyMs is only where the allowance starts; the engine
    // learns the line's own from its answers (none named by the user).
    bool learnAllowance = false;
    std::int32_t primaryAddress = bySecondaryAddress;  // bySecondaryAddress, or 0..250 to address the device directly

    // Result part, by command.
    CommandResponse response;  // "HALLO" and the setting commands

    // "SLAVE_SEARCH": written by the engine after every step while the main
    // window's timer reads it; both sides go through publishSearchSnapshot and
    // readSearchSnapshot, which hold snapshotMutex, so a reader always sees one
    // whole step.
    SearchProgress search;
    SearchResultTable searchTable;
    mutable std::mutex snapshotMutex;

    // "GET_DATA": written once at the end of the command.
    TelegramStore store;

    // Every command: the port was found gone during the command, which then
    // ended after that exchange; portError is the system's error number (0
    // when the device has none). Written when the command ends.
    bool portLost;
    std::int32_t portError;
};

// True when the record addresses its device by primary address (0..250);
// any other value of primaryAddress means by secondary address.
bool addressesByPrimary(const BusCommand& command);

// The device a command addresses by secondary address: the record's text
// read by parseSecondaryAddress. Whatever the text holds, it fills address;
// true when the text is a whole address.
bool addressedDevice(const BusCommand& command, SecondaryAddress& address);

// The device as the debug lines name it: the secondary address text, or
// "at primary address N".
struct DeviceName {
    char text[commandTextCapacity];
};
DeviceName deviceName(const BusCommand& command);

// Zeroes every field of a record (the launch does this before refilling it);
// its store is emptied by clearTelegramStore (no rows). A record made with
// std::make_unique_for_overwrite and then reset is whole, and the pages of
// store rows it never fills stay untouched.
void resetBusCommand(BusCommand& command);

// Publishes a search step into the record (worker thread).
void publishSearchSnapshot(BusCommand& command, const SearchProgress& progress, const SearchResultTable& table);

// Copies the published snapshot out of the record (any thread).
void readSearchSnapshot(const BusCommand& command, SearchProgress& progress, SearchResultTable& table);
