#pragma once
// BusEngine: runs the bus commands of one line. It owns what a command works
// on (the transaction record, the search position and working table, the
// readout's store and spans), the EngineStatus it shares with the window, and
// the sinks it talks to the world through. The window, the command-line tool,
// the tests and the benchmarks each hold their own engine; one command runs
// at a time per engine.
//
// Threads: run() and everything below it runs on the caller's thread (the
// worker). requestAbort() may be called from any thread. Sinks are set while
// no command runs; they are called on the worker thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "mbus/core/debug_protocol.h"
#include "mbus/decode/record_parser.h"
#include "mbus/link/bus_command.h"
#include "mbus/link/primary_scan.h"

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
};

class BusEngine {
public:
    explicit BusEngine(EngineSinks sinks = {});
    ~BusEngine();
    BusEngine(const BusEngine&) = delete;
    BusEngine& operator=(const BusEngine&) = delete;

    // Runs one command of the catalogue (by its name in command.command) and
    // leaves the outcome in the record's result part. An unknown name only
    // writes the "mbus-Param" line.
    void run(BusCommand& command);

    // The connection test as the window shows it: "HALLO" twice; only the
    // second answer counts (the first wakes a device after a rate change).
    void runConnectionTest(BusCommand& command);

    // The primary-address scan over a range (the command name is set to
    // "PRIMARY_SEARCH"); its outcome is the search snapshot and table of the
    // record, as after "SLAVE_SEARCH". requestAbort stops it after the
    // current address.
    void runPrimaryScan(BusCommand& command, PrimaryRange range);

    void setSinks(EngineSinks sinks) { sinks_ = std::move(sinks); }
    void setDebugSink(DebugProtocolSink sink) { sinks_.debug = std::move(sink); }
    void setRawDataSink(RawDataSink sink) { sinks_.rawData = std::move(sink); }
    void setSleep(EngineSleep sleep) { sinks_.sleep = std::move(sleep); }
    void setTelegramSink(TelegramSink sink) { sinks_.telegram = std::move(sink); }
    void setSearchStepSink(SearchStepSink sink) { sinks_.searchStep = std::move(sink); }
    const EngineSinks& sinks() const { return sinks_; }

    EngineStatus& status() { return status_; }
    // Asks a running search to stop after its current step (any thread).
    void requestAbort() { status_.abortRequested.store(true); }

    // The seams as the link layer uses them.
    void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void sleep(int milliseconds) const;
    int rawData(const char* prefix, const std::uint8_t* bytes, int count) const;
    void telegram(int telegramNo, const std::uint8_t* frame, int length) const;
    // Hands status().progress and searchTable() to the search-step sink:
    // called right after they were published.
    void searchStep() const;

    // Working records of the commands (worker thread).
    LinkTransaction& transaction() { return work_->transaction; }
    SearchPosition& searchPosition() { return work_->position; }
    SearchResultTable& searchTable() { return work_->table; }
    TelegramStore& readoutStore() { return work_->store; }
    RecordSpanList& readoutSpans() { return work_->spans; }

private:
    // What every command does first: the "mbus-Param" line, the transaction
    // cleared and given the command's port and rate.
    LinkTransaction& beginCommand(BusCommand& command);
    // Records a port found gone during the command and releases the port copy.
    void endCommand(BusCommand& command, LinkTransaction& t);

    // On the heap: the store alone is about 256 KB.
    struct Work {
        LinkTransaction transaction;
        SearchPosition position;
        SearchResultTable table;
        TelegramStore store;
        RecordSpanList spans;
    };

    EngineSinks sinks_;
    EngineStatus status_;
    std::unique_ptr<Work> work_;
};
