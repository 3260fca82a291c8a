#pragma once
// The records of one bus command: what the main window asks for (BusCommand),
// what the engine shares with it while a command runs (EngineStatus and the
// search snapshot), the request/answer record of one exchange
// (LinkTransaction) and the two result tables.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "mbus/decode/record_row.h"
#include "serial/serial_port.h"

// What a request expects back.
enum class AnswerKind : std::int32_t {
    None = 0,  // nothing is read after sending
    Ack = 1,   // a single character E5
    Data = 2,  // a long frame
};

// One request and the answer to it. The engine keeps one for the whole
// command and reuses it for every request.
struct LinkTransaction {
    static constexpr int capacity = 512;

    SerialPort port;
    std::int32_t baudRate = 0;
    AnswerKind expect = AnswerKind::None;
    std::uint8_t tx[capacity] = {};
    std::int32_t txLength = 0;
    std::uint8_t rx[capacity] = {};
    std::int32_t rxLength = 0;
};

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

// The search progress the engine publishes after every step.
struct SearchProgress {
    std::int32_t slavesFound;
    char lastSecondaryAddress[32];  // device found in the last step, empty when none
    char lastPrimaryAddress[32];
    char searchMask[32];       // "%02X %02X ..." of m0..m7 of the last selection
    std::int32_t searchState;  // 0 before the first step, 1 searching, 2 ended
};

constexpr int telegramStoreRows = 250;

// The header texts of the last valid telegram and the rows of one reading.
struct TelegramStore {
    char secondaryAddress[32];
    char primaryAddress[32];
    char accessNumber[32];
    char status[255];
    RecordRow rows[telegramStoreRows];  // the first row with telegramNo 0 ends the list
};

// The state the engine shares with the main window beyond the command record.
// abortRequested is written by the user-interface thread (the search-abort
// button) and read and cleared by the search on the worker thread. The
// progress fields are the worker's own; the main window sees them only
// through the snapshot in the BusCommand.
struct EngineStatus {
    std::atomic<bool> abortRequested{false};
    SearchProgress progress{};
};

// The one EngineStatus of the program.
EngineStatus& engineStatus();

constexpr int commandTextCapacity = 32;

// One command. A record is large (the telegram store holds 250 rows of four
// 255-byte texts): keep records in static storage or on the heap, never on a
// thread's stack.
struct BusCommand {
    // Filled by the launcher before the worker starts.
    SerialPort port;
    std::int32_t baudRate;
    char secondaryAddress[commandTextCapacity];  // empty for "HALLO" and "SLAVE_SEARCH"
    char command[commandTextCapacity];
    std::int32_t parameter;

    // Result part, by command.
    char response[commandTextCapacity];  // "HALLO" and the setting commands: "OK", "No Answer", "Unknown"

    // "SLAVE_SEARCH": written by the engine after every step while the main
    // window's timer reads it; both sides go through publishSearchSnapshot and
    // readSearchSnapshot, which hold snapshotMutex, so a reader always sees one
    // whole step.
    SearchProgress search;
    SearchResultTable searchTable;
    mutable std::mutex snapshotMutex;

    // "GET_DATA": written once at the end of the command.
    TelegramStore store;

    // Filled by the launcher: the short bus times of EN 13757-2 instead of
    // the usual ones.
    bool fastTiming = false;
};

// Zeroes every field of a record (the launch does this before refilling it).
void resetBusCommand(BusCommand& command);

// Publishes a search step into the record (worker thread).
void publishSearchSnapshot(BusCommand& command, const SearchProgress& progress, const SearchResultTable& table);

// Copies the published snapshot out of the record (any thread).
void readSearchSnapshot(const BusCommand& command, SearchProgress& progress, SearchResultTable& table);
