#include "poll/poller.h"

#include <memory>
#include <vector>

#include "poll/bus_worker.h"
#include "poll/poll_outputs.h"
#include "poll/poll_signals.h"

namespace {

// The bus workers of one configuration, started together and stopped together.
class BusWorkers {
public:
    BusWorkers(const PollConfig& config, const std::vector<ReadingOutput*>& outputs, PollLog& log) {
        for (const PollBus& bus : config.buses) {
            std::vector<PollMeter> meters;
            for (const PollMeter& meter : config.meters)
                if (meter.bus == bus.name) meters.push_back(meter);
            if (meters.empty()) continue;
            workers_.push_back(std::make_unique<BusWorker>(bus, std::move(meters), outputs, log));
        }
        for (auto& worker : workers_) worker->start();
    }
    // Each worker finishes its reading in progress first.
    ~BusWorkers() {
        for (auto& worker : workers_) worker->requestStop();
        for (auto& worker : workers_) worker->join();
    }
    BusWorkers(const BusWorkers&) = delete;
    BusWorkers& operator=(const BusWorkers&) = delete;

private:
    std::vector<std::unique_ptr<BusWorker>> workers_;
};

}  // namespace

std::string pollSummary(const PollConfig& config) {
    return std::to_string(config.buses.size()) + " bus(es), " + std::to_string(config.meters.size()) + " meter(s)";
}

PollerEnd runPoller(const PollConfig& first, PollLog& log) {
    SignalWait signals;  // before any thread starts, so every thread blocks them
    PollConfig config = first;
    log.notice("started with " + config.path + ": " + pollSummary(config));
    for (const ConfigError& warning : config.warnings) log.warning(warning.text());

    PollOutputs outputs(log);
    std::string error;
    if (!outputs.configure(config, error)) {
        log.error(error);
        return PollerEnd::outputFailed;
    }
    auto workers = std::make_unique<BusWorkers>(config, outputs.list(), log);
    while (signals.next() == PollSignal::reload) {
        PollConfig next;
        ConfigError fault;
        if (!loadPollConfig(config.path, next, fault)) {
            log.error("reload refused: " + fault.text() + "; the running configuration stays");
            continue;
        }
        for (const ConfigError& warning : next.warnings) log.warning(warning.text());
        workers.reset();
        if (!outputs.configure(next, error)) {
            log.error("reload failed: " + error + "; the previous configuration is started again");
            if (!outputs.configure(config, error)) {
                log.error(error);
                return PollerEnd::outputFailed;
            }
        } else {
            config = next;
            log.notice("configuration reloaded: " + pollSummary(config));
        }
        workers = std::make_unique<BusWorkers>(config, outputs.list(), log);
    }
    log.notice("stopping: the readings in progress are finished");
    workers.reset();
    outputs.stop();
    log.notice("stopped");
    return PollerEnd::stopped;
}
