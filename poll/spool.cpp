/*
 * Keeps unsent messages in a text file that grows at its end and is used up from the byte offset
 * head_. append writes a batch and drops the oldest messages over the limit, front copies messages
 * from the head without removing them, and pop moves the head past them and lets compactIfLarge
 * win back the space. The public methods lock mutex_ and the private ones rely on that lock, so a
 * private method must not call a public one. Before open, append fails with EBADF and front
 * returns nothing.
 */
#include "poll/spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// The sent part is cut off once it is this large and more than half the file.
constexpr std::int64_t compactBytes = 1 << 20;
// The longest line read back; a longer one is no message of this spool.
constexpr std::size_t longestLine = 1 << 20;

std::uint64_t fnv1a(const std::string& text, std::size_t length) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(text[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string hex16(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// write may take just part of the bytes, so this goes on from where it stopped and retries after a
// signal. A write that takes nothing is reported as ENOSPC, so a failure leaves a nonzero error
// number.
bool writeAll(int fd, const std::string& bytes, int& errorNumber) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            errorNumber = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string spoolLine(const SpoolMessage& message) {
    std::string line = message.retain ? "R\t" : "N\t";
    line += message.topic;
    line += '\t';
    // Separators in the payload become spaces; a line end would split the message and a tab would
    // shift the checksum field.
    for (char c : message.payload) line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    line += '\t';
    // The length leaves out the tab just added, which matches parseSpoolLine hashing up to tab3.
    line += hex16(fnv1a(line, line.size() - 1));
    line += '\n';
    return line;
}

bool parseSpoolLine(const std::string& line, SpoolMessage& message) {
    if (line.size() < 2 || (line[0] != 'R' && line[0] != 'N') || line[1] != '\t') return false;
    const std::size_t tab2 = line.find('\t', 2);
    if (tab2 == std::string::npos) return false;
    // For "R", tab, "a/b", tab, "1", tab and 16 digits, tab2 is 5 and tab3 is 7, so the topic has
    // three characters and the payload one. Without a third tab the payload runs to the end of the
    // line.
    const std::size_t tab3 = line.find('\t', tab2 + 1);
    std::size_t payloadEnd = line.size();
    if (tab3 != std::string::npos) {
        // The checksum covers everything before its tab.
        if (line.size() - tab3 - 1 != 16 || line.find('\t', tab3 + 1) != std::string::npos) return false;
        if (line.compare(tab3 + 1, 16, hex16(fnv1a(line, tab3))) != 0) return false;
        payloadEnd = tab3;
    }
    if (tab2 == 2) return false;  // no topic
    message.retain = line[0] == 'R';
    message.topic = line.substr(2, tab2 - 2);
    message.payload = line.substr(tab2 + 1, payloadEnd - tab2 - 1);
    return true;
}

Spool::~Spool() {
    if (fd_ >= 0) ::close(fd_);
}

bool Spool::open(const std::string& path, std::int64_t limit, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    path_ = path;
    limit_ = limit;
    head_ = end_ = count_ = dropped_ = skipped_ = badInFile_ = 0;
    // O_APPEND puts each write at the end of the file, while pread takes its own offset, so
    // reading does not disturb writing.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error = "cannot open the spool file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "the spool " + path + " is not a file";
        return false;
    }
    end_ = static_cast<std::int64_t>(status.st_size);
    std::ifstream headFile(path + ".head");
    // A head file that is absent, unreadable or beyond the file's end leaves the head at 0, so the
    // whole file counts as unsent.
    std::int64_t head = 0;
    if (headFile >> head && head >= 0 && head <= end_) head_ = head;
    // Needs head_ and end_ set; the trimming after it needs the count.
    recount();
    while (count_ > limit_) dropOldest();
    saveHead();
    return true;
}

// Counts the whole messages from the head; a torn last line (no line end)
// is cut off so the next message starts on a line of its own.
void Spool::recount() {
    count_ = 0;
    std::int64_t at = head_;
    SpoolMessage message;
    bool whole = false;
    std::int64_t next = 0;
    std::int64_t bad = 0;
    while (readAt(at, message, whole, next)) {
        if (whole)
            ++count_;
        else
            ++bad;
        at = next;
    }
    // Bad lines found by an earlier count are not added again: with 2 known and 3 found now,
    // skipped_ grows by 1.
    if (bad > badInFile_) skipped_ += bad - badInFile_;
    badInFile_ = bad;
    if (at < end_) {
        if (::ftruncate(fd_, static_cast<off_t>(at)) == 0) end_ = at;
        ++skipped_;
    }
}

// A spool cut by someone else (a full disk repaired by truncating, a copy
// put back) holds fewer messages than counted: count what is really there.
void Spool::checkLength() {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) return;
    const auto size = static_cast<std::int64_t>(status.st_size);
    // An unchanged size ends the check here, so the usual call costs one fstat and no recount.
    if (size == end_) return;
    end_ = size;
    // A head past the new end points at nothing, so what is there is taken from its beginning.
    if (head_ > end_) head_ = 0;
    recount();
    saveHead();
}

// Reads in blocks of 4096 bytes and joins a line that spans several of them. When it returns
// false, `whole` and `next` are not set for this call, so callers use them only after true.
bool Spool::readAt(std::int64_t offset, SpoolMessage& message, bool& whole, std::int64_t& next) {
    std::string line;
    char buffer[4096];
    std::int64_t at = offset;
    while (at < end_) {
        const ssize_t n = ::pread(fd_, buffer, sizeof buffer, static_cast<off_t>(at));
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                line.append(buffer, static_cast<std::size_t>(i));
                // A line end at index 10 of the block read from 4096 gives 4107, the first byte of
                // the next line.
                next = at + i + 1;
                // A line that is too long still returns true with `whole` false, so callers can
                // step over it.
                whole = line.size() <= longestLine && parseSpoolLine(line, message);
                return true;
            }
        }
        line.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return false;  // the end, or a last line without its end
}

// The head passed a line that is no message: counted once, when it was
// found by a count or now.
void Spool::passedBadLine() {
    if (badInFile_ > 0)
        --badInFile_;
    else
        ++skipped_;
}

void Spool::dropOldest() {
    SpoolMessage message;
    bool whole = false;
    std::int64_t next = 0;
    while (readAt(head_, message, whole, next)) {
        head_ = next;
        if (!whole) {
            passedBadLine();
            continue;
        }
        --count_;
        ++dropped_;
        return;
    }
    // No whole message was left. The zero ends the callers' loops over count_ > limit_ for a limit
    // of 0 or more.
    count_ = 0;
}

SpoolWrite Spool::append(const std::vector<SpoolMessage>& messages) {
    std::lock_guard<std::mutex> lock(mutex_);
    SpoolWrite result;
    if (fd_ < 0) {
        result.errorNumber = EBADF;
        return result;
    }
    // Comes first because end_ is where the file is cut back to if the write fails.
    checkLength();
    std::string bytes;
    for (const SpoolMessage& message : messages) bytes += spoolLine(message);
    if (!writeAll(fd_, bytes, result.errorNumber) || ::fsync(fd_) != 0) {
        // writeAll has set the number if it failed; a zero means fsync did, and errno must be
        // taken before ftruncate can change it.
        if (result.errorNumber == 0) result.errorNumber = errno;
        // Nothing half written stays behind to tear the next line.
        if (::ftruncate(fd_, static_cast<off_t>(end_)) != 0) checkLength();
        return result;
    }
    result.written = true;
    end_ += static_cast<std::int64_t>(bytes.size());
    count_ += static_cast<std::int64_t>(messages.size());
    // Old messages go after the new ones are on disk: with a limit of 100, 98 kept and 5 added,
    // three are dropped.
    const std::int64_t droppedBefore = dropped_;
    while (count_ > limit_) dropOldest();
    result.dropped = dropped_ - droppedBefore;
    if (result.dropped > 0) saveHead();
    return result;
}

std::vector<SpoolMessage> Spool::front(std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SpoolMessage> messages;
    if (fd_ < 0) return messages;
    checkLength();
    std::int64_t at = head_;
    SpoolMessage message;
    bool whole = false;
    std::int64_t next = 0;
    bool skippedAtHead = false;
    while (messages.size() < count && readAt(at, message, whole, next)) {
        if (whole) {
            messages.push_back(message);
        } else if (messages.empty()) {
            // A bad line at the head is passed over for good.
            head_ = next;
            passedBadLine();
            skippedAtHead = true;
        }
        // A bad line behind a message already collected is just stepped over: the head must stay
        // before messages not yet popped, and pop counts the line when it passes.
        at = next;
    }
    if (skippedAtHead) saveHead();
    return messages;
}

void Spool::pop(std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) return;
    SpoolMessage message;
    bool whole = false;
    std::int64_t next = 0;
    while (count > 0 && readAt(head_, message, whole, next)) {
        head_ = next;
        // Bad lines do not use up `count`, so it means the same messages as the count given to
        // front.
        if (!whole) {
            passedBadLine();
            continue;
        }
        --count_;
        --count;
    }
    if (count_ < 0 || head_ >= end_) count_ = 0;
    saveHead();
    compactIfLarge();
}

std::int64_t Spool::size() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes in a change of the file's length made from outside before the count is reported.
    if (fd_ >= 0) checkLength();
    return count_;
}

std::int64_t Spool::skipped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return skipped_;
}

std::int64_t Spool::dropped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

void Spool::saveHead() {
    // The offset goes to a second file that then replaces the head file by rename, so a reader
    // does not find a half-written number.
    const std::string temp = path_ + ".head.new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << head_ << '\n';
        if (!out) return;  // a full disk: the old head stays, at worst a message comes twice
    }
    std::error_code ec;
    std::filesystem::rename(temp, path_ + ".head", ec);
}

void Spool::compactIfLarge() {
    if (head_ == end_ && head_ > 0) {
        // Everything was sent: the file starts again from nothing.
        if (::ftruncate(fd_, 0) != 0) return;
        head_ = end_ = 0;
        saveHead();
        return;
    }
    // Both conditions keep the copying cheap: the part copied is no larger than the part cut off.
    // With the head at 1.5 MiB, a file of 4 MiB stays as it is and one of 2.5 MiB is rewritten.
    if (head_ < compactBytes || head_ * 2 < end_) return;
    const std::string temp = path_ + ".new";
    {
        std::ifstream in(path_, std::ios::binary);
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!in || !out) return;
        in.seekg(head_);
        out << in.rdbuf();
        out.flush();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return;
        }
    }
    // Opened before the rename, so a failure up to then leaves the old file and its offsets in
    // use.
    const int fresh = ::open(temp.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fresh < 0) return;
    ::fsync(fresh);
    std::error_code ec;
    std::filesystem::rename(temp, path_, ec);
    if (ec) {
        ::close(fresh);
        return;
    }
    ::close(fd_);
    // The old descriptor still refers to the replaced file; appends through it would not reach the
    // file now at path_.
    fd_ = fresh;
    // Offsets move down by the part cut off: a head of 3 and an end of 5 become 0 and 2.
    end_ -= head_;
    head_ = 0;
    saveHead();
}
