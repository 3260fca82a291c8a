#pragma once
// What the poller tells systemd's service manager (Type=notify): READY=1
// once its outputs and bus workers run, RELOADING=1 and READY=1 around a
// reload, STOPPING=1 when it stops, and WATCHDOG=1 every half of the
// unit's WatchdogSec while every bus worker is alive. Through libsystemd
// (Linux builds); a no-op on Windows and wherever NOTIFY_SOCKET is not set.

#include <cstdint>
#include <string>

class ServiceNotifier {
public:
    ServiceNotifier();

    void ready(const std::string& status);
    void reloading();
    void stopping();
    void watchdog();

    // The watchdog's interval (WatchdogSec) in ms; 0 when there is none.
    std::int64_t watchdogIntervalMs() const { return watchdogMs_; }

private:
    std::int64_t watchdogMs_ = 0;
};
