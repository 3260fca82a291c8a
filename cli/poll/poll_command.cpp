/*
 * Runs the poller in the foreground: the main thread loads the configuration, starts a PollRun and
 * then only watches two signal flags. A PollRun owns the outputs and one worker per bus that has
 * meters, and the workers publish to the outputs through plain pointers. A reload stops the old
 * run completely before the next one starts, and an MQTT output with unchanged settings passes
 * from one to the other through kept. If the new run cannot start, one with the previous
 * configuration takes its place.
 */
#include "cli/poll/poll_command.h"

#include <csignal>
#include <chrono>
#include <memory>
#include <thread>

#include "cli/bus_options.h"
#include "cli/poll/bus_worker.h"
#include "cli/poll/poll_config.h"
#include "cli/poll/poll_outputs.h"
#include "export/utf8_text.h"

#ifdef QUORVEL_POLL_MQTT
#include "cli/poll/mqtt_output.h"
#endif

namespace {

constexpr const char* pollHelp =
    "usage: quorvel-cli poll CONFIG [--check]\n"
    "Reads the meters of a TOML configuration at their intervals, one worker per bus, all\n"
    "buses at once, and writes every reading as JSON Lines and/or publishes it over MQTT\n"
    "(state, availability, Home Assistant discovery). --check only checks the configuration.\n"
    "SIGINT and SIGTERM finish the readings in progress and end with exit code 0; SIGHUP\n"
    "reloads the configuration (a faulty one is refused and the running one stays).\n"
    "Exit code 2: usage error or a faulty configuration (named by file, line and key);\n"
    "1: an output could not be opened.\n";

// The handlers only set these flags, since little else is allowed inside a signal handler; the
// loop in runPollCommand acts on them.
volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t reloadSignal = 0;

extern "C" void onStopSignal(int) { stopSignal = 1; }
#ifndef _WIN32
extern "C" void onReloadSignal(int) { reloadSignal = 1; }
#endif

// The flags are cleared before the handlers are installed, so a signal that arrives right
// afterwards is not wiped out.
void installSignals() {
    stopSignal = 0;
    reloadSignal = 0;
#ifdef _WIN32
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGBREAK, onStopSignal);
#else
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    struct sigaction reload {};
    reload.sa_handler = onReloadSignal;
    sigemptyset(&reload.sa_mask);
    sigaction(SIGHUP, &reload, nullptr);
#endif
}

// The workers and outputs of one configuration.
class PollRun {
public:
    PollRun(const PollConfig& config, PollLog& log) : config_(config), log_(log) {}

    // Opens the outputs (the MQTT output is handed over from the previous
    // run when its settings did not change) and starts a worker per bus.
    bool start(std::string& error, std::unique_ptr<ReadingOutput>& keptMqtt) {
        // A copy, because the build without MQTT may replace an empty path by "-", which
        // JsonlOutput takes as standard output.
        std::string jsonl = config_.jsonl;
#ifdef QUORVEL_POLL_MQTT
        if (config_.mqtt.enabled) {
            if (keptMqtt) {
                // The handed-over output stays as it is and is only told the new meter names,
                // since the meters may differ although the MQTT settings do not.
                mqtt_ = std::move(keptMqtt);
                std::vector<std::string> meters;
                for (const PollMeter& meter : config_.meters) meters.push_back(meter.name);
                static_cast<MqttOutput*>(mqtt_.get())->reloaded(meters);
            } else {
                auto mqtt = std::make_unique<MqttOutput>(config_.mqtt, log_);
                if (!mqtt->start(error)) return false;
                mqtt_ = std::move(mqtt);
            }
        }
#else
        if (config_.mqtt.enabled) {
            log_.line("MQTT is not available in the Windows build; poll writes JSON Lines only");
            if (jsonl.empty()) jsonl = "-";
        }
#endif
        // Does nothing after a handover, which left the pointer empty; otherwise it destroys an
        // output this configuration does not use.
        keptMqtt.reset();
        if (!jsonl.empty()) {
            jsonl_ = std::make_unique<JsonlOutput>(log_.output(), jsonl);
            if (!jsonl_->open(error)) return false;
        }
        std::vector<ReadingOutput*> outputs;
        if (jsonl_) outputs.push_back(jsonl_.get());
        if (mqtt_) outputs.push_back(mqtt_.get());
        for (const PollBus& bus : config_.buses) {
            std::vector<PollMeter> meters;
            for (const PollMeter& meter : config_.meters)
                if (meter.bus == bus.name) meters.push_back(meter);
            // A bus that no meter names gets no worker, so its line is never opened.
            if (meters.empty()) continue;
            workers_.push_back(std::make_unique<BusWorker>(bus, std::move(meters), outputs, log_, control_));
        }
        for (auto& worker : workers_) worker->start();
        return true;
    }

    // Stops the workers (each finishes its reading); hands the MQTT output
    // back when the next configuration keeps its settings, else stops it.
    std::unique_ptr<ReadingOutput> stop(const PollConfig* next) {
        // All workers are told to stop before the first join, so they finish side by side and the
        // wait is about as long as the slowest reading, not the sum. The flag is never cleared
        // again: a stopped PollRun cannot be restarted, and a reload builds a new one.
        control_.requestStop();
        for (auto& worker : workers_) worker->join();
        // The workers go before the outputs, because they hold plain pointers to them.
        workers_.clear();
        jsonl_.reset();
        if (next && mqtt_ && next->mqtt == config_.mqtt) return std::move(mqtt_);
#ifdef QUORVEL_POLL_MQTT
        // The cast holds because start puts nothing but an MqttOutput into mqtt_.
        if (mqtt_) static_cast<MqttOutput*>(mqtt_.get())->stop();
#endif
        mqtt_.reset();
        return nullptr;
    }

private:
    PollConfig config_;
    PollLog& log_;
    PollControl control_;
    std::unique_ptr<JsonlOutput> jsonl_;
    std::unique_ptr<ReadingOutput> mqtt_;
    // Declared last and so destroyed first: a worker's destructor joins its thread, which uses
    // control_, log_ and the outputs above.
    std::vector<std::unique_ptr<BusWorker>> workers_;
};

std::string summary(const PollConfig& config) {
    return std::to_string(config.buses.size()) + " bus(es), " + std::to_string(config.meters.size()) + " meter(s)";
}

}  // namespace

int runPollCommand(const std::vector<std::string>& args, CommandIo& io) {
    std::string path;
    bool check = false;
    for (const std::string& arg : args) {
        // Arguments are judged from left to right, so help is printed only if no faulty argument
        // stands before it.
        if (arg == "--help" || arg == "-h") {
            io.out += pollHelp;
            return exitSuccess;
        }
        if (arg == "--check") {
            check = true;
        } else if (arg.rfind("--", 0) == 0 || !path.empty()) {
            io.err += "quorvel-cli poll: unexpected argument '" + arg + "'\n" + pollHelp;
            return exitUsage;
        } else {
            path = arg;
        }
    }
    if (path.empty()) {
        io.err += std::string("quorvel-cli poll: the configuration file is missing\n") + pollHelp;
        return exitUsage;
    }

    PollConfig config;
    ConfigError error;
    if (!loadPollConfig(path, config, error)) {
        io.err += "quorvel-cli poll: " + error.text() + "\n";
        return exitUsage;
    }
    // The check ends here, before signals are installed or an output is opened.
    if (check) {
        io.out += "quorvel-cli poll: " + path + ": configuration OK, " + summary(config) + "\n";
        return exitSuccess;
    }

    CliOutput output(io);
    PollLog log(output);
    installSignals();

    log.line("started with " + path + ": " + summary(config));
    auto run = std::make_unique<PollRun>(config, log);
    std::unique_ptr<ReadingOutput> kept;
    std::string startError;
    if (!run->start(startError, kept)) {
        // A failed start may already have brought up MQTT before the JSON Lines file could not be
        // opened, so the run is stopped properly here too.
        run->stop(nullptr);
        log.line(startError);
        return exitNoAnswer;
    }
    while (!stopSignal) {
        // The flags are looked at ten times a second, so a signal is acted on after about 100 ms
        // at the latest, plus the readings in progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!reloadSignal) continue;
        // Cleared before the file is loaded: a SIGHUP that arrives during the load sets it again
        // and leads to another reload, so the newest file is not missed.
        reloadSignal = 0;
        PollConfig next;
        if (!loadPollConfig(path, next, error)) {
            log.line("reload refused: " + error.text() + "; the running configuration stays");
            continue;
        }
        // The old run ends first, so that two runs do not hold the same bus line or output at
        // once. The new configuration has already loaded without a fault by then.
        kept = run->stop(&next);
        run = std::make_unique<PollRun>(next, log);
        if (!run->start(startError, kept)) {
            log.line("reload failed: " + startError + "; the previous configuration is started again");
            run->stop(nullptr);
            // kept is empty by now, taken over or destroyed by the failed run, so the previous
            // configuration opens a new MQTT connection if it uses one.
            run = std::make_unique<PollRun>(config, log);
            if (!run->start(startError, kept)) {
                log.line(startError);
                run->stop(nullptr);
                return exitNoAnswer;
            }
            continue;
        }
        // Replaced only after a successful start, so config is the one to fall back on at the next
        // reload.
        config = next;
        log.line("configuration reloaded: " + summary(config));
    }
    log.line("stopping: the readings in progress are finished");
    run->stop(nullptr);
    log.line("stopped");
    return exitSuccess;
}
