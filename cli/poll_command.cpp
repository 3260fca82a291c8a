#include "cli/poll_command.h"

#include "cli/bus_options.h"
#include "poll/poll_config.h"
#include "poll/poll_log.h"
#include "poll/poller.h"

namespace {

constexpr const char* pollHelp =
    "usage: quorvel-cli poll CONFIG [--check]\n"
    "Reads the meters of a TOML configuration at their intervals or at times of the local\n"
    "clock (never twice within a meter's min_gap), one worker per bus, all buses at once,\n"
    "and writes every reading as JSON Lines and/or publishes it over MQTT (state,\n"
    "availability, Home Assistant discovery); with [metrics] it serves Prometheus metrics\n"
    "and /healthz. --check only checks the configuration.\n"
    "SIGINT and SIGTERM finish the readings in progress and end with exit code 0; SIGHUP\n"
    "reloads the configuration (a faulty one is refused and the running one stays).\n"
    "Exit code 2: usage error or a faulty configuration (every fault named by file, line\n"
    "and key); 1: an output or the metrics endpoint could not be opened.\n";

}  // namespace

int runPollCommand(const std::vector<std::string>& args, CommandIo& io) {
    std::string path;
    bool check = false;
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            io.out += pollHelp;
            return exitSuccess;
        }
        if (arg == "--check") {
            check = true;
        } else if (arg.rfind("--", 0) == 0 || !path.empty()) {
            io.err += "quorvel-cli poll: unexpected argument '" + escapeControls(arg) + "'\n" + pollHelp;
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
    std::vector<ConfigError> errors;
    if (!loadPollConfig(path, config, errors)) {
        // Every fault of the file, one line each; under systemd each is an
        // error entry of the journal.
        for (const ConfigError& error : errors)
            io.err += std::string(standardErrorIsJournal() ? "<3>" : "") +
                      "quorvel-cli poll: " + escapeControls(error.text()) + "\n";
        return exitUsage;
    }
    if (check) {
        // A warning entry of the journal under systemd (ExecStartPre), else said in words.
        for (const ConfigError& warning : config.warnings)
            io.err += std::string(standardErrorIsJournal() ? "<4>quorvel-cli poll: " : "quorvel-cli poll: warning: ") +
                      escapeControls(warning.text()) + "\n";
        io.out += "quorvel-cli poll: " + escapeControls(path) + ": configuration OK, " + pollSummary(config) + "\n";
        return exitSuccess;
    }
    // From here on the poller writes its own log lines to standard error.
    if (io.flush) io.flush();
    PollLog log;
    return runPoller(config, log) == PollerEnd::stopped ? exitSuccess : exitNoAnswer;
}
