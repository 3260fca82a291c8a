/*
 * Writes log lines to standard error and readings as JSON Lines, flushing after each line so that
 * a reader of the stream or file sees it at once.
 */
#include "cli/poll/poll_outputs.h"

void PollLog::line(const std::string& utf8) {
    output_.err("quorvel-cli poll: " + utf8 + "\n");
    output_.flush();
}

JsonlOutput::~JsonlOutput() {
    if (file_) std::fclose(file_);
}

bool JsonlOutput::open(std::string& error) {
    if (path_ == "-") return true;
    file_ = std::fopen(path_.c_str(), "ab");
    if (!file_) error = "cannot open " + path_ + " for writing";
    return file_ != nullptr;
}

void JsonlOutput::publish(const PollReading& reading) {
    const std::string line = readingJson(reading) + "\n";
    // file_ stays null for the path "-", which open accepts without opening anything.
    if (!file_) {
        output_.out(line);
        output_.flush();
        return;
    }
    // One lock spans the write and the flush, so lines of different workers do not mix.
    std::lock_guard<std::mutex> lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}
