#pragma once
// The signals that steer a running poller, waited on by its main thread
// (sigwait) instead of being caught by a handler: SIGINT and SIGTERM stop
// it, SIGHUP reloads the configuration. While a SignalWait lives, these
// signals are blocked in the thread that made it and in every thread
// started afterwards, so none of the bus workers or outputs is interrupted
// by them; SIGXFSZ is ignored, so a file-size limit makes a write fail with
// EFBIG (which the writer handles) instead of ending the program. On
// Windows Ctrl+C, Ctrl+Break and closing the console stop the poller.

enum class PollSignal { stop, reload, none };

class SignalWait {
public:
    // Make it in the main thread before any other thread starts.
    SignalWait();
    ~SignalWait();
    SignalWait(const SignalWait&) = delete;
    SignalWait& operator=(const SignalWait&) = delete;

    // Blocks until one of the signals comes.
    PollSignal next();
    // The same for at most timeoutMs; none when no signal came.
    PollSignal next(int timeoutMs);
};
