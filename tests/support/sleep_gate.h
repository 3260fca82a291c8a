#pragma once
// Holds the worker inside the engine's next sleep while the gate is closed,
// so a UI test can look at the windows in the middle of a command. The test
// installs an engine sleep that calls pass() before it advances the bus.

#include <condition_variable>
#include <mutex>

class SleepGate {
public:
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Called by the worker in every sleep; returns at once while open.
    void pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (open_) return;
        ++waiting_;
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    bool workerWaiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_ > 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int waiting_ = 0;
};
