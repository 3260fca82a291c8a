/*
 * Runs one configuration at a time: its outputs, the metrics endpoint where built in, and a worker
 * for each bus that has meters. The workers hand readings to the outputs and share the ledger with
 * the main thread, which waits for signals and adds the service state about once a second. Workers
 * hold plain pointers to the outputs, so they start after the outputs and are gone before these
 * are changed or stopped. A reload follows that order too and goes back to the previous
 * configuration when the new one cannot start.
 */
#include "poll/poller.h"

#include <chrono>
#include <memory>
#include <vector>

#include "poll/bus_worker.h"
#include "poll/poll_outputs.h"
#include "poll/poll_signals.h"
#include "poll/reading_ledger.h"
#include "poll/service_notify.h"

#ifdef QUORVEL_POLL_METRICS
#include "poll/metrics_server.h"
#endif

namespace {

// The bus workers of one configuration, started together and stopped together.
class BusWorkers {
public:
    BusWorkers(const PollConfig& config, const std::vector<ReadingOutput*>& outputs, PollLog& log,
               ReadingLedger& ledger) {
        for (const PollBus& bus : config.buses) {
            std::vector<PollMeter> meters;
            for (const PollMeter& meter : config.meters)
                if (meter.bus == bus.name) meters.push_back(meter);
            // A bus that no meter names gets no worker, so it is not watched for stalls either.
            if (meters.empty()) continue;
            workers_.push_back(std::make_unique<BusWorker>(bus, std::move(meters), outputs, log, ledger));
        }
        for (auto& worker : workers_) worker->start();
    }
    // Each worker finishes its reading in progress first.
    ~BusWorkers() {
        // All are asked to stop before the first join, so their last readings finish side by side:
        // with 10 s and 90 s left, the wait is about 90 s, not 100 s.
        for (auto& worker : workers_) worker->requestStop();
        for (auto& worker : workers_) worker->join();
    }
    BusWorkers(const BusWorkers&) = delete;
    BusWorkers& operator=(const BusWorkers&) = delete;

    // The first bus whose worker has not looked at its schedule for longer
    // than any reading takes; empty when all are alive.
    std::string stalledBus() const {
        // Steady time, so a change of the wall clock cannot feign a stall; heartbeatMs() has to
        // count on the same clock for the difference to mean anything.
        const std::int64_t now =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        for (const auto& worker : workers_)
            if (now - worker->heartbeatMs() > stalledAfterMs) return worker->busName();
        return "";
    }

private:
    // Longer than the longest reading: ten telegrams at 300 Bd take less than two minutes.
    static constexpr std::int64_t stalledAfterMs = 3 * 60 * 1000;

    std::vector<std::unique_ptr<BusWorker>> workers_;
};

}  // namespace

std::string pollSummary(const PollConfig& config) {
    return std::to_string(config.buses.size()) + " bus(es), " + std::to_string(config.meters.size()) + " meter(s)";
}

namespace {

// What the main thread looks at about once a second: the outputs' and the
// workers' state for the metrics and /healthz, and the watchdog.
void lookAround(const PollOutputs& outputs, const BusWorkers& workers, ReadingLedger& ledger) {
    // Starts from the defaults on each call and replaces the ledger's copy whole, so a bus that
    // goes on again also clears the earlier reason.
    ServiceLedger service;
    const OutputState mqtt = outputs.mqttState();
    service.mqtt = mqtt.server;
    service.mqttConnected = mqtt.connected;
    service.spooled = mqtt.waiting;
    const std::string stalled = workers.stalledBus();
    service.healthy = stalled.empty();
    if (!stalled.empty()) service.unhealthy = "the worker of bus " + stalled + " does not go on";
    ledger.recordService(service);
}

void keepOnlyConfigured(const PollConfig& config, ReadingLedger& ledger) {
    std::vector<std::string> meters, buses;
    for (const PollMeter& meter : config.meters) meters.push_back(meter.name);
    for (const PollBus& bus : config.buses) buses.push_back(bus.name);
    ledger.keepOnly(meters, buses);
}

#ifdef QUORVEL_POLL_METRICS
// Starts the endpoint of a configuration's [metrics], stops one it no longer has.
bool configureMetrics(const PollConfig& config, const PollConfig* previous, std::unique_ptr<MetricsServer>& server,
                      const ReadingLedger& ledger, PollLog& log, std::string& error) {
    // An unchanged endpoint keeps running across a reload. A null `previous`, as at the first
    // start and when going back, rules this out and makes a new server.
    if (server && previous && previous->metrics == config.metrics) return true;
    // The old server goes before the new one starts, because both may be configured for the same
    // port. If the start fails, there is no endpoint at all.
    server.reset();
    if (!config.metrics.enabled) return true;
    auto fresh = std::make_unique<MetricsServer>(ledger);
    if (!fresh->start(config.metrics, error)) return false;
    // An IPv6 address needs brackets in a URL, or its colons would run into the port: "::1"
    // becomes "[::1]".
    const std::string host =
        config.metrics.host.find(':') != std::string::npos ? "[" + config.metrics.host + "]" : config.metrics.host;
    const std::string url = "http://" + host + ":" + std::to_string(fresh->port());
    if (isLoopbackHost(config.metrics.host))
        log.info("metrics: serving " + url + "/metrics and /healthz");
    else
        log.warning("metrics: serving " + url +
                    "/metrics and /healthz beyond this machine (allow_remote); anyone who reaches it sees the meters");
    server = std::move(fresh);
    return true;
}
#endif

}  // namespace

PollerEnd runPoller(const PollConfig& first, PollLog& log) {
    SignalWait signals;  // before any thread starts, so every thread blocks them
    PollConfig config = first;
    log.notice("started with " + config.path + ": " + pollSummary(config));
    for (const ConfigError& warning : config.warnings) log.warning(warning.text());

    ReadingLedger ledger;  // outlives the configurations: min_gap and the counts hold across a reload
    ServiceNotifier notifier;
    PollOutputs outputs(log);
    std::string error;
    if (!outputs.configure(config, error)) {
        log.error(error);
        return PollerEnd::outputFailed;
    }
#ifdef QUORVEL_POLL_METRICS
    std::unique_ptr<MetricsServer> metrics;
    if (!configureMetrics(config, nullptr, metrics, ledger, log, error)) {
        log.error(error);
        return PollerEnd::outputFailed;
    }
#else
    if (config.metrics.enabled) log.warning("metrics are not available in the Windows build; no endpoint is served");
#endif
    // Declared after the ledger and the outputs, so on leaving the function it is destroyed before
    // them while its workers still use both.
    auto workers = std::make_unique<BusWorkers>(config, outputs.list(), log, ledger);
    lookAround(outputs, *workers, ledger);
    notifier.ready("reading " + pollSummary(config));

    // The watchdog hears from the poller every half of its interval, as long as every bus worker goes on.
    const std::int64_t watchdogPeriodMs = notifier.watchdogIntervalMs() / 2;
    // Already due, so the first pass of the loop reports at once. With an interval of 30000 ms the
    // next report follows 15000 ms later; a period of 0 turns the reports off.
    auto nextWatchdog = std::chrono::steady_clock::now();
    std::string reportedStall;  // the stalled bus last logged
    while (true) {
        int waitMs = 1000;
        if (watchdogPeriodMs > 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextWatchdog) {
                // A stalled bus holds back the report but not the schedule: the next check comes
                // half an interval later, and reports resume if the bus has gone on.
                if (workers->stalledBus().empty()) notifier.watchdog();
                nextWatchdog = now + std::chrono::milliseconds(watchdogPeriodMs);
            }
            const auto untilWatchdog =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextWatchdog - now).count();
            // Shortens the wait when the watchdog is due within the second: 400 ms left gives 400.
            // A rest below 1 ms is cut to 0 by the cast and raised to 1, so the loop still pauses.
            if (untilWatchdog < waitMs) waitMs = static_cast<int>(untilWatchdog < 1 ? 1 : untilWatchdog);
        }
        const PollSignal signal = signals.next(waitMs);
        lookAround(outputs, *workers, ledger);
        const std::string stalled = workers->stalledBus();
        // Logged when a stall begins or moves to another bus, not on every pass. A recovery is
        // silent but empties `reportedStall`, so the same bus is logged again if it stalls later.
        if (stalled != reportedStall && !stalled.empty())
            log.error("bus " + stalled + ": its worker has not gone on for 3 minutes" +
                      (watchdogPeriodMs > 0 ? "; systemd's watchdog is no longer told that the poller is alive" : ""));
        reportedStall = stalled;
        if (signal == PollSignal::none) continue;
        if (signal == PollSignal::stop) break;

        notifier.reloading();
        // Loaded into an object of its own while the workers go on, so a faulty file leaves both
        // `config` and the readings untouched.
        PollConfig next;
        std::vector<ConfigError> faults;
        if (!loadPollConfig(config.path, next, faults)) {
            for (const ConfigError& fault : faults)
                log.error("reload refused: " + fault.text() + "; the running configuration stays");
            // The service counts as reloading until it says it is ready again, so a refused reload
            // has to say so too.
            notifier.ready("reading " + pollSummary(config) + "; the last reload was refused");
            continue;
        }
        for (const ConfigError& warning : next.warnings) log.warning(warning.text());
        // Waits for the readings in progress; after this no worker can publish to an output that
        // configure() is about to replace.
        workers.reset();
        bool started = outputs.configure(next, error);
#ifdef QUORVEL_POLL_METRICS
        started = started && configureMetrics(next, &config, metrics, ledger, log, error);
#endif
        if (!started) {
            log.error("reload failed: " + error + "; the previous configuration is started again");
            // The failed attempt may already have replaced or stopped some outputs, so the old
            // configuration goes through the same steps again. The poller ends only if that fails
            // as well.
            bool restored = outputs.configure(config, error);
#ifdef QUORVEL_POLL_METRICS
            restored = restored && configureMetrics(config, nullptr, metrics, ledger, log, error);
#endif
            if (!restored) {
                log.error(error);
                return PollerEnd::outputFailed;
            }
        } else {
            // Not earlier, because configureMetrics() compares the new settings with the old ones
            // in `config`, and the way back needs them.
            config = next;
            log.notice("configuration reloaded: " + pollSummary(config));
        }
        // Done while no worker runs, so an old one cannot bring back the entry of a meter just
        // removed.
        keepOnlyConfigured(config, ledger);
        workers = std::make_unique<BusWorkers>(config, outputs.list(), log, ledger);
        notifier.ready("reading " + pollSummary(config));
    }
    notifier.stopping();
    log.notice("stopping: the readings in progress are finished");
    // The last readings still go to the outputs, which therefore stop after the workers.
    workers.reset();
#ifdef QUORVEL_POLL_METRICS
    metrics.reset();
#endif
    outputs.stop();
    log.notice("stopped");
    return PollerEnd::stopped;
}
