#include "poll/poll_signals.h"

#ifdef _WIN32

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// The console's control handler runs on a thread of its own, so it may
// take a lock and wake the waiting main thread.
std::mutex stopMutex;
std::condition_variable stopWake;
bool stopAsked = false;  // guarded by stopMutex

BOOL WINAPI onConsoleControl(DWORD) {
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        stopAsked = true;
    }
    stopWake.notify_all();
    return TRUE;
}

}  // namespace

SignalWait::SignalWait() {
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        stopAsked = false;
    }
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

SignalWait::~SignalWait() { SetConsoleCtrlHandler(onConsoleControl, FALSE); }

PollSignal SignalWait::next() {
    std::unique_lock<std::mutex> lock(stopMutex);
    stopWake.wait(lock, [] { return stopAsked; });
    return PollSignal::stop;
}

PollSignal SignalWait::next(int timeoutMs) {
    std::unique_lock<std::mutex> lock(stopMutex);
    return stopWake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return stopAsked; }) ? PollSignal::stop
                                                                                                   : PollSignal::none;
}

#else

#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace {

sigset_t steeringSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

SignalWait::SignalWait() {
    const sigset_t set = steeringSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

// The signals stay blocked: one more SIGTERM while the poller shuts down
// must not end it by the default action.
SignalWait::~SignalWait() = default;

PollSignal SignalWait::next(int timeoutMs) {
    const sigset_t set = steeringSignals();
    timespec timeout{};
    timeout.tv_sec = timeoutMs / 1000;
    timeout.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
    const int number = sigtimedwait(&set, nullptr, &timeout);
    if (number < 0) return PollSignal::none;  // the time is up (or an other signal's handler ran)
    return number == SIGHUP ? PollSignal::reload : PollSignal::stop;
}

PollSignal SignalWait::next() {
    const sigset_t set = steeringSignals();
    while (true) {
        int number = 0;
        if (sigwait(&set, &number) != 0) continue;
        if (number == SIGHUP) return PollSignal::reload;
        return PollSignal::stop;
    }
}

#endif
