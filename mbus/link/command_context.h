#pragma once
// CommandContext: what a bus command works with and talks through, handed to
// the command files (transaction, search, primary scan, readout, catalogue):
// the sinks of the debug protocol, raw data, sleep and telegrams, the
// EngineStatus shared with the window, and the working records (the
// transaction, the search position and working table, the readout's store
// and spans). BusEngine is one and runs the commands on it; the command files
// know only this context, not the engine.
//
// Threads: everything runs on the worker's thread except requestAbort, which
// may be called from any thread. Sinks are set while no command runs; they are
// called on the worker thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "mbus/core/aes_cipher.h"
#include "mbus/core/debug_protocol.h"
#include "mbus/core/meter_keys.h"
#include "mbus/decode/record_parser.h"
#include "mbus/link/bus_command.h"
#include "mbus/link/link_resets.h"

// The raw-data window's line operation as the engine sees it: a prefix
// ("TX:  " or "RX:  ") and the bytes of one frame; returns 1 when a line was
// added.
using RawDataSink = std::function<int(const char* prefix, const std::uint8_t* bytes, int count)>;

// The one wait of the bus logic: settle delays, read pauses and the search's
// 1 ms pause. The simulated bus installs its clock so tests run in virtual time.
using EngineSleep = std::function<void(int milliseconds)>;

// A data telegram of a reading as it came off the line: its number in the
// reading (1, 2, ...) and the whole RSP_UD frame. The bytes are valid only
// during the call.
using TelegramSink = std::function<void(int telegramNo, const std::uint8_t* frame, int length)>;

// A search step was published into the command record (also its end): the
// progress and the table of devices as they now stand in the snapshot. They
// are the engine's own records, valid only during the call.
using SearchStepSink = std::function<void(const SearchProgress& progress, const SearchResultTable& table)>;

struct EngineSinks {
    DebugProtocolSink debug;  // empty: debugProtocol (OutputDebugStringA on Windows)
    RawDataSink rawData;      // empty: no raw-data lines
    EngineSleep sleep;        // empty: sleeps for real
    // Every valid data telegram of GET_DATA, after its rows went into the
    // store and before the next request; empty: none.
    TelegramSink telegram = {};
    // After every published step of a search or primary scan, and after its
    // end; empty: none.
    SearchStepSink searchStep = {};
};

// The search position: positions 0..7 are the digits of the identification
// number (most significant first, 0..9, wildcard F); 8 and 9 the
// manufacturer code's high and low byte, 10 the version, 11 the medium
// (0..254, wildcard FF). Every position up to `level` is concrete, every one
// above it a wildcard when a selection goes out.
struct SearchPosition {
    static constexpr int positionCount = 12;
    int value[positionCount];
    int level;
    // A device answers every selection (one answered a mask it does not
    // match): a lone acknowledge is that device, several answers hide others.
    bool foreignKnown;
    // A device that takes its selection but sends no data is alone under the
    // mask of this level: the levels below are walked by selections alone,
    // down to its identification number; -1 when none.
    int silentFrom;
};

class CommandContext {
public:
    explicit CommandContext(EngineSinks sinks = {});
    ~CommandContext();
    CommandContext(const CommandContext&) = delete;
    CommandContext& operator=(const CommandContext&) = delete;

    void setSinks(EngineSinks sinks) { sinks_ = std::move(sinks); }
    void setDebugSink(DebugProtocolSink sink) { sinks_.debug = std::move(sink); }
    void setRawDataSink(RawDataSink sink) { sinks_.rawData = std::move(sink); }
    void setSleep(EngineSleep sleep) { sinks_.sleep = std::move(sleep); }
    void setTelegramSink(TelegramSink sink) { sinks_.telegram = std::move(sink); }
    void setSearchStepSink(SearchStepSink sink) { sinks_.searchStep = std::move(sink); }
    const EngineSinks& sinks() const { return sinks_; }
    // The keys of encrypted meters and the platform's cipher that the
    // readout decrypts with; both stay the caller's and must outlive the
    // commands. Without them encrypted telegrams give no records. Set while
    // no command runs.
    void setDecryption(const MeterKeys* keys, const AesCipher* cipher) {
        keys_ = keys;
        cipher_ = cipher;
    }
    const MeterKeys* keys() const { return keys_; }
    const AesCipher* cipher() const { return cipher_; }

    EngineStatus& status() { return status_; }
    // Asks a running search to stop after its current step (any thread).
    void requestAbort() { status_.abortRequested.store(true); }

    // The seams as the link layer uses them.
    void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void sleep(int milliseconds) const;
    int rawData(const char* prefix, const std::uint8_t* bytes, int count) const;
    void telegram(int telegramNo, const std::uint8_t* frame, int length) const;
    void searchStep() const;

    // Working records of the commands (worker thread).
    LinkTransaction& transaction() { return work_->transaction; }
    SearchPosition& searchPosition() { return work_->position; }
    SearchResultTable& searchTable() { return work_->table; }
    TelegramStore& readoutStore() { return *store_; }
    RecordSpanList& readoutSpans() { return work_->spans; }
    // What is known of the devices' FCB on the line, from command to command.
    LinkResets& linkResets() { return work_->resets; }

protected:
    // On the heap and zeroed: the small working records (the store lives
    // apart, below).
    struct Work {
        LinkTransaction transaction;
        SearchPosition position;
        SearchResultTable table;
        RecordSpanList spans;
        LinkResets resets;
    };

    EngineSinks sinks_;
    EngineStatus status_;
    const MeterKeys* keys_ = nullptr;
    const AesCipher* cipher_ = nullptr;
    std::unique_ptr<Work> work_;
    // The readout's store, not zeroed as a whole: clearTelegramStore leaves
    // the pages of rows no reading filled untouched.
    std::unique_ptr<TelegramStore> store_;
};
