#pragma once
// The poller as a daemon: it starts the outputs and a worker per bus for a
// checked configuration and runs until SIGINT or SIGTERM; SIGHUP reloads
// the configuration from its file (a faulty one is refused and the running
// one stays).

#include <string>

#include "poll/poll_config.h"
#include "poll/poll_log.h"

enum class PollerEnd {
    stopped,       // by a signal, after the readings in progress were finished
    outputFailed,  // an output could not be opened
};

// "2 bus(es), 3 meter(s)".
std::string pollSummary(const PollConfig& config);

PollerEnd runPoller(const PollConfig& config, PollLog& log);
