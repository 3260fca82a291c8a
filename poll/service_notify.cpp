/*
 * Reports the service's state to systemd through sd_notify when QUORVEL_POLL_SYSTEMD is defined;
 * otherwise the same methods have empty bodies, so callers need no conditions of their own.
 */
#include "poll/service_notify.h"

#ifdef QUORVEL_POLL_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

#ifdef QUORVEL_POLL_SYSTEMD

namespace {

// Status lines are one line of text: a line end would start a new assignment.
std::string oneLine(const std::string& text) {
    std::string out;
    for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

}  // namespace

ServiceNotifier::ServiceNotifier() {
    std::uint64_t usec = 0;
    // systemd gives microseconds, so 30000000 becomes 30000. A result of 0 or below leaves the
    // interval at 0.
    if (sd_watchdog_enabled(0, &usec) > 0) watchdogMs_ = static_cast<std::int64_t>(usec / 1000);
}

// The 0 keeps NOTIFY_SOCKET in the environment, so later notifications still find it.
void ServiceNotifier::ready(const std::string& status) { sd_notify(0, ("READY=1\nSTATUS=" + oneLine(status)).c_str()); }

void ServiceNotifier::reloading() { sd_notify(0, "RELOADING=1"); }

void ServiceNotifier::stopping() { sd_notify(0, "STOPPING=1"); }

void ServiceNotifier::watchdog() { sd_notify(0, "WATCHDOG=1"); }

#else

ServiceNotifier::ServiceNotifier() = default;
void ServiceNotifier::ready(const std::string&) {}
void ServiceNotifier::reloading() {}
void ServiceNotifier::stopping() {}
void ServiceNotifier::watchdog() {}

#endif
