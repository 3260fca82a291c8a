#pragma once
// BusEngine: runs the bus commands of one line on its CommandContext (what a
// command works on: the transaction record, the search position and working
// table, the readout's store and spans, the EngineStatus it shares with the
// window, and the sinks it talks to the world through). The window, the
// command-line tool, the tests and the benchmarks each hold their own engine;
// one command runs at a time per engine.
//
// Threads: run() and everything below it runs on the caller's thread (the
// worker). requestAbort() may be called from any thread. Sinks are set while
// no command runs; they are called on the worker thread.

#include <utility>

#include "mbus/link/bus_command.h"
#include "mbus/link/command_context.h"
#include "mbus/link/primary_scan.h"

class BusEngine : public CommandContext {
public:
    explicit BusEngine(EngineSinks sinks = {}) : CommandContext(std::move(sinks)) {}
    BusEngine(const BusEngine&) = delete;
    BusEngine& operator=(const BusEngine&) = delete;

    // Runs one command of the catalogue (by command.kind) and leaves the
    // outcome in the record's result part. A kind without a runner (the
    // primary scan) or a value that is no kind only writes the "mbus-Param"
    // line.
    void run(BusCommand& command);

    // The connection test as the window shows it: "HALLO" twice; only the
    // second answer counts (the first wakes a device after a rate change).
    void runConnectionTest(BusCommand& command);

    // The primary-address scan over a range (the kind is set to
    // PrimarySearch, "PRIMARY_SEARCH" in the debug protocol); its outcome is
    // the search snapshot and table of the record, as after "SLAVE_SEARCH".
    // requestAbort stops it after the current address.
    void runPrimaryScan(BusCommand& command, PrimaryRange range);

private:
    // What every command does first: the "mbus-Param" line, the transaction
    // cleared and given the command's port and rate.
    LinkTransaction& beginCommand(BusCommand& command);
    // Records a port found gone during the command and releases the port copy.
    void endCommand(BusCommand& command, LinkTransaction& t);

    // The line the last learning command ran on and what it learned there
    // (worker thread). The device is only compared, never used.
    struct LearnedLine {
        const PortDevice* device = nullptr;
        std::int32_t baudRate = 0;
        std::int32_t allowanceMs = 0;
        LearnedAllowance learned;
    };
    LearnedLine line_;
};
