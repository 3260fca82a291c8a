#pragma once
// The records of one bus command: what the main window asks for (BusCommand),
// what the engine shares with it while a command runs (EngineStatus and the
// search snapshot), the request/answer record of one exchange
// (LinkTransaction) and the two result tables.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "mbus/decode/record_data.h"
#include "mbus/decode/record_row.h"
#include "mbus/core/port_handle.h"
#include "mbus/link/setting_limits.h"

// What a request expects back.
enum class AnswerKind : std::int32_t {
    None = 0,  // nothing is read after sending
    Ack = 1,   // a single character E5
    Data = 2,  // a long frame
};

// What came back for a request that expects an acknowledge.
enum class AnswerClass : std::int32_t {
    None,     // nothing
    Ack,      // exactly one E5
    Garbled,  // anything else: several devices at once (collision), noise, a frame
};

// How the engine waits for answers. Classic: the fixed settle delay and read
// pauses of the rate. Fast: the EN 13757-2 bounds (send time + 330 bit times
// + 50 ms for the first byte, 33 bit times of quiet for the end), each with a
// transport allowance for adapters and the system's timer.
enum class TimingProfile : std::int32_t {
    Classic = 0,
    Fast = 1,
};

// The allowance of the fast profile when the launcher names none.
inline constexpr std::int32_t serialLatencyMs = 20;
inline constexpr std::int32_t tcpLatencyMs = 150;

// One request and the answer to it. The engine keeps one for the whole
// command and reuses it for every request.
struct LinkTransaction {
    static constexpr int capacity = 512;

    PortHandle port;
    std::int32_t baudRate = 0;
    AnswerKind expect = AnswerKind::None;
    TimingProfile timing = TimingProfile::Classic;  // how transact waits for the answer
    std::int32_t latencyMs = serialLatencyMs;       // the fast profile's transport allowance
    std::uint8_t tx[capacity] = {};
    std::int32_t txLength = 0;
    std::uint8_t rx[capacity] = {};
    std::int32_t rxLength = 0;
    // Kind Gone once a write or read found the port gone (a converter pulled
    // out, a connection closed): the command ends after this exchange.
    PortFailureInfo portLost;
};

// The port of the transaction is gone.
inline bool portGone(const LinkTransaction& t) { return t.portLost.kind == PortFailure::Gone; }

// Clears the whole record (port, rate, request and answer).
void clearTransaction(LinkTransaction& transaction);

constexpr int searchTableSize = 250;

struct SearchEntry {
    char secondaryAddress[32];  // secondary address text; empty = end of the list
    char primaryAddress[32];    // primary address as a decimal text
};

// The devices of a search, in the order found.
struct SearchResultTable {
    SearchEntry entries[searchTableSize];
};

// The device a command addresses: -1 by its secondary address (a selection
// first), 0..maxPrimaryAddress by its primary address directly.
inline constexpr std::int32_t bySecondaryAddress = -1;

enum class SearchState : std::int32_t {
    NotStarted = 0,  // before the first step
    Searching = 1,
    Ended = 2,
};

// What the search could not resolve at full depth (every position concrete).
enum class SearchAnomalyKind : std::int32_t {
    DuplicateAddress,      // several devices answered the one complete address at once
    Unreadable,            // one device acknowledged but never sent a valid telegram
    SharedPrimaryAddress,  // primary scan: several devices answered SND_NKE to one address
};

struct SearchAnomaly {
    SearchAnomalyKind kind;
    char mask[32];                // the selection mask, as searchMask shows it; empty in a primary scan
    char secondaryAddress[32];    // the same complete mask as a secondary address text ("12345678-ABC-1-7")
    std::int32_t primaryAddress;  // primary scan: the address polled
};

constexpr int searchAnomalyCapacity = 16;

// The search progress the engine publishes after every step.
struct SearchProgress {
    std::int32_t slavesFound;
    char lastSecondaryAddress[32];  // device found in the last step, empty when none
    char lastPrimaryAddress[32];
    char searchMask[32];  // "%02X %02X ..." of m0..m7 of the last selection
    SearchState searchState;
    // Devices found after the table was full (slavesFound counts them too).
    std::int32_t entriesBeyondTable;
    // Addresses skipped at full depth, by kind; the first
    // searchAnomalyCapacity of them are kept in the order met.
    std::int32_t duplicateAddresses;
    std::int32_t unreadableDevices;
    SearchAnomaly anomalies[searchAnomalyCapacity];
    // Primary scan only: addresses where several devices acknowledged at
    // once (also kept in anomalies), and the address of the last step.
    std::int32_t sharedPrimaryAddresses;
    std::int32_t scannedAddress;
};

constexpr int telegramStoreRows = 250;

// A device that keeps announcing more records is not read for ever: a reading
// takes at most this many telegrams.
constexpr int readoutTelegramLimit = 100;

// Why a reading stopped before the device said it had no more records.
enum class ReadoutCut : std::int32_t {
    None = 0,       // read to the end (or to the telegram limit the command asked for)
    StoreFull,      // all telegramStoreRows rows were taken
    TelegramLimit,  // the device still announced more after the reading's own cap of telegrams
};

// The header texts of the last valid telegram and the records of one
// reading: per row its texts and its values to compute with.
struct TelegramStore {
    char secondaryAddress[32];
    char primaryAddress[32];
    char accessNumber[32];
    char status[255];
    RecordRow rows[telegramStoreRows];   // the first row with telegramNo 0 ends the list
    RecordData data[telegramStoreRows];  // the values of rows[i], made from the frame bytes
    // Number of the telegram that failed its checks, or that was not read
    // because the port was lost; 0 when none did.
    std::int32_t failedTelegram;
    // A reading cut short by a limit of the store or of the reading, not by
    // the device: records of telegrams read that found no row, and why the
    // reading stopped early.
    std::int32_t droppedRecords;
    ReadoutCut cut;
    // The last telegram read still announced more records (DIF 1F) that were
    // not requested because of the cut.
    bool moreAnnounced;
};

// The state the engine shares with the main window beyond the command record
// (every BusEngine holds one).
// abortRequested is written by the user-interface thread (the search-abort
// button) and read and cleared by the search on the worker thread. The
// progress fields are the worker's own; the main window sees them only
// through the snapshot in the BusCommand.
struct EngineStatus {
    std::atomic<bool> abortRequested{false};
    SearchProgress progress{};
};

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

// How a device answered the last request of "HALLO" or a setting command.
enum class CommandResponse : std::int32_t {
    None = 0,  // not judged (yet): a record just reset, a search, a reading
    Ok,        // exactly one E5
    NoAnswer,  // nothing
    Unknown,   // anything else (garbled, several devices, a frame)
};

// "OK", "No Answer", "Unknown"; "" for None.
const char* responseText(CommandResponse response);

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
    TimingProfile timing = TimingProfile::Classic;     // how the engine waits for answers
    std::int32_t latencyMs = serialLatencyMs;          // the fast profile's transport allowance in ms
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

// The device as the debug lines name it: the secondary address text, or
// "at primary address N".
struct DeviceName {
    char text[commandTextCapacity];
};
DeviceName deviceName(const BusCommand& command);

// Zeroes every field of a record (the launch does this before refilling it).
void resetBusCommand(BusCommand& command);

// Publishes a search step into the record (worker thread).
void publishSearchSnapshot(BusCommand& command, const SearchProgress& progress, const SearchResultTable& table);

// Copies the published snapshot out of the record (any thread).
void readSearchSnapshot(const BusCommand& command, SearchProgress& progress, SearchResultTable& table);
