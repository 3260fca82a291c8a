#pragma once
// What a bus command leaves behind: the search table and progress, the
// telegram store of a reading, the response of a setting, and the state the
// engine shares with the window while a command runs (EngineStatus).

#include <atomic>
#include <cstdint>

#include "mbus/decode/record_data.h"
#include "mbus/decode/record_row.h"

constexpr int searchTableSize = 250;

// A primary address field that holds none (no device found, no telegram read).
inline constexpr std::int32_t noPrimaryAddress = -1;

struct SearchEntry {
    char secondaryAddress[32];    // secondary address text; empty = end of the list
    std::int32_t primaryAddress;  // the A field of the device's answer, 0..255
};

// The devices of a search, in the order found.
struct SearchResultTable {
    SearchEntry entries[searchTableSize];
};

enum class SearchState : std::int32_t {
    NotStarted = 0,  // before the first step
    Searching = 1,
    Ended = 2,
};

// How a search ended.
enum class SearchOutcome : std::int32_t {
    Running = 0,  // not ended yet
    Complete,     // ran through every mask
    Aborted,      // the user asked it to stop
    PortLost,     // the port went away
    LineFault,    // the line acknowledged every selection (a stuck gateway, a shorted line, noise)
    // Ran through, but the list may lack devices: a device that answers
    // every selection hid others (hiddenMasks), or a device answered at
    // several primary addresses (repeatedDevices).
    Incomplete,
};

// What the search could not resolve at full depth (every position concrete).
enum class SearchAnomalyKind : std::int32_t {
    DuplicateAddress,      // several devices answered the one complete address at once
    Unreadable,            // one device acknowledged but never sent a valid telegram
    SharedPrimaryAddress,  // primary scan: several devices answered SND_NKE to one address
    // A device already in the table answered a selection that does not
    // match its address (secondaryAddress names the device, mask the selection).
    AnswersForeignSelections,
    // Several answers under a mask while a device that answers every
    // selection is on the line: the devices there cannot be told apart
    // (mask the selection; secondaryAddress names that device).
    HiddenDevices,
    // Primary scan: the device of an earlier address answered here too (a
    // gateway answering every address); secondaryAddress names it,
    // primaryAddress is this address. It is listed once.
    RepeatedDevice,
};

struct SearchAnomaly {
    SearchAnomalyKind kind;
    char mask[32];                // the selection mask, as searchMask shows it; empty in a primary scan
    char secondaryAddress[32];    // the same complete mask as a secondary address text ("12345678-ABC-1-7")
    std::int32_t primaryAddress;  // primary scan: the address polled
};

constexpr int searchAnomalyCapacity = 16;

// A device that takes its selection but never answers a data request. Only
// its identification number is known (manufacturer, version and medium come
// with a telegram); the mask selects it alone.
struct SilentDevice {
    char identification[9];  // the eight digits, "12345678"
    char mask[32];           // as searchMask shows it: "12 34 56 78 FF FF FF FF"
};

constexpr int silentDeviceCapacity = 16;

// The search progress the engine publishes after every step.
struct SearchProgress {
    std::int32_t slavesFound;
    char lastSecondaryAddress[32];    // device found in the last step, empty when none
    std::int32_t lastPrimaryAddress;  // noPrimaryAddress when none
    char searchMask[32];              // "%02X %02X ..." of m0..m7 of the last selection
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
    // Devices that answered selections not matching their address (each
    // counted once, also kept in anomalies after the duplicates and the
    // unreadable ones of the secondary search).
    std::int32_t foreignAnswers;
    SearchOutcome outcome;
    // Masks where a device answering every selection hid others, and
    // primary scan addresses where an earlier device answered again (also
    // kept in anomalies).
    std::int32_t hiddenMasks;
    std::int32_t repeatedDevices;
    // Devices that acknowledge a selection but never answer a data request:
    // not in the table (they have no complete address), counted here, the
    // first silentDeviceCapacity of them listed in the order met.
    std::int32_t notAnsweringData;
    SilentDevice silentDevices[silentDeviceCapacity];
    // A line fault seen as garbled answers where nobody was (noise), not as
    // acknowledges of every selection (a shorted line, a stuck converter).
    bool lineFaultIsNoise;
};

// How many of the anomalies a progress holds are kept in its anomalies
// (every kind, both searches; at most searchAnomalyCapacity).
int keptAnomalies(const SearchProgress& progress);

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
    std::int32_t primaryAddress;  // the A field, 0..255; noPrimaryAddress before a valid telegram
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
    // A reading by secondary address that another device answered: that
    // device's secondary address from its telegram header (the reading
    // failed at failedTelegram); empty when the selected device answered.
    char answeredBy[32];
    // Encrypted telegrams: the security mode (5 or 7) of the last telegram
    // decrypted, 0 when none was; the first telegram that was encrypted and
    // could not be decrypted (no key, a wrong key, a failed check), 0 when
    // none, and whether a key was there for it.
    std::int32_t decryptedMode;
    std::int32_t undecryptedTelegram;
    bool undecryptedHadKey;
};

// A store holds 250 rows (about 360 KB) but a reading fills a few: only the
// rows up to the first with telegramNo 0 are ever looked at, those past it
// may hold anything. Clearing and copying touch the header and the rows in
// use, so the pages of rows a reading never filled are not written (a poller
// with a store per bus keeps them out of its resident memory).

// Empties the store: every header field zero (primaryAddress
// noPrimaryAddress), no rows.
void clearTelegramStore(TelegramStore& store);

// Ends the rows of a store after its first `rows` rows.
void endTelegramRows(TelegramStore& store, int rows);

// Copies the header and the rows in use (with their data) of `from`.
void copyTelegramStore(TelegramStore& to, const TelegramStore& from);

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

// How a device answered the last request of "HALLO" or a setting command.
enum class CommandResponse : std::int32_t {
    None = 0,  // not judged (yet): a record just reset, a search, a reading
    Ok,        // exactly one E5
    NoAnswer,  // nothing
    Unknown,   // anything else (garbled, several devices, a frame)
};

// "OK", "No Answer", "Unknown"; "" for None.
const char* responseText(CommandResponse response);
