#pragma once
// The JSON Lines output: one JSON object a reading, a line each, appended
// to a file or written to standard output ("-").

#include <cstdio>
#include <mutex>
#include <string>

#include "poll/reading_output.h"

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
