#pragma once
// One bus's worker thread: it keeps the bus's line open (reopening it with
// a growing wait when it fails or is lost), reads the bus's meters one
// after another at their slots and hands every reading to the outputs. A
// stop request is seen between readings: the reading in progress is
// finished and published first.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/poll/poll_config.h"
#include "cli/poll/poll_outputs.h"

// What the workers of one run share: the stop request.
class PollControl {
public:
    void requestStop();
    bool stopping() const { return stop_; }
    // Waits until the time or a stop request; false when stopping.
    bool waitUntil(std::chrono::steady_clock::time_point until);

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stop_{false};
};

class BusWorker {
public:
    BusWorker(PollBus bus, std::vector<PollMeter> meters, std::vector<ReadingOutput*> outputs, PollLog& log,
              PollControl& control);
    ~BusWorker();
    BusWorker(const BusWorker&) = delete;
    BusWorker& operator=(const BusWorker&) = delete;

    void start();
    void join();

private:
    void run();

    PollBus bus_;
    std::vector<PollMeter> meters_;
    std::vector<ReadingOutput*> outputs_;
    PollLog& log_;
    PollControl& control_;
    std::thread thread_;
};
