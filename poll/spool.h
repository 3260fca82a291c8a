#pragma once
// The on-disk queue of MQTT messages that the broker has not acknowledged
// while the link to it is down (or cannot keep up). While the broker is
// connected and acknowledging, messages go straight to it and the spool
// stays empty; what is written goes in batches, each made durable with
// fsync, so an SD card in a cabinet is not worn by every reading.
// At most `limit` messages are kept; when it is full the oldest are
// dropped (and counted) to make room for the new ones.
//
// The file holds one message a line: "R" or "N" for retained, a tab, the
// topic, a tab, the payload, a tab and the FNV-1a checksum of the three in
// 16 hex digits (topics and JSON payloads carry no tab or line end; lines
// of the earlier form without the checksum are still read). A line that is
// not a whole message (torn by a crash, cut, damaged) is skipped and
// counted, never sent. POSIX only, as the MQTT output. "<file>.head" holds the byte offset of the first
// message not yet sent. The file is rewritten without the sent part once
// that grows large. Thread-safe.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct SpoolMessage {
    std::string topic;
    std::string payload;
    bool retain = true;

    bool operator==(const SpoolMessage&) const = default;
};

// What appending a batch did.
struct SpoolWrite {
    bool written = false;      // false: the file could not be written (nothing of the batch is in it)
    int errorNumber = 0;       // errno of the failed write (ENOSPC, EFBIG, EIO ...)
    std::int64_t dropped = 0;  // old messages dropped to keep the limit
};

class Spool {
public:
    Spool() = default;
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Opens (or creates) the spool at path and counts the whole messages it
    // still holds; a torn last line is cut off.
    bool open(const std::string& path, std::int64_t limit, std::string& error);

    // Appends the messages in order and syncs them to the disk. On a failed
    // write the file is cut back to where it was.
    SpoolWrite append(const std::vector<SpoolMessage>& messages);
    // Up to `count` of the oldest messages (lines that are no whole message
    // are skipped on the way and counted).
    std::vector<SpoolMessage> front(std::size_t count);
    // Removes the `count` oldest messages (after the broker acknowledged them).
    void pop(std::size_t count);

    std::int64_t size();
    // Lines skipped since the spool was opened because they were no whole message.
    std::int64_t skipped();
    // Messages dropped because the spool was full, since it was opened.
    std::int64_t dropped();

private:
    // Reads the whole message at offset; false at the end. `next` is the
    // offset after its line; `whole` false for a line that is no message.
    bool readAt(std::int64_t offset, SpoolMessage& message, bool& whole, std::int64_t& next);
    void recount();
    void checkLength();
    void dropOldest();
    void passedBadLine();
    void saveHead();
    void compactIfLarge();

    std::mutex mutex_;
    std::string path_;
    int fd_ = -1;  // the spool file, read with pread, written by appending
    std::int64_t limit_ = 0;
    std::int64_t head_ = 0;   // byte offset of the first unsent message
    std::int64_t end_ = 0;    // file size as written by this spool
    std::int64_t count_ = 0;  // whole messages from head_ to the end
    std::int64_t dropped_ = 0;
    std::int64_t skipped_ = 0;
    std::int64_t badInFile_ = 0;  // bad lines between head and end already counted in skipped_
};

// One spool line (with its line end) of a message, and the message of a
// line (without its end); false for a line that is no whole message.
std::string spoolLine(const SpoolMessage& message);
bool parseSpoolLine(const std::string& line, SpoolMessage& message);
