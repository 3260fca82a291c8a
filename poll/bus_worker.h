#pragma once
// One bus's worker thread: it keeps the bus's line open (reopening it with
// a growing wait when it fails or is lost), reads the bus's meters one
// after another at their slots and hands every reading to the outputs. A
// stop request is seen between readings: the reading in progress is
// finished and published first.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "poll/poll_config.h"
#include "poll/poll_log.h"
#include "poll/poll_outputs.h"

class BusWorker {
public:
    BusWorker(PollBus bus, std::vector<PollMeter> meters, std::vector<ReadingOutput*> outputs, PollLog& log);
    ~BusWorker();
    BusWorker(const BusWorker&) = delete;
    BusWorker& operator=(const BusWorker&) = delete;

    void start();
    // Asks the worker to stop after the reading in progress.
    void requestStop();
    void join();

private:
    void run(std::stop_token stop);
    // Waits until the time or a stop request; false when stopping.
    bool waitUntil(const std::stop_token& stop, std::chrono::steady_clock::time_point until);

    PollBus bus_;
    std::vector<PollMeter> meters_;
    std::vector<ReadingOutput*> outputs_;
    PollLog& log_;
    std::mutex waitMutex_;  // only for the worker's waits between readings
    std::condition_variable_any wake_;
    std::jthread thread_;
};
