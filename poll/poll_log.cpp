/*
 * Turns each log message into one finished line and hands it to a sink or to standard error. The
 * journal flag, given to the constructor or detected once by it, decides the shape of the line: a
 * priority in angle brackets for the journal, or a UTC time and a priority word otherwise. Text is
 * escaped before the closing newline is added, so a message cannot break into several lines.
 */
#include "poll/poll_log.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "poll/poll_reading.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The plain form's word for a priority ("" where the line needs none).
constexpr const char* priorityWord(LogPriority priority) {
    switch (priority) {
        case LogPriority::error:
            return "error: ";
        case LogPriority::warning:
            return "warning: ";
        default:
            return "";
    }
}

void appendHex(std::string& out, const char* lead, unsigned value) {
    static constexpr char digits[] = "0123456789abcdef";
    out += lead;
    out += digits[(value >> 4) & 0xF];
    out += digits[value & 0xF];
}

void writeStandardError(const std::string& line) {
#ifdef _WIN32
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
#else
    // One write per line, so lines of several threads never interleave.
    std::size_t done = 0;
    // A write may take only part of the line, so the loop goes on from the first unwritten byte.
    while (done < line.size()) {
        const ssize_t n = ::write(2, line.data() + done, line.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
#endif
}

}  // namespace

std::string escapeControls(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x20 || byte == 0x7F) {
            // A newline inside a message comes out as the four characters \x0a.
            appendHex(out, "\\x", byte);
        } else if (byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            appendHex(out, "\\u00", static_cast<unsigned char>(utf8[i + 1]));
            ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string formatLogLine(LogPriority priority, std::string_view utf8, bool journal, std::string_view utcTime) {
    std::string line;
    if (journal) {
        line += '<';
        // Yields a single digit, so the enum's values must stay within 0 to 9.
        line += static_cast<char>('0' + static_cast<int>(priority));
        line += '>';
    } else {
        line += utcTime;
        line += ' ';
    }
    line += "quorvel-cli poll: ";
    if (!journal) line += priorityWord(priority);
    line += escapeControls(utf8);
    line += '\n';
    return line;
}

bool standardErrorIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream) return false;
    struct stat status {};
    if (::fstat(2, &status) != 0) return false;
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    // The variable is inherited by child processes, so its presence alone proves nothing; standard
    // error must still be the very stream it names.
    return device == static_cast<unsigned long long>(status.st_dev) &&
           inode == static_cast<unsigned long long>(status.st_ino);
}

PollLog::PollLog() : journal_(standardErrorIsJournal()) {}

PollLog::PollLog(Sink sink, bool journal) : sink_(std::move(sink)), journal_(journal) {}

void PollLog::write(LogPriority priority, std::string_view utf8) {
    const std::string line = formatLogLine(priority, utf8, journal_, journal_ ? std::string() : utcNowText());
    // The line is built before locking; the sink runs under the lock and must not call write
    // again, or it would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    if (sink_)
        sink_(line);
    else
        writeStandardError(line);
}
