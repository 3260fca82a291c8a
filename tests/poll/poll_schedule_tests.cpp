// When the poller reads a meter: the schedule keys of the configuration
// (interval, at, min_gap), every fault of a file named in one run, and the
// local clock times of `at` across the changes of daylight saving time,
// computed in virtual time with the time zone set by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "poll/calendar.h"
#include "poll/poll_config.h"
#include "poll/schedule.h"

namespace {

const std::string head = "[output]\njsonl = \"-\"\n[[bus]]\nname = \"a\"\ntcp = \"127.0.0.1:5000\"\n";
const std::string meter = "[[meter]]\nname = \"m\"\nbus = \"a\"\nprimary = 5\n";  // lines 6-9

std::vector<ConfigError> faultsOf(const std::string& text) {
    PollConfig config;
    std::vector<ConfigError> errors;
    if (parsePollConfig(text, "poll.toml", config, errors)) return {};
    return errors;
}

}  // namespace

TEST(PollConfigFaults, EveryFaultOfTheFileIsNamedInOneRun) {
    const std::string text =
        "[output]\n"
        "jsonl = \"-\"\n"
        "[[bus]]\n"
        "name = \"a\"\n"
        "tcp = \"127.0.0.1:5000\"\n"
        "baud = 2500\n"        // 6: not a rate
        "parity = \"even\"\n"  // 7: unknown key
        "[[meter]]\n"          // 8
        "name = \"m1\"\n"
        "bus = \"a\"\n"  // the bus is refused, but it is there: no fault here
        "primary = 5\n"
        "interval = \"0s\"\n"  // 12
        "[[meter]]\n"          // 13
        "name = \"m2\"\n"
        "bus = \"b\"\n"     // 15: no such bus
        "primary = 300\n"   // 16: out of range
        "at = \"25:00\"\n"  // 17: no time of day
        "[metrics]\n"
        "listen = \"0.0.0.0:9477\"\n"  // 19: not loopback
        "allow_remote = \"yes\"\n"     // 20: not true or false
        "[mqtt]\n"
        "host = \"h\"\n"
        "port = 0\n"                               // 23: no port
        "password_file = \"/nonexistent/pw\"\n"    // 24: cannot be read
        "topic_prefix = \"a/#\"\n"                 // 25: a wildcard
        "support_url = \"ftp://example.org/\"\n";  // 26: not a web address
    const std::vector<ConfigError> faults = faultsOf(text);
    const std::vector<std::pair<int, std::string>> expected = {
        {6, "bus[1].baud"},       {7, "bus[1].parity"},       {12, "meter[1].interval"}, {15, "meter[2].bus"},
        {16, "meter[2].primary"}, {17, "meter[2].at"},        {19, "metrics.listen"},    {20, "metrics.allow_remote"},
        {23, "mqtt.port"},        {24, "mqtt.password_file"}, {25, "mqtt.topic_prefix"}, {26, "mqtt.support_url"},
    };
    ASSERT_EQ(faults.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(faults[i].line, expected[i].first) << faults[i].text();
        EXPECT_EQ(faults[i].key, expected[i].second) << faults[i].text();
    }
    EXPECT_EQ(faults[2].text(), "poll.toml:12: meter[1].interval: must be at least 1 s");
}

TEST(PollConfigFaults, ScheduleKeys) {
    struct Case {
        const char* what;
        std::string keys;  // after the meter's address (line 10 on)
        const char* key;   // "" for a sound schedule
        const char* message;
    } cases[] = {
        {"interval", "interval = \"15m\"\n", "", ""},
        {"one time", "at = \"23:30\"\n", "", ""},
        {"two times and a gap", "at = [\"06:00\", \"18:00\"]\nmin_gap = \"6h\"\n", "", ""},
        {"interval and gap", "interval = \"1h\"\nmin_gap = \"1h\"\n", "", ""},
        {"zero interval", "interval = \"0s\"\n", "meter[1].interval", "must be at least 1 s"},
        {"interval over a week", "interval = \"169h\"\n", "meter[1].interval", "at most a week"},
        {"interval as words", "interval = \"an hour\"\n", "meter[1].interval", "\"30s\""},
        {"neither", "", "meter[1].interval", "is missing (or give at"},
        {"both", "interval = \"1h\"\nat = \"23:30\"\n", "meter[1].at", "either interval or at"},
        {"hour 24", "at = \"24:00\"\n", "meter[1].at", "HH:MM"},
        {"no leading zero", "at = \"6:00\"\n", "meter[1].at", "HH:MM"},
        {"a number", "at = 630\n", "meter[1].at", "HH:MM"},
        {"empty list", "at = []\n", "meter[1].at", "at least one time"},
        {"twice", "at = [\"06:00\", \"06:00\"]\n", "meter[1].at", "06:00 is given twice"},
        {"gap over interval", "interval = \"5m\"\nmin_gap = \"1h\"\n", "meter[1].min_gap", "longer than the interval"},
        {"zero gap", "at = \"06:00\"\nmin_gap = \"0m\"\n", "meter[1].min_gap", "at least 1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PollConfig config;
        std::vector<ConfigError> errors;
        const bool ok = parsePollConfig(head + meter + c.keys, "poll.toml", config, errors);
        if (*c.key == '\0') {
            EXPECT_TRUE(ok) << errors.front().text();
            continue;
        }
        ASSERT_FALSE(ok);
        ASSERT_EQ(errors.size(), 1u) << errors.back().text();
        EXPECT_EQ(errors[0].key, c.key) << errors[0].text();
        EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << errors[0].text();
    }

    PollConfig config;
    ConfigError error;
    ASSERT_TRUE(
        parsePollConfig(head + meter + "at = [\"18:00\", \"06:05\"]\nmin_gap = \"2h\"\n", "poll.toml", config, error));
    EXPECT_EQ(config.meters[0].atMinutes, (std::vector<int>{18 * 60, 6 * 60 + 5}));
    EXPECT_EQ(config.meters[0].minGapMs, 2 * 3600 * 1000);
    EXPECT_EQ(config.meters[0].intervalMs, 0);
}

TEST(PollConfigFaults, MetricsListenOnLoopbackUnlessAllowed) {
    struct Case {
        std::string table;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"[metrics]\n", true, "127.0.0.1", 9477},
        {"[metrics]\nlisten = \"127.0.0.1:0\"\n", true, "127.0.0.1", 0},
        {"[metrics]\nlisten = \"[::1]:9100\"\n", true, "::1", 9100},
        {"[metrics]\nlisten = \"localhost:9100\"\n", true, "localhost", 9100},
        {"[metrics]\nlisten = \"0.0.0.0:9477\"\n", false, "", 0},
        {"[metrics]\nlisten = \"192.168.1.5:9477\"\n", false, "", 0},
        {"[metrics]\nlisten = \"0.0.0.0:9477\"\nallow_remote = true\n", true, "0.0.0.0", 9477},
        {"[metrics]\nlisten = \"127.0.0.1:70000\"\n", false, "", 0},
        {"[metrics]\nlisten = \"127.0.0.1\"\n", false, "", 0},
        {"[metrics]\nlisten = \"127.0.0.1:9477/x\"\n", false, "", 0},
        {"[metrics]\nlisten = \"a b:9477\"\nallow_remote = true\n", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        PollConfig config;
        std::vector<ConfigError> errors;
        ASSERT_EQ(parsePollConfig(head + meter + "interval = \"1m\"\n" + c.table, "poll.toml", config, errors), c.ok)
            << (errors.empty() ? "" : errors.front().text());
        if (!c.ok) {
            EXPECT_EQ(errors.front().key, "metrics.listen");
            continue;
        }
        EXPECT_TRUE(config.metrics.enabled);
        EXPECT_EQ(config.metrics.host, c.host);
        EXPECT_EQ(config.metrics.port, c.port);
    }
    PollConfig config;
    ConfigError error;
    ASSERT_TRUE(parsePollConfig(head + meter + "interval = \"1m\"\n", "poll.toml", config, error));
    EXPECT_FALSE(config.metrics.enabled);
}

#ifndef _WIN32
// Under systemd (StateDirectory=quorvel sets STATE_DIRECTORY) the spool
// goes to /var/lib/quorvel, not next to the read-only /etc/quorvel/poll.toml.
TEST(PollConfigService, TheDefaultSpoolLiesInTheServicesStateFolder) {
    const std::string text = head + meter + "interval = \"1m\"\n[mqtt]\nhost = \"127.0.0.1\"\n";
    PollConfig config;
    ConfigError error;
    ::setenv("STATE_DIRECTORY", "/var/lib/quorvel:/var/lib/other", 1);
    ASSERT_TRUE(parsePollConfig(text, "/etc/quorvel/poll.toml", config, error)) << error.text();
    EXPECT_EQ(config.mqtt.spoolPath, "/var/lib/quorvel/quorvel-poll.spool");
    ::unsetenv("STATE_DIRECTORY");
    ASSERT_TRUE(parsePollConfig(text, "/etc/quorvel/poll.toml", config, error)) << error.text();
    EXPECT_EQ(config.mqtt.spoolPath, "/etc/quorvel/quorvel-poll.spool");
    // A spool the configuration names stays where it says.
    ::setenv("STATE_DIRECTORY", "/var/lib/quorvel", 1);
    ASSERT_TRUE(parsePollConfig(text + "spool = \"/srv/q.spool\"\n", "/etc/quorvel/poll.toml", config, error));
    EXPECT_EQ(config.mqtt.spoolPath, "/srv/q.spool");
    ::unsetenv("STATE_DIRECTORY");
}

namespace {

// The test's time zone for the whole process while it lives.
class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        const char* old = std::getenv("TZ");
        if (old) previous_ = old;
        hadOne_ = old != nullptr;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~LocalZone() {
        if (hadOne_)
            ::setenv("TZ", previous_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string previous_;
    bool hadOne_ = false;
};

// Milliseconds of a UTC date and time.
std::int64_t utcMs(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return static_cast<std::int64_t>(::timegm(&tm)) * 1000;
}

int hm(int hour, int minute) { return hour * 60 + minute; }

bool haveZone(const char* name) { return std::filesystem::exists(std::string("/usr/share/zoneinfo/") + name); }

}  // namespace

TEST(ClockSlots, TimesOfTheLocalDayInBerlin) {
    if (!haveZone("Europe/Berlin")) GTEST_SKIP() << "no time zone data (package tzdata)";
    LocalZone zone("Europe/Berlin");
    // Winter (UTC+1) and summer (UTC+2).
    EXPECT_EQ(localOffsetSeconds(utcMs(2026, 1, 15, 12, 0) / 1000), 3600);
    EXPECT_EQ(localOffsetSeconds(utcMs(2026, 7, 15, 12, 0) / 1000), 7200);
    struct Case {
        const char* what;
        std::vector<int> at;
        std::int64_t after;
        std::int64_t next;
    } cases[] = {
        {"later today", {hm(23, 30)}, utcMs(2026, 1, 15, 12, 0), utcMs(2026, 1, 15, 22, 30)},
        {"tomorrow", {hm(6, 0)}, utcMs(2026, 1, 15, 12, 0), utcMs(2026, 1, 16, 5, 0)},
        {"exactly at the slot: the next one", {hm(6, 0)}, utcMs(2026, 1, 16, 5, 0), utcMs(2026, 1, 17, 5, 0)},
        {"the nearer of two", {hm(18, 0), hm(6, 0)}, utcMs(2026, 7, 15, 12, 0), utcMs(2026, 7, 15, 16, 0)},
        {"after the evening, the morning", {hm(6, 0), hm(18, 0)}, utcMs(2026, 7, 15, 16, 1), utcMs(2026, 7, 16, 4, 0)},
        {"New Year", {hm(0, 15)}, utcMs(2026, 12, 31, 23, 30), utcMs(2027, 1, 1, 23, 15)},
        // 29 March 2026: 02:00 CET becomes 03:00 CEST (01:00 UTC). 02:30
        // does not exist: it comes once, at 03:00 CEST.
        {"spring: the missing time at the end of the gap",
         {hm(2, 30)},
         utcMs(2026, 3, 28, 12, 0),
         utcMs(2026, 3, 29, 1, 0)},
        {"spring: the day after as usual", {hm(2, 30)}, utcMs(2026, 3, 29, 1, 0), utcMs(2026, 3, 30, 0, 30)},
        {"spring: before the gap", {hm(1, 30)}, utcMs(2026, 3, 28, 12, 0), utcMs(2026, 3, 29, 0, 30)},
        {"spring: after the gap", {hm(3, 30)}, utcMs(2026, 3, 28, 12, 0), utcMs(2026, 3, 29, 1, 30)},
        {"spring: evening in summer time", {hm(23, 30)}, utcMs(2026, 3, 29, 12, 0), utcMs(2026, 3, 29, 21, 30)},
        // 25 October 2026: 03:00 CEST becomes 02:00 CET (01:00 UTC). 02:30
        // is shown twice: it comes once, the first time (CEST).
        {"autumn: the repeated time once, the first",
         {hm(2, 30)},
         utcMs(2026, 10, 24, 12, 0),
         utcMs(2026, 10, 25, 0, 30)},
        {"autumn: not again an hour later", {hm(2, 30)}, utcMs(2026, 10, 25, 0, 30), utcMs(2026, 10, 26, 1, 30)},
        {"autumn: evening in winter time", {hm(23, 30)}, utcMs(2026, 10, 25, 12, 0), utcMs(2026, 10, 25, 22, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nextClockSlot(c.at, c.after), c.next);
    }
}

// A meter at 02:30 over a year of Berlin's days, slot after slot as the
// poller takes them: exactly one reading each local day, the two change
// days included, always at the first moment the clock shows 02:30 or later.
TEST(ClockSlots, OneReadingEachDayThroughAYearOfChanges) {
    if (!haveZone("Europe/Berlin")) GTEST_SKIP() << "no time zone data (package tzdata)";
    LocalZone zone("Europe/Berlin");
    std::int64_t slot = utcMs(2025, 12, 31, 12, 0);
    int readings = 0;
    int lastDay = -1;
    while (true) {
        slot = nextClockSlot({hm(2, 30)}, slot);
        const std::time_t seconds = static_cast<std::time_t>(slot / 1000);
        std::tm local{};
        ::localtime_r(&seconds, &local);
        if (local.tm_year != 2026 - 1900) break;
        ++readings;
        EXPECT_NE(local.tm_yday, lastDay) << "two readings on day " << local.tm_yday;
        if (lastDay >= 0) {
            EXPECT_EQ(local.tm_yday, lastDay + 1) << "a day without a reading before " << local.tm_yday;
        }
        lastDay = local.tm_yday;
        const bool springDay = local.tm_mon == 2 && local.tm_mday == 29;
        EXPECT_EQ(local.tm_hour * 60 + local.tm_min, springDay ? hm(3, 0) : hm(2, 30));
    }
    EXPECT_EQ(readings, 365);
}

// Zones without daylight saving time and with odd offsets.
TEST(ClockSlots, OtherZones) {
    if (!haveZone("Asia/Kolkata") || !haveZone("America/New_York")) GTEST_SKIP() << "no time zone data";
    {
        LocalZone zone("Asia/Kolkata");  // UTC+5:30 all year
        EXPECT_EQ(nextClockSlot({hm(6, 0)}, utcMs(2026, 3, 8, 0, 0)), utcMs(2026, 3, 8, 0, 30));
    }
    {
        // 8 March 2026: 02:00 EST becomes 03:00 EDT (07:00 UTC).
        LocalZone zone("America/New_York");
        EXPECT_EQ(nextClockSlot({hm(2, 15)}, utcMs(2026, 3, 7, 12, 0)), utcMs(2026, 3, 8, 7, 0));
        // 1 November 2026: 02:00 EDT becomes 01:00 EST (06:00 UTC); 01:30 twice.
        EXPECT_EQ(nextClockSlot({hm(1, 30)}, utcMs(2026, 10, 31, 12, 0)), utcMs(2026, 11, 1, 5, 30));
        EXPECT_EQ(nextClockSlot({hm(1, 30)}, utcMs(2026, 11, 1, 5, 30)), utcMs(2026, 11, 2, 6, 30));
    }
}

namespace {

// One meter's readings in virtual time: each starts when it is due and
// takes 700 ms; the wall clock runs `wallAtStart` ahead of the steady one.
std::vector<std::int64_t> readingStarts(MeterSchedule& schedule, std::int64_t wallAtStart, int count,
                                        std::optional<std::int64_t> before = std::nullopt) {
    std::int64_t now = 0;
    schedule.begin(now, wallAtStart, before);
    std::vector<std::int64_t> starts;
    for (int i = 0; i < count; ++i) {
        schedule.observeClocks(now, wallAtStart + now);
        now = std::max(now, schedule.dueSteady(now, wallAtStart + now));
        starts.push_back(wallAtStart + now);
        schedule.read(now, now + 700, wallAtStart + now + 700);
        now += 700;
    }
    return starts;
}

}  // namespace

TEST(MeterSchedules, IntervalsOverrunsAndTheGapAfterAReload) {
    const std::int64_t t0 = utcMs(2026, 7, 15, 12, 0);
    MeterSchedule every(60000, {}, 0);
    EXPECT_EQ(readingStarts(every, t0, 3), (std::vector<std::int64_t>{t0, t0 + 60000, t0 + 120000}));

    // A reload 10 minutes after the last reading: without a gap the meter is
    // read at once, with min_gap = 1h fifty minutes later.
    MeterSchedule again(3600000, {}, 0);
    EXPECT_EQ(readingStarts(again, t0, 1, -600000).front(), t0);
    MeterSchedule gap(3600000, {}, 3600000);
    EXPECT_EQ(readingStarts(gap, t0, 2, -600000), (std::vector<std::int64_t>{t0 + 3000000, t0 + 6600000}));

    // A reading that overran its interval: the next starts when it ended,
    // but not before min_gap.
    MeterSchedule overrun(1000, {}, 5000);
    overrun.begin(0, t0, std::nullopt);
    overrun.read(0, 3000, t0 + 3000);
    EXPECT_EQ(overrun.dueSteady(3000, t0 + 3000), 5000);
}

TEST(MeterSchedules, ClockTimesWithAGapInBerlin) {
    if (!haveZone("Europe/Berlin")) GTEST_SKIP() << "no time zone data (package tzdata)";
    LocalZone zone("Europe/Berlin");
    // Started at noon; the first reading is the evening's, not one at once.
    MeterSchedule twice(0, {hm(6, 0), hm(18, 0)}, 0);
    EXPECT_EQ(
        readingStarts(twice, utcMs(2026, 7, 15, 10, 0), 3),
        (std::vector<std::int64_t>{utcMs(2026, 7, 15, 16, 0), utcMs(2026, 7, 16, 4, 0), utcMs(2026, 7, 16, 16, 0)}));

    // 06:00 and 06:30 with a battery budget of one reading an hour: the
    // second comes at 07:00, and the next morning's as planned.
    MeterSchedule budget(0, {hm(6, 0), hm(6, 30)}, 3600000);
    EXPECT_EQ(readingStarts(budget, utcMs(2026, 7, 15, 0, 0), 4),
              (std::vector<std::int64_t>{utcMs(2026, 7, 15, 4, 0), utcMs(2026, 7, 15, 5, 0), utcMs(2026, 7, 16, 4, 0),
                                         utcMs(2026, 7, 16, 5, 0)}));

    // Over the autumn change a meter at 02:30 is read once on that day.
    MeterSchedule autumn(0, {hm(2, 30)}, 0);
    EXPECT_EQ(readingStarts(autumn, utcMs(2026, 10, 24, 12, 0), 3),
              (std::vector<std::int64_t>{utcMs(2026, 10, 25, 0, 30), utcMs(2026, 10, 26, 1, 30),
                                         utcMs(2026, 10, 27, 1, 30)}));
    // Over the spring change once, at 03:00.
    MeterSchedule spring(0, {hm(2, 30)}, 0);
    EXPECT_EQ(readingStarts(spring, utcMs(2026, 3, 28, 12, 0), 2),
              (std::vector<std::int64_t>{utcMs(2026, 3, 29, 1, 0), utcMs(2026, 3, 30, 0, 30)}));
}

// A machine without a clock battery starts in 1970; NTP sets the clock ten
// seconds later. The meter at 23:30 is read at 23:30 of the real day, not
// at once because 23:30 of 1 January 1970 has passed.
TEST(MeterSchedules, AClockSetAfterTheStartMovesTheClockTimes) {
    if (!haveZone("Europe/Berlin")) GTEST_SKIP() << "no time zone data (package tzdata)";
    LocalZone zone("Europe/Berlin");
    MeterSchedule late(0, {hm(23, 30)}, 0);
    late.begin(0, 0, std::nullopt);
    const std::int64_t real = utcMs(2026, 7, 15, 10, 0);
    late.observeClocks(10000, real);
    EXPECT_EQ(late.dueSteady(10000, real) - 10000 + real, utcMs(2026, 7, 15, 21, 30));
    // A step of a few seconds (NTP slewing) changes nothing.
    MeterSchedule steady(0, {hm(23, 30)}, 0);
    steady.begin(0, real, std::nullopt);
    const std::int64_t due = steady.dueSteady(0, real);
    steady.observeClocks(1000, real + 3000);
    EXPECT_EQ(steady.dueSteady(1000, real + 3000), due - 2000);
}
#endif
