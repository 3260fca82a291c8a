/*
 * Appends each reading as one line of JSON to a file or to standard output. start opens the
 * stream, publish writes to it until stop, and the mutex keeps the lines of several workers from
 * mixing.
 */
#include "poll/jsonl_output.h"

#include <cerrno>
#include <cstring>

JsonlOutput::~JsonlOutput() { stop(); }

bool JsonlOutput::start(std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_ == "-") {
        file_ = stdout;
        return true;
    }
    errno = 0;
    file_ = std::fopen(path_.c_str(), "ab");
    if (!file_) error = "cannot open " + path_ + " for writing: " + std::strerror(errno);
    return file_ != nullptr;
}

void JsonlOutput::publish(const PollReading& reading) {
    // Built before the lock is taken, so other workers wait only for the write.
    const std::string line = pollReadingJson(reading) + "\n";
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

void JsonlOutput::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ && file_ != stdout) std::fclose(file_);
    // A later publish then does nothing, and the destructor may call stop a second time.
    file_ = nullptr;
}
