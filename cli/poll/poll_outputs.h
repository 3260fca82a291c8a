#pragma once
// Where the poller's readings and messages go: its log lines on standard
// error, and the outputs every reading is handed to (JSON Lines, MQTT).
// All of them may be called from every bus worker at once.

#include <cstdio>
#include <mutex>
#include <string>

#include "cli/output.h"
#include "cli/poll/poll_reading.h"

// "quorvel-cli poll: " lines on standard error.
class PollLog {
public:
    explicit PollLog(CliOutput& output) : output_(output) {}
    void line(const std::string& utf8);
    CliOutput& output() { return output_; }

private:
    CliOutput& output_;
};

class ReadingOutput {
public:
    virtual ~ReadingOutput() = default;
    virtual void publish(const PollReading& reading) = 0;
};

// One JSON object a line, to a file (appended) or to standard output.
class JsonlOutput : public ReadingOutput {
public:
    JsonlOutput(CliOutput& output, std::string path) : output_(output), path_(std::move(path)) {}
    ~JsonlOutput() override;
    bool open(std::string& error);
    void publish(const PollReading& reading) override;

private:
    CliOutput& output_;
    std::string path_;
    std::FILE* file_ = nullptr;
    std::mutex mutex_;
};
