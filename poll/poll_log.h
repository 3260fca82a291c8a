#pragma once
// The poller's own log: one line per event on standard error, each with its
// priority. When standard error is the systemd journal (JOURNAL_STREAM names
// its device and inode) a line starts with the syslog priority prefix
// "<3>" .. "<7>", which journald takes as the entry's priority, so
// `journalctl -p err` finds the errors; anywhere else it starts with a UTC
// time stamp and errors and warnings say so in words. Control bytes in a
// text (an ESC from a configuration value or from a device) are shown
// escaped, never sent to the terminal. Every thread may log at once.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

// The syslog priorities the poller uses.
enum class LogPriority { error = 3, warning = 4, notice = 5, info = 6, debug = 7 };

// One finished log line (with its line end) for the given form. `utcTime`
// is the time stamp of the plain form, unused for the journal.
std::string formatLogLine(LogPriority priority, std::string_view utf8, bool journal, std::string_view utcTime);

// A UTF-8 text with its control bytes (C0, DEL and the C1 controls) as
// \xNN / \u00NN, so a message cannot move the cursor or change colours.
std::string escapeControls(std::string_view utf8);

// Is standard error the journal's stream (JOURNAL_STREAM matches its device:inode)?
bool standardErrorIsJournal();

class PollLog {
public:
    using Sink = std::function<void(const std::string& line)>;

    // Lines to standard error, in the journal's form when it is the journal.
    PollLog();
    // Lines to a sink (tests), in the given form.
    PollLog(Sink sink, bool journal);
    PollLog(const PollLog&) = delete;
    PollLog& operator=(const PollLog&) = delete;

    void write(LogPriority priority, std::string_view utf8);
    void error(std::string_view utf8) { write(LogPriority::error, utf8); }
    void warning(std::string_view utf8) { write(LogPriority::warning, utf8); }
    void notice(std::string_view utf8) { write(LogPriority::notice, utf8); }
    void info(std::string_view utf8) { write(LogPriority::info, utf8); }

private:
    Sink sink_;  // empty: standard error
    bool journal_ = false;
    std::mutex mutex_;  // one line at a time, whichever thread logs
};
