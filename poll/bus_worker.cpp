#include "poll/bus_worker.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "mbus/link/bus_command.h"
#include "mbus/link/bus_engine.h"
#include "poll/meter_reading.h"
#include "poll/schedule.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

BusWorker::BusWorker(PollBus bus, std::vector<PollMeter> meters, std::vector<ReadingOutput*> outputs, PollLog& log,
                     ReadingLedger& ledger)
    : bus_(std::move(bus)),
      meters_(std::move(meters)),
      outputs_(std::move(outputs)),
      log_(log),
      ledger_(ledger),
      heartbeat_(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count()) {}

BusWorker::~BusWorker() {
    requestStop();
    join();
}

void BusWorker::start() {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void BusWorker::requestStop() { thread_.request_stop(); }

void BusWorker::join() {
    if (thread_.joinable()) thread_.join();
}

bool BusWorker::waitUntil(const std::stop_token& stop, Clock::time_point until) {
    std::unique_lock<std::mutex> lock(waitMutex_);
    wake_.wait_until(lock, stop, until, [] { return false; });
    return !stop.stop_requested();
}

namespace {

std::int64_t wallNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The longest wait between two looks at the clocks: a wall clock that was
// set, a stop request and the watchdog's heartbeat are seen within it.
constexpr std::int64_t longestWaitMs = 10000;

std::string seconds(std::int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

}  // namespace

std::int64_t BusWorker::heartbeatMs() const { return heartbeat_.load(); }

void BusWorker::run(std::stop_token stop) {
    if (meters_.empty()) return;
    const std::string target = bus_.tcp.empty() ? bus_.device : bus_.tcp;
    const Clock::time_point start = Clock::now();
    // The engine's debug protocol (every frame and decision) is not the
    // poller's log: a line a byte would flood the journal. Its own sink
    // drops it here, so the workers neither format it twice nor queue on the
    // process-wide sink's lock, and the Windows build sends nothing to
    // OutputDebugString. What went wrong is in the reading's error.
    BusEngine engine;
    engine.setDebugSink([](const char*) {});
    // Too large for the stack; not zeroed as a whole (the reset empties it),
    // so the store's rows no reading fills take no memory.
    auto command = std::make_unique_for_overwrite<BusCommand>();
    resetBusCommand(*command);

    // Each meter's schedule; one read before this worker (a reload) counts for its min_gap.
    std::vector<MeterSchedule> schedules;
    std::int64_t shortestInterval = 0;
    const std::string* shortestMeter = nullptr;
    for (const PollMeter& meter : meters_) {
        ledger_.recordMeter(meter.name, bus_.name);
        schedules.emplace_back(meter.intervalMs, meter.atMinutes, meter.minGapMs);
        const std::int64_t last = ledger_.lastStartMs(meter.name);
        const std::int64_t nowWall = wallNowMs();
        std::optional<std::int64_t> lastSteady;
        if (last >= 0) lastSteady = -(nowWall - last);
        schedules.back().begin(0, nowWall, lastSteady);
        if (meter.intervalMs > 0 && (shortestInterval == 0 || meter.intervalMs < shortestInterval)) {
            shortestInterval = meter.intervalMs;
            shortestMeter = &meter.name;
        }
    }
    // The bus time of one round: each meter's last reading, once all were read.
    std::vector<std::int64_t> lastDuration(meters_.size(), -1);
    std::vector<std::int64_t> due(meters_.size(), 0);  // each meter's due time, taken anew before each wait
    bool roundTooLongLogged = false;

    PortHandle port;
    ReconnectBackoff backoff;
    std::int64_t nextAttempt = 0;
    std::string lineError = "not opened yet";

    while (!stop.stop_requested()) {
        heartbeat_.store(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
        std::int64_t now = msSince(start);
        if (!port.isOpen() && now >= nextAttempt) {
            OpenedLine line = openBusLine(bus_);
            if (line.port.isOpen()) {
                // The wait goes back to 1 s only after a reading that kept
                // the line: a gateway that accepts and drops at once is
                // retried ever more slowly.
                port = line.port;
                ledger_.recordLine(bus_.name, true);
                log_.info("bus " + bus_.name + ": connected to " + target);
            } else {
                const std::int64_t wait = backoff.failed();
                lineError = line.error;
                nextAttempt = msSince(start) + wait;
                ledger_.recordLine(bus_.name, false);
                log_.error("bus " + bus_.name + ": " + line.error + "; next attempt in " + std::to_string(wait / 1000) +
                           " s");
            }
            now = msSince(start);
        }
        const std::int64_t nowWall = wallNowMs();
        for (std::size_t i = 0; i < schedules.size(); ++i) {
            schedules[i].observeClocks(now, nowWall);
            due[i] = schedules[i].dueSteady(now, nowWall);
        }
        const int index = nextDueMeter(due);
        std::int64_t wake = due[static_cast<std::size_t>(index)];
        if (!port.isOpen() && nextAttempt < wake) wake = nextAttempt;
        if (now < wake) {
            waitUntil(stop, start + std::chrono::milliseconds(std::min(wake, now + longestWaitMs)));
            continue;
        }
        if (now < due[static_cast<std::size_t>(index)]) continue;  // a reconnect was due first

        const PollMeter& meter = meters_[static_cast<std::size_t>(index)];
        const std::int64_t readingStart = msSince(start);
        const std::int64_t readingStartWall = wallNowMs();
        PollReading reading;
        if (port.isOpen()) {
            bool lost = false;
            reading = readPollMeter(engine, *command, port, bus_, meter, lost);
            if (!lost) backoff.succeeded();
            if (lost) {
                PortHandle::close(port);
                ledger_.recordLine(bus_.name, false);
                lineError = reading.error;
                const std::int64_t wait = backoff.failed();
                nextAttempt = msSince(start) + wait;
                log_.error("bus " + bus_.name + ": " + reading.error + "; reconnecting in " +
                           std::to_string(wait / 1000) + " s");
            }
        } else {
            reading.time = utcNowText();
            reading.meter = meter.name;
            reading.bus = bus_.name;
            reading.address = meter.primary != bySecondaryAddress ? std::to_string(meter.primary) : meter.secondary;
            reading.error = "the line is not open: " + lineError;
        }
        if (!reading.complete) log_.error("meter " + meter.name + ": reading failed: " + reading.error);
        for (ReadingOutput* output : outputs_) output->publish(reading);
        ledger_.recordReading(meter.name, bus_.name, readingStartWall, reading.durationMs, reading.complete);
        schedules[static_cast<std::size_t>(index)].read(readingStart, msSince(start), wallNowMs());

        // A round: every meter of the bus read once. Meters read at clock
        // times count once they were read; the round is there as soon as
        // every interval meter was read.
        lastDuration[static_cast<std::size_t>(index)] = reading.durationMs;
        bool roundKnown = true;
        std::int64_t round = 0;
        for (std::size_t i = 0; i < meters_.size(); ++i) {
            if (lastDuration[i] >= 0)
                round += lastDuration[i];
            else if (!schedules[i].byClock() || shortestMeter == nullptr)
                roundKnown = false;
        }
        if (roundKnown) {
            ledger_.recordRound(bus_.name, static_cast<int>(meters_.size()), round);
            if (shortestMeter && round > shortestInterval && !roundTooLongLogged) {
                roundTooLongLogged = true;
                log_.warning("bus " + bus_.name + ": one round of its " + std::to_string(meters_.size()) +
                             " meters takes " + seconds(round) + " on the line, longer than the shortest interval (" +
                             seconds(shortestInterval) + ", meter " + *shortestMeter +
                             "): its readings come later than their interval");
            }
        }
    }
    PortHandle::close(port);
}
