#pragma once
// One bus's worker thread: it keeps the bus's line open (reopening it with
// a growing wait when it fails or is lost), reads the bus's meters one
// after another at their slots and hands every reading to the outputs. A
// stop request is seen between readings: the reading in progress is
// finished and published first.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "poll/poll_config.h"
#include "poll/poll_log.h"
#include "poll/reading_output.h"
#include "poll/reading_ledger.h"

class BusWorker {
public:
    BusWorker(PollBus bus, std::vector<PollMeter> meters, std::vector<ReadingOutput*> outputs, PollLog& log,
              ReadingLedger& ledger);
    ~BusWorker();
    BusWorker(const BusWorker&) = delete;
    BusWorker& operator=(const BusWorker&) = delete;

    void start();
    // Asks the worker to stop after the reading in progress.
    void requestStop();
    void join();

    // When the worker last looked at its schedule (steady clock, ms): at
    // least every 10 s while it waits, and after every reading. The
    // watchdog's sign that it is alive.
    std::int64_t heartbeatMs() const;
    const std::string& busName() const { return bus_.name; }

private:
    void run(std::stop_token stop);
    // Waits until the time or a stop request; false when stopping.
    bool waitUntil(const std::stop_token& stop, std::chrono::steady_clock::time_point until);

    PollBus bus_;
    std::vector<PollMeter> meters_;
    std::vector<ReadingOutput*> outputs_;
    PollLog& log_;
    ReadingLedger& ledger_;
    std::atomic<std::int64_t> heartbeat_{0};  // written by the worker, read by the main thread
    std::mutex waitMutex_;                    // only for the worker's waits between readings
    std::condition_variable_any wake_;
    std::jthread thread_;
};
