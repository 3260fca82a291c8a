// Slow lines under the fast timing: answers that come after their exchange
// has ended (a gateway's round trip, a device past the EN window) are seen
// as late answers, never as silence; the allowance is learned from the
// line's own answers. In virtual time on the simulated bus; a device's
// extra delay stands for the round trip of the way to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mbus/link/fast_timing.h"
#include "tests/support/sim_fixture.h"

namespace {

struct Searched {
    std::vector<std::string> table;
    SearchProgress progress{};
    std::vector<std::string> lines;
};

// The demo bus at 9600 Bd, every answer `delayMs` late, searched with the
// fast timing and the allowance forced to `latencyMs` (or learned).
Searched searchDemo(int delayMs, std::int32_t latencyMs, bool learn, const std::string& extra = "") {
    SimRun sim;
    std::string error;
    EXPECT_TRUE(loadBusDescription("default\n" + extra, *sim.bus, error)) << error;
    for (int i = 0; i < sim.bus->deviceCount(); ++i)
        if (sim.bus->device(i).faults.extraDelayMs == 0) sim.bus->device(i).faults.extraDelayMs = delayMs;
    sim.command->timing = TimingProfile::Fast;
    sim.command->latencyMs = latencyMs;
    sim.command->learnAllowance = learn;
    sim.run(CommandKind::SlaveSearch);
    Searched out;
    auto table = std::make_unique<SearchResultTable>();
    readSearchSnapshot(*sim.command, out.progress, *table);
    for (const SearchEntry& e : table->entries) {
        if (e.secondaryAddress[0] == '\0') break;
        out.table.push_back(e.secondaryAddress);
    }
    out.lines = sim.lines;
    return out;
}

bool hasLineStartingWith(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& l : lines)
        if (l.compare(0, start.size(), start) == 0) return true;
    return false;
}

const std::vector<std::string> demo = {"26120001-QLM-63-0", "26120002-QLM-61-0", "71543210-HMX-20-4",
                                       "71543298-WMX-2-7"};

}  // namespace

TEST(SlowLine, ASearchWithTooShortAnAllowanceSeesTheLateAnswersAndStartsOver) {
    // A gateway with 100 ms round trip and no allowance: the answers come
    // after their exchanges; the search must not end with a short or empty
    // list called complete.
    for (int delay : {100, 30}) {
        SCOPED_TRACE(delay);
        const Searched s = searchDemo(delay, 0, false);
        EXPECT_EQ(s.table, demo);
        EXPECT_EQ(s.progress.outcome, SearchOutcome::Complete);
        if (delay == 100) {
            EXPECT_TRUE(hasLineStartingWith(s.lines, "allowance raised to "));
        }
        EXPECT_EQ(s.progress.notAnsweringData, 0);
    }
}

TEST(SlowLine, ADeviceAnsweringPastTheWindowIsFoundWithALongerWindow) {
    // One device answers 150 ms late, far past 330 bit times + 50 ms and
    // the serial allowance: its acknowledge lands in the next selection's
    // window, where it is not repeated; the allowance is raised and the
    // search starts over, finding it.
    const Searched s =
        searchDemo(0, serialLatencyMs, true, "device water-meter id=55000001 address=40 extra-delay=150\n");
    std::vector<std::string> expected = demo;
    expected.insert(expected.begin() + 2, "55000001-WMX-2-7");
    EXPECT_EQ(s.table, expected);
    EXPECT_EQ(s.progress.outcome, SearchOutcome::Complete);
    EXPECT_TRUE(hasLineStartingWith(s.lines, "SLAVE_SEARCH: a late answer came in; the search starts over"));
    EXPECT_EQ(s.progress.notAnsweringData, 0);
}

TEST(SlowLine, TheAllowanceIsLearnedFromTheFirstAnswersAndKeptForTheLine) {
    // Answers 30 ms late (a gateway's round trip): starting from the TCP
    // default, the engine learns an allowance near the line's own from the
    // first answer, within that very exchange, and keeps it for the next
    // command on the same line. The first reading pays little for starting
    // high (only the idle after the link reset, before any answer), and is
    // clearly faster than readings with the default forced; every reading
    // reads every telegram.
    auto readings = [](bool learn, int count) {
        SimRun sim;
        SimDevice meter = heatMeter(0x71543210, 10, 9600);
        meter.faults.extraDelayMs = 30;
        meter.responseDelayBits = 20;
        sim.bus->addDevice(meter);
        sim.command->timing = TimingProfile::Fast;
        sim.command->latencyMs = tcpLatencyMs;
        sim.command->learnAllowance = learn;
        std::vector<std::int64_t> took;
        for (int reading = 0; reading < count; ++reading) {
            const std::int64_t before = sim.bus->nowNs();
            sim.run(CommandKind::GetData, "71543210-HMX-20-4");
            took.push_back(sim.bus->nowNs() - before);
            EXPECT_EQ(sim.command->store.failedTelegram, 0) << reading;
            EXPECT_EQ(sim.lines.back(), "GET_DATA: got 2 data-telegram(s) from slave 71543210-HMX-20-4") << reading;
        }
        if (learn) {
            EXPECT_GE(sim.engine.transaction().learned.samples, allowanceSamples);
            // 30 ms of round trip and the device's 2 ms: the allowance comes
            // close to that, far below the 150 ms it started with.
            EXPECT_GE(sim.engine.transaction().latencyMs, 30);
            EXPECT_LE(sim.engine.transaction().latencyMs, 50);
        }
        return took;
    };
    const std::vector<std::int64_t> learned = readings(true, 3);
    const std::vector<std::int64_t> forced = readings(false, 1);
    EXPECT_LT(learned[0] * 100, learned[1] * 107) << learned[0] / 1000000 << " ms against " << learned[1] / 1000000;
    EXPECT_EQ(learned[1], learned[2]);
    EXPECT_LT(learned[0] * 110, forced[0] * 100) << learned[0] / 1000000 << " ms against " << forced[0] / 1000000;
}

TEST(SlowLine, AForcedAllowanceIsNotLearnedButStillRaisedByALateAnswer) {
    SimRun sim;
    sim.bus->addDevice(waterMeter(0x71543298, 11, 9600));
    sim.bus->addDevice(waterMeter(0x71543299, 12, 9600));
    for (int i = 0; i < 2; ++i) sim.bus->device(i).faults.extraDelayMs = 120;
    sim.command->timing = TimingProfile::Fast;
    sim.command->latencyMs = 10;
    sim.command->learnAllowance = false;
    sim.run(CommandKind::SlaveSearch);
    SearchProgress progress;
    auto table = std::make_unique<SearchResultTable>();
    readSearchSnapshot(*sim.command, progress, *table);
    EXPECT_STREQ(table->entries[0].secondaryAddress, "71543298-WMX-2-7");
    EXPECT_STREQ(table->entries[1].secondaryAddress, "71543299-WMX-2-7");
    EXPECT_EQ(progress.outcome, SearchOutcome::Complete);
    EXPECT_GT(sim.engine.transaction().latencyMs, 110);
    EXPECT_EQ(sim.count("allowance learned: "), 0);
}

TEST(SlowLine, ADeviceAnsweringFarPastTheWindowIsFoundOrTheListSaysItIsIncomplete) {
    // 260 ms late: the acknowledge lands two windows on, among the answers
    // of other devices (a collision, a telegram it trails) or at a silent
    // address. Each time it is seen as a late answer: the allowance is
    // raised and the search or scan starts over until the device answers
    // in its own window. 400 ms late is past what three restarts reach:
    // the list says it is incomplete.
    struct Case {
        bool primary;
        int address;
        int lateMs;
        bool found;
    } cases[] = {{false, 40, 260, true}, {true, 0, 260, true}, {true, 4, 260, true}, {false, 40, 400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.primary ? "primary" : "secondary") << " scan, address " << c.address
                                        << ", " << c.lateMs << " ms late");
        SimRun sim;
        std::string error;
        ASSERT_TRUE(loadBusDescription("default\ndevice water-meter id=55000001 address=" + std::to_string(c.address) +
                                           " extra-delay=" + std::to_string(c.lateMs) + "\n",
                                       *sim.bus, error))
            << error;
        sim.command->timing = TimingProfile::Fast;
        sim.command->latencyMs = serialLatencyMs;
        sim.command->learnAllowance = true;
        SearchProgress progress;
        const std::vector<std::string> listed = sim.scan(c.primary, progress);
        const bool found = std::find(listed.begin(), listed.end(), "55000001-WMX-2-7") != listed.end();
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(listed.size(), c.found ? 5u : 4u);
        EXPECT_EQ(progress.outcome, c.found ? SearchOutcome::Complete : SearchOutcome::Incomplete);
        EXPECT_EQ(progress.sharedPrimaryAddresses + progress.unreadableDevices + progress.duplicateAddresses, 0);
        EXPECT_TRUE(hasLineStartingWith(
            sim.lines, c.primary ? "PRIMARY_SEARCH: a late answer came in" : "SLAVE_SEARCH: a late answer came in"));
    }
}

TEST(SlowLine, ASlowDeviceBehindAGatewayTheSearchLearnedIsFoundAfterItStartsOver) {
    // A 30 ms way learned from the quick devices: the search waits the EN
    // window, which holds that way, not the way on top of it. A device that
    // takes 70 ms of its own (inside the link layer's 84 ms at 9600 Bd)
    // answers after that window: its acknowledge lands in the next
    // selection's exchange (also beside quicker devices under the same
    // mask) or, under the last mask and the last address, in the wait
    // after it. Either way the allowance goes on top and the
    // search or scan starts over and lists it.
    struct Case {
        bool primary;
        const char* device;
    } cases[] = {{false, "device water-meter id=55000001 address=40 delay-ms=70\n"},
                 {false, "device water-meter id=99999999 address=40 delay-ms=70\n"},
                 {false, "device water-meter id=71543299 address=40 delay-ms=70\n"},
                 {false, "device water-meter id=26120003 address=40 delay-ms=70\n"},
                 {true, "device water-meter id=55000001 address=4 delay-ms=70\n"},
                 {true, "device water-meter id=55000001 address=20 delay-ms=70\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.primary ? "primary scan, " : "search, ") << c.device);
        SimRun sim;
        std::string error;
        ASSERT_TRUE(loadBusDescription(std::string("default\n") + c.device, *sim.bus, error)) << error;
        for (int i = 0; i < sim.bus->deviceCount(); ++i) sim.bus->device(i).faults.extraDelayMs = 30;
        sim.command->timing = TimingProfile::Fast;
        sim.command->latencyMs = tcpLatencyMs;
        sim.command->learnAllowance = true;
        SearchProgress progress;
        const std::vector<std::string> listed = sim.scan(c.primary, progress);
        const std::string device = c.device;
        const std::string slow = device.substr(device.find("id=") + 3, 8) + "-WMX-2-7";
        EXPECT_NE(std::find(listed.begin(), listed.end(), slow), listed.end());
        EXPECT_EQ(listed.size(), 5u);
        EXPECT_EQ(progress.outcome, SearchOutcome::Complete);
        EXPECT_EQ(progress.sharedPrimaryAddresses + progress.unreadableDevices + progress.duplicateAddresses +
                      progress.notAnsweringData,
                  0);
        EXPECT_TRUE(hasLineStartingWith(sim.lines, "allowance learned: "));
        EXPECT_TRUE(hasLineStartingWith(
            sim.lines, c.primary ? "PRIMARY_SEARCH: a late answer came in" : "SLAVE_SEARCH: a late answer came in"));
    }
}

TEST(SlowLine, AFirstAnswerThatWasALateOneDoesNotUseUpTheRestarts) {
    // A 250 ms way, more than the 150 ms the line starts with: the first
    // acknowledge comes after its window and lands early in the exchange
    // after, where it looks like a 30 ms line. The late answers that follow
    // raise the allowance from the 150 ms the line began with, not from
    // that, so one or two restarts find every device and the list is
    // complete.
    for (bool primary : {true, false}) {
        SCOPED_TRACE(primary ? "primary scan" : "search");
        SimRun sim;
        std::string error;
        ASSERT_TRUE(
            loadBusDescription("device water-meter id=11111111 address=1\n"
                               "device water-meter id=11111112 address=2\n"
                               "device heat-meter id=22220001 address=3\n"
                               "device water-meter id=11111113 address=4\n"
                               "device heat-meter id=22220002 address=5\n",
                               *sim.bus, error))
            << error;
        for (int i = 0; i < sim.bus->deviceCount(); ++i) sim.bus->device(i).faults.extraDelayMs = 250;
        sim.command->timing = TimingProfile::Fast;
        sim.command->latencyMs = tcpLatencyMs;
        sim.command->learnAllowance = true;
        SearchProgress progress;
        EXPECT_EQ(sim.scan(primary, progress, PrimaryRange{0, 10}).size(), 5u);
        EXPECT_EQ(progress.outcome, SearchOutcome::Complete);
        EXPECT_LE(sim.engine.transaction().learned.raised, 2);
    }
}

TEST(SlowLine, AnswersStillOnTheirWayAreLetInBeforeTheSearchStartsOver) {
    // Devices of 2 to 80 ms at 38400 Bd: the 80 ms one is cut off by the
    // window learned from the 2 ms one. One raise covers it; its answer to
    // the last selection before the restart must not land in the first
    // mask of the new run and raise the allowance once more.
    SimRun sim;
    std::string error;
    ASSERT_TRUE(
        loadBusDescription("device water-meter id=11111111 address=1 delay-ms=2 baud=38400\n"
                           "device water-meter id=11111112 address=2 delay-ms=30 baud=38400\n"
                           "device heat-meter id=22220001 address=3 delay-ms=55 baud=38400\n"
                           "device water-meter id=11111113 address=4 delay-ms=80 baud=38400\n",
                           *sim.bus, error))
        << error;
    sim.bus->setLineBaudRate(38400);
    sim.command->baudRate = 38400;
    sim.command->timing = TimingProfile::Fast;
    sim.command->latencyMs = tcpLatencyMs;
    sim.command->learnAllowance = true;
    sim.run(CommandKind::SlaveSearch);
    SearchProgress progress;
    auto table = std::make_unique<SearchResultTable>();
    readSearchSnapshot(*sim.command, progress, *table);
    EXPECT_STREQ(table->entries[3].secondaryAddress, "22220001-HMX-20-4");
    EXPECT_EQ(progress.slavesFound, 4);
    EXPECT_EQ(progress.outcome, SearchOutcome::Complete);
    EXPECT_EQ(sim.engine.transaction().learned.raised, 1);
}

TEST(SlowLine, TelegramsPiledUpByAGatewayThatPassesBytesInPacketsAreTakenOnce) {
    // The gateway passes the line's bytes on every 300 ms: the answers to a
    // data request and to its repeats (the same FCB, the same telegram) come
    // together in one window. The telegram is taken once, the allowance
    // raised, and the reading goes on to the next telegram: all three, in
    // order, each once, by secondary and by primary address.
    for (bool byPrimary : {false, true}) {
        SCOPED_TRACE(byPrimary ? "by primary address" : "by secondary address");
        SimRun sim;
        std::string error;
        ASSERT_TRUE(
            loadBusDescription("line packets=300\n"
                               "device meter id=55550001 manufacturer=ABC version=1 medium=7 address=7\n"
                               "telegram 0C 13 11 11 11 11\n"
                               "telegram 0C 13 22 22 22 22\n"
                               "telegram 0C 13 33 33 33 33\n",
                               *sim.bus, error))
            << error;
        sim.command->timing = TimingProfile::Fast;
        sim.command->latencyMs = serialLatencyMs;
        sim.command->learnAllowance = true;
        if (byPrimary) sim.command->primaryAddress = 7;
        sim.run(CommandKind::GetData, byPrimary ? "" : "55550001-ABC-1-7");
        std::string firstDigits;
        for (const RecordRow& row : sim.command->store.rows) {
            if (row.telegramNo == 0) break;
            if (row.recordNo == 1) firstDigits += row.value[0];
        }
        EXPECT_EQ(firstDigits, "123");
        EXPECT_EQ(sim.command->store.failedTelegram, 0);
        EXPECT_TRUE(hasLineStartingWith(sim.lines, "the same telegram came more than once in one answer"));
        EXPECT_GT(sim.engine.transaction().latencyMs, serialLatencyMs);
    }
}
