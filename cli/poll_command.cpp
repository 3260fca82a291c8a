/*
 * Checks the command line and the configuration, then hands over to runPoller, which does the
 * polling. Each step returns with its own exit code as soon as it can decide: argument faults,
 * help, version, the path, the configuration, and last the check. Until the poller starts, all
 * text goes into io, and it is flushed before the poller's log takes over standard error.
 */
#include "cli/poll_command.h"

#include "cli/bus_options.h"
#include "cli/command_words.h"
#include "poll/poll_config.h"
#include "poll/poll_log.h"
#include "poll/poller.h"

namespace {

#ifdef _WIN32
// The Windows build has no MQTT: it writes JSON Lines only.
constexpr const char* pollHelp =
    "usage: quorvel-cli poll CONFIG [--check]\n"
    "Reads the meters of a TOML configuration at their intervals, one worker per bus, all\n"
    "buses at once, and writes every reading as JSON Lines (to the file of [output] jsonl, or\n"
    "standard output). This Windows build has no MQTT: a [mqtt] section is checked, but\n"
    "nothing is published (the readings then go to standard output unless [output] names a\n"
    "file). --check only checks the configuration. Ctrl+C finishes the readings in\n"
    "progress and ends with exit code 0.\n"
    "Exit code 2: usage error or a faulty configuration (every fault named by file, line\n"
    "and key);\n"
    "1: an output could not be opened.\n"
    "--version prints the program's version.\n";
#else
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
    "and key); 1: an output or the metrics endpoint could not be opened.\n"
    "--version prints the program's version.\n";
#endif

}  // namespace

int runPollCommand(const std::vector<std::string>& args, CommandIo& io) {
    bool help = false;
    bool version = false;
    bool check = false;
    CommandWords words;
    words.flag("-h,--help", help);
    words.flag("--version", version);
    words.flag("--check", check);
    std::vector<std::string> paths;
    WordsFault fault;
    // A faulty word is reported before the flags are looked at, so it wins over --help and
    // --version in the same call.
    if (!words.read(args, paths, fault)) {
        // For an unknown option the bare word is enough, as the sentence around it already names
        // the fault; other kinds bring their own text. Control characters are escaped before the
        // word reaches the terminal.
        const std::string word = fault.kind == WordsFault::Kind::UnknownOption ? fault.word : fault.text();
        io.err += "quorvel-cli poll: unexpected argument '" + escapeControls(word) + "'\n" + pollHelp;
        return exitUsage;
    }
    // Help and version come before the path checks, so they work without a configuration file, and
    // help wins when both are given.
    if (help) {
        io.out += pollHelp;
        return exitSuccess;
    }
    if (version) {
        io.out += versionText();
        return exitSuccess;
    }
    // The second path is the one named as unexpected: for "a.toml b.toml" the message shows
    // b.toml.
    if (paths.size() > 1) {
        io.err += "quorvel-cli poll: unexpected argument '" + escapeControls(paths[1]) + "'\n" + pollHelp;
        return exitUsage;
    }
    if (paths.empty()) {
        io.err += std::string("quorvel-cli poll: the configuration file is missing\n") + pollHelp;
        return exitUsage;
    }
    const std::string& path = paths[0];

    PollConfig config;
    std::vector<ConfigError> errors;
    // Unlike a usage error, a faulty configuration gives its list of faults without the help text,
    // though with the same exit code.
    if (!loadPollConfig(path, config, errors)) {
        // Every fault of the file, one line each; under systemd each is an
        // error entry of the journal.
        for (const ConfigError& error : errors)
            io.err += std::string(standardErrorIsJournal() ? "<3>" : "") +
                      "quorvel-cli poll: " + escapeControls(error.text()) + "\n";
        return exitUsage;
    }
    // Warnings go to standard error and leave the exit code at success; the summary goes to
    // standard output, so a script can tell them apart.
    if (check) {
        // A warning entry of the journal under systemd (ExecStartPre), else said in words.
        for (const ConfigError& warning : config.warnings)
            io.err += std::string(standardErrorIsJournal() ? "<4>quorvel-cli poll: " : "quorvel-cli poll: warning: ") +
                      escapeControls(warning.text()) + "\n";
#ifdef _WIN32
        // This section passes the check but has no effect in this build, so the user is told where
        // the readings go instead.
        if (config.mqtt.enabled)
            io.err += "quorvel-cli poll: warning: " + escapeControls(path) +
                      ": [mqtt] is not used: this Windows build has no MQTT and writes JSON Lines only" +
                      (config.jsonl.empty() ? " (to standard output)" : "") + "\n";
#endif
        io.out += "quorvel-cli poll: " + escapeControls(path) + ": configuration OK, " + pollSummary(config) + "\n";
        return exitSuccess;
    }
    // From here on the poller writes its own log lines to standard error.
    if (io.flush) io.flush();
    PollLog log;
    // Any end of the poller other than a requested stop gives the exit code for no answer.
    return runPoller(config, log) == PollerEnd::stopped ? exitSuccess : exitNoAnswer;
}
