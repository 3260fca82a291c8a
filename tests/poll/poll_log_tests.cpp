// The poller's log lines: the journal's priority prefixes, the plain form
// with its time stamp, and control bytes that never reach the terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "poll/poll_log.h"

namespace {

// With the journal flag true the line opens with the syslog severity in angle brackets, 3 for
// error down to 7 for debug, and no time is written. The comparison is exact, so the single
// closing newline counts too.
TEST(PollLog, JournalLinesCarryTheSyslogPriority) {
    struct Case {
        LogPriority priority;
        const char* line;
    } cases[] = {
        {LogPriority::error, "<3>quorvel-cli poll: bus a: lost\n"},
        {LogPriority::warning, "<4>quorvel-cli poll: bus a: lost\n"},
        {LogPriority::notice, "<5>quorvel-cli poll: bus a: lost\n"},
        {LogPriority::info, "<6>quorvel-cli poll: bus a: lost\n"},
        {LogPriority::debug, "<7>quorvel-cli poll: bus a: lost\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatLogLine(c.priority, "bus a: lost", true, ""), c.line);
}

TEST(PollLog, PlainLinesStartWithTheTimeAndNameErrorsAndWarnings) {
    const char* time = "2026-12-21T04:05:00.123Z";
    EXPECT_EQ(formatLogLine(LogPriority::error, "x", false, time),
              "2026-12-21T04:05:00.123Z quorvel-cli poll: error: x\n");
    EXPECT_EQ(formatLogLine(LogPriority::warning, "x", false, time),
              "2026-12-21T04:05:00.123Z quorvel-cli poll: warning: x\n");
    // An info line carries no word for its priority, unlike the error and warning lines above.
    EXPECT_EQ(formatLogLine(LogPriority::info, "x", false, time), "2026-12-21T04:05:00.123Z quorvel-cli poll: x\n");
}

TEST(PollLog, ControlBytesAreShownEscaped) {
    struct Case {
        // These are std::string because the nul case needs an explicit length: five bytes, with
        // the zero byte in fourth place.
        std::string in;
        std::string out;
    } cases[] = {
        {"name \x1b[2J", "name \\x1b[2J"},
        {"a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"csi \xc2\x9b"
         "2J",
         "csi \\u009b2J"},                                                       // U+009B, the C1 CSI
        {"m\xc2\xb3 \xc3\xa4 \xe2\x82\xac", "m\xc2\xb3 \xc3\xa4 \xe2\x82\xac"},  // text stays text
        {"cut \xc2", "cut \xc2"},
    };
    for (const Case& c : cases) EXPECT_EQ(escapeControls(c.in), c.out);
    // formatLogLine escapes the message itself, so callers pass raw text, and only its own final
    // newline stays real.
    EXPECT_EQ(formatLogLine(LogPriority::error, "\x1b]0;owned\x07", true, ""),
              "<3>quorvel-cli poll: \\x1b]0;owned\\x07\n");
}

#ifndef _WIN32
TEST(PollLog, TheJournalIsRecognisedByTheDeviceAndInodeOfStandardError) {
    struct stat status {};
    ASSERT_EQ(::fstat(2, &status), 0);
    // JOURNAL_STREAM has the form device:inode, both in decimal.
    const std::string own = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    // One inode further on the same device shows that matching the device alone is not enough.
    const std::string other = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino + 1);
    ::unsetenv("JOURNAL_STREAM");
    EXPECT_FALSE(standardErrorIsJournal());
    ::setenv("JOURNAL_STREAM", other.c_str(), 1);
    EXPECT_FALSE(standardErrorIsJournal());  // a journal stream inherited by a child with another stderr
    ::setenv("JOURNAL_STREAM", own.c_str(), 1);
    EXPECT_TRUE(standardErrorIsJournal());
    ::unsetenv("JOURNAL_STREAM");
}
#endif

TEST(PollLog, ASinkGetsEachLineWhole) {
    std::vector<std::string> lines;
    // The sink captures lines by reference, so lines is declared first and outlives the log.
    PollLog log([&](const std::string& line) { lines.push_back(line); }, true);
    log.error("one");
    log.notice("two");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "<3>quorvel-cli poll: one\n");
    EXPECT_EQ(lines[1], "<5>quorvel-cli poll: two\n");
}

}  // namespace
