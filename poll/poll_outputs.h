#pragma once
// Where the poller's readings go: the outputs every reading is handed to
// (JSON Lines, MQTT). Each output is started, handed every reading (from
// every bus worker at once), offered a reloaded configuration and stopped.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "poll/poll_config.h"
#include "poll/poll_log.h"
#include "poll/poll_reading.h"

// How an output that talks to a server stands, for the metrics.
struct OutputState {
    bool server = false;       // it talks to a server (MQTT)
    bool connected = false;    // ... and is connected to it
    std::int64_t waiting = 0;  // messages waiting for it (the spool)
};

class ReadingOutput {
public:
    virtual ~ReadingOutput() = default;
    // Opens what the output writes to; false and why when it cannot.
    virtual bool start(std::string& error) = 0;
    virtual void publish(const PollReading& reading) = 0;
    // A reloaded configuration: true when the output goes on with it (its
    // own settings are unchanged), false when it must be replaced.
    virtual bool reload(const PollConfig& next) = 0;
    // Finishes what it can and closes; nothing is published afterwards.
    virtual void stop() = 0;
    virtual OutputState state() { return {}; }
};

// One JSON object a line, to a file (appended) or to standard output ("-").
class JsonlOutput : public ReadingOutput {
public:
    explicit JsonlOutput(std::string path) : path_(std::move(path)) {}
    ~JsonlOutput() override;
    bool start(std::string& error) override;
    void publish(const PollReading& reading) override;
    bool reload(const PollConfig& next) override { return next.jsonl == path_; }
    void stop() override;

private:
    std::string path_;
    std::mutex mutex_;           // guards file_: every bus worker writes
    std::FILE* file_ = nullptr;  // standard output for "-"
};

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
