/*
 * Works through one bus's meters on a thread of its own. Times are milliseconds since the loop
 * began, taken from the steady clock, so a change of the system time does not move the slots. Each
 * pass opens the line if an attempt is due, picks the next meter, sleeps when it is too early, and
 * otherwise reads and publishes. With meters to read only the stop request ends the loop, so
 * requestStop has to come before join.
 */
#include "cli/poll/bus_worker.h"

#include "cli/bus_session.h"
#include "cli/poll/meter_reading.h"
#include "cli/poll/schedule.h"
#include "mbus/link/bus_engine.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

void PollControl::requestStop() {
    {
        // The flag is set under the lock although it is atomic: otherwise the notification could
        // fall between a waiter's check and its sleep, and that worker would sleep on until its
        // time.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
}

bool PollControl::waitUntil(Clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers spurious wake-ups and a stop requested before the wait began, which
    // returns at once.
    wake_.wait_until(lock, until, [this] { return stop_.load(); });
    return !stop_;
}

BusWorker::BusWorker(PollBus bus, std::vector<PollMeter> meters, std::vector<ReadingOutput*> outputs, PollLog& log,
                     PollControl& control)
    : bus_(std::move(bus)), meters_(std::move(meters)), outputs_(std::move(outputs)), log_(log), control_(control) {}

BusWorker::~BusWorker() { join(); }

void BusWorker::start() {
    thread_ = std::thread([this] { run(); });
}

void BusWorker::join() {
    if (thread_.joinable()) thread_.join();
}

void BusWorker::run() {
    // Without a meter there is no index into due below.
    if (meters_.empty()) return;
    const std::string target = bus_.tcp.empty() ? bus_.device : bus_.tcp;
    const Clock::time_point start = Clock::now();
    BusEngine engine;
    std::unique_ptr<BusCommand> command = newBusCommand();
    // All slots start at 0, so every meter is due at once and they are read one after another.
    std::vector<std::int64_t> due(meters_.size(), 0);

    PortHandle port;
    ReconnectBackoff backoff;
    std::int64_t nextAttempt = 0;
    std::string lineError = "not opened yet";

    while (!control_.stopping()) {
        std::int64_t now = msSince(start);
        if (!port.isOpen() && now >= nextAttempt) {
            OpenedLine line = openBusLine(bus_);
            if (line.port.isOpen()) {
                // The wait goes back to 1 s only after a reading that kept
                // the line: a gateway that accepts and drops at once is
                // retried ever more slowly.
                port = line.port;
                log_.line("bus " + bus_.name + ": connected to " + target);
            } else {
                const std::int64_t wait = backoff.failed();
                lineError = line.error;
                nextAttempt = msSince(start) + wait;
                log_.line("bus " + bus_.name + ": " + line.error + "; next attempt in " + std::to_string(wait / 1000) +
                          " s");
            }
            // Opening may have taken a while, so the time is read again before it is compared with
            // the slots.
            now = msSince(start);
        }
        const int index = nextDueMeter(due);
        std::int64_t wake = due[static_cast<std::size_t>(index)];
        // With the line closed the sleep ends at the earlier of the two times: a meter due at
        // 60000 and an attempt due at 5000 wake the worker at 5000.
        if (!port.isOpen() && nextAttempt < wake) wake = nextAttempt;
        if (now < wake) {
            control_.waitUntil(start + std::chrono::milliseconds(wake));
            continue;
        }
        if (now < due[static_cast<std::size_t>(index)]) continue;  // a reconnect was due first

        const PollMeter& meter = meters_[static_cast<std::size_t>(index)];
        PollReading reading;
        if (port.isOpen()) {
            bool lost = false;
            reading = readPollMeter(engine, *command, port, bus_, meter, lost);
            // Only a lost line counts against the backoff; an incomplete reading on a line that
            // held still resets it.
            if (!lost) backoff.succeeded();
            if (lost) {
                PortHandle::close(port);
                lineError = reading.error;
                const std::int64_t wait = backoff.failed();
                nextAttempt = msSince(start) + wait;
                log_.line("bus " + bus_.name + ": " + reading.error + "; reconnecting in " +
                          std::to_string(wait / 1000) + " s");
            }
        } else {
            // A meter that falls due while the line is closed still gets a reading, with the last
            // line error as its reason, so the outputs learn of the failure.
            reading.time = utcNowText();
            reading.meter = meter.name;
            reading.bus = bus_.name;
            reading.address = meter.primary != bySecondaryAddress ? std::to_string(meter.primary) : meter.secondary;
            reading.error = "the line is not open: " + lineError;
        }
        if (!reading.complete) log_.line("meter " + meter.name + ": reading failed: " + reading.error);
        for (ReadingOutput* output : outputs_) output->publish(reading);
        due[static_cast<std::size_t>(index)] =
            nextSlot(due[static_cast<std::size_t>(index)], meter.intervalMs, msSince(start));
    }
    PortHandle::close(port);
}
