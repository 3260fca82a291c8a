#include "poll/bus_worker.h"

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

BusWorker::BusWorker(PollBus bus, std::vector<PollMeter> meters, std::vector<ReadingOutput*> outputs, PollLog& log)
    : bus_(std::move(bus)), meters_(std::move(meters)), outputs_(std::move(outputs)), log_(log) {}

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

void BusWorker::run(std::stop_token stop) {
    if (meters_.empty()) return;
    const std::string target = bus_.tcp.empty() ? bus_.device : bus_.tcp;
    const Clock::time_point start = Clock::now();
    BusEngine engine;
    auto command = std::make_unique<BusCommand>();  // too large for the stack
    resetBusCommand(*command);
    std::vector<std::int64_t> due(meters_.size(), 0);

    PortHandle port;
    ReconnectBackoff backoff;
    std::int64_t nextAttempt = 0;
    std::string lineError = "not opened yet";

    while (!stop.stop_requested()) {
        std::int64_t now = msSince(start);
        if (!port.isOpen() && now >= nextAttempt) {
            OpenedLine line = openBusLine(bus_);
            if (line.port.isOpen()) {
                // The wait goes back to 1 s only after a reading that kept
                // the line: a gateway that accepts and drops at once is
                // retried ever more slowly.
                port = line.port;
                log_.info("bus " + bus_.name + ": connected to " + target);
            } else {
                const std::int64_t wait = backoff.failed();
                lineError = line.error;
                nextAttempt = msSince(start) + wait;
                log_.error("bus " + bus_.name + ": " + line.error + "; next attempt in " + std::to_string(wait / 1000) +
                           " s");
            }
            now = msSince(start);
        }
        const int index = nextDueMeter(due);
        std::int64_t wake = due[static_cast<std::size_t>(index)];
        if (!port.isOpen() && nextAttempt < wake) wake = nextAttempt;
        if (now < wake) {
            waitUntil(stop, start + std::chrono::milliseconds(wake));
            continue;
        }
        if (now < due[static_cast<std::size_t>(index)]) continue;  // a reconnect was due first

        const PollMeter& meter = meters_[static_cast<std::size_t>(index)];
        PollReading reading;
        if (port.isOpen()) {
            bool lost = false;
            reading = readPollMeter(engine, *command, port, bus_, meter, lost);
            if (!lost) backoff.succeeded();
            if (lost) {
                PortHandle::close(port);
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
        due[static_cast<std::size_t>(index)] =
            nextSlot(due[static_cast<std::size_t>(index)], meter.intervalMs, msSince(start));
    }
    PortHandle::close(port);
}
