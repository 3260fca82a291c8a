#pragma once
// Where the poller's readings go: the set of outputs a configuration asks
// for (JSON Lines, MQTT), each behind the interface of reading_output.h.

#include <memory>
#include <string>
#include <vector>

#include "poll/poll_config.h"
#include "poll/poll_log.h"
#include "poll/reading_output.h"

// The outputs of a configuration. Owned by the poller's main thread; the
// bus workers only call publish() on the outputs of list().
class PollOutputs {
public:
    explicit PollOutputs(PollLog& log) : log_(log) {}
    ~PollOutputs() { stop(); }

    // Starts the outputs the configuration asks for. Those that are already
    // running and accept the configuration go on; the others are stopped
    // and replaced. False and why when an output cannot be started.
    bool configure(const PollConfig& config, std::string& error);
    void stop();
    std::vector<ReadingOutput*> list() const;
    // The MQTT output's state; server false when there is none.
    OutputState mqttState() const;

private:
    bool place(std::unique_ptr<ReadingOutput>& slot, std::unique_ptr<ReadingOutput> fresh, const PollConfig& config,
               std::string& error);

    PollLog& log_;
    std::unique_ptr<ReadingOutput> jsonl_;
    std::unique_ptr<ReadingOutput> mqtt_;
};
