#pragma once
// The on-disk queue of MQTT messages not yet acknowledged by the broker.
// Every message goes through it, so the order on the broker is the order of
// the readings, also across a broker restart or a restart of the poller.
// At most `limit` messages are kept; when it is full the oldest is dropped
// (and counted) to make room for the new one.
//
// The file holds one message a line ("R" or "N" for retained, a tab, the
// topic, a tab, the payload; topics and JSON payloads carry no tab or line
// end); "<file>.head" holds the byte offset of the first message not yet
// sent. The file is rewritten without the sent part once that grows large.
// Thread-safe.

#include <cstdint>
#include <mutex>
#include <string>

struct SpoolMessage {
    std::string topic;
    std::string payload;
    bool retain = true;
};

class Spool {
public:
    Spool() = default;
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Opens (or creates) the spool at path and counts what it still holds.
    bool open(const std::string& path, std::int64_t limit, std::string& error);

    // Appends a message; false when the file cannot be written.
    bool push(const SpoolMessage& message);
    // The oldest message; false when the spool is empty.
    bool front(SpoolMessage& message);
    // Removes the oldest message (after the broker acknowledged it).
    void pop();

    std::int64_t size();
    // Messages dropped because the spool was full, since it was opened.
    std::int64_t dropped();

private:
    bool readLineAt(std::int64_t offset, std::string& line, std::int64_t& next);
    void saveHead();
    void compactIfLarge();

    std::mutex mutex_;
    std::string path_;
    std::int64_t limit_ = 0;
    std::int64_t head_ = 0;   // byte offset of the first unsent message
    std::int64_t end_ = 0;    // file size
    std::int64_t count_ = 0;  // messages from head_ to the end
    std::int64_t dropped_ = 0;
};
