// The search with the fast timing profile finds exactly what it finds with the
// classic waits, on every kind of bus: the demo bus, shared prefixes, late
// answers, noisy and broken answers, collisions of devices a few ms apart.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "mbus/core/hex_line.h"
#include "tests/support/sim_fixture.h"

namespace {

// What a search ended with, as far as the window and the CLI show it.
struct SearchSummary {
    std::vector<std::string> table;  // "secondary primary" per entry, in the order found
    std::int32_t slavesFound = 0;
    std::int32_t duplicateAddresses = 0;
    std::int32_t unreadableDevices = 0;
    std::vector<std::string> anomalies;  // kind and mask
    std::vector<std::string> masks;      // every selection sent, in order
    int reqUd2 = 0;
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

SearchSummary search(const std::string& busText, std::int32_t rate, TimingProfile timing) {
    SimRun sim;
    std::string error;
    EXPECT_TRUE(loadBusDescription(replaceAll(busText, "RATE", std::to_string(rate)), *sim.bus, error)) << error;
    sim.bus->setLineBaudRate(rate);
    sim.command->timing = timing;
    sim.run(CommandKind::SlaveSearch);

    SearchSummary out;
    SearchProgress progress;
    auto table = std::make_unique<SearchResultTable>();
    readSearchSnapshot(*sim.command, progress, *table);
    for (const SearchEntry& e : table->entries) {
        if (e.secondaryAddress[0] == '\0') break;
        out.table.push_back(std::string(e.secondaryAddress) + " " + std::to_string(e.primaryAddress));
    }
    out.slavesFound = progress.slavesFound;
    out.duplicateAddresses = progress.duplicateAddresses;
    out.unreadableDevices = progress.unreadableDevices;
    const int kept = progress.duplicateAddresses + progress.unreadableDevices;
    for (int i = 0; i < kept && i < searchAnomalyCapacity; ++i)
        out.anomalies.push_back(std::to_string(static_cast<int>(progress.anomalies[i].kind)) + " " +
                                progress.anomalies[i].mask);
    for (const SimFrame& f : sim.bus->masterFrames())
        if (isSelection(f)) out.masks.push_back(hexBytes(f.bytes.data(), static_cast<int>(f.bytes.size())));
    out.reqUd2 = sim.bus->reqUd2Count();
    return out;
}

struct TestBus {
    const char* name;
    const char* text;  // RATE stands for the rate the search runs at
    int found;         // devices the search enters at 9600 and 2400 Bd
    int anomalies;
};

// Devices at other rates than the search's are on the line but never answer.
constexpr TestBus testBuses[] = {
    {"demo bus", "default\n", -1, 0},
    {"pairs with shared prefixes",
     "device water-meter id=12345678 address=1 baud=RATE\n"
     "device water-meter id=12345679 address=2 baud=RATE\n"
     "device temperature-converter id=26120001 address=3 baud=RATE\n"
     "device pulse-converter id=26120002 address=4 baud=RATE\n"
     "device water-meter id=55555555 manufacturer=ABC address=5 baud=RATE\n"
     "device water-meter id=55555555 manufacturer=ABD address=6 baud=RATE\n",
     6, 0},
    {"late answers",
     "device water-meter id=31000001 address=1 baud=RATE latest-answer\n"
     "device water-meter id=31000002 address=2 baud=RATE latest-answer\n"
     "device heat-meter id=31000010 address=3 baud=RATE latest-answer\n"
     "device water-meter id=31000011 address=4 baud=RATE delay-ms=40\n",
     4, 0},
    {"noise and broken answers",
     "device water-meter id=41000001 address=1 baud=RATE noise=00,FF,68\n"
     "device water-meter id=41000002 address=2 baud=RATE trailing=E5\n"
     "device water-meter id=41000003 address=3 baud=RATE chunk=16 chunk-gap=30\n"
     "device water-meter id=41000004 address=4 baud=RATE lost-byte=30\n"
     "device water-meter id=41000005 address=5 baud=RATE bad-checksum\n"
     "device water-meter id=41000006 address=6 baud=RATE cfield=18\n"
     "device water-meter id=41000007 address=7 baud=RATE silent\n"
     "device water-meter id=4100A008 address=8 baud=RATE\n"
     "device water-meter id=41000009 address=9 baud=RATE\n",
     // Found: 41000001, 41000003, 41000006 (C 18 is RSP_UD with the access
     // demand bit) and 41000009. Unreadable: the trailing E5, the lost byte,
     // the bad checksum. 4100A008 is not reached by a walk over 0-9.
     4, 3},
    {"collisions a few ms apart",
     "device water-meter id=51000001 address=1 baud=RATE delay-ms=2\n"
     "device water-meter id=51000002 address=2 baud=RATE delay-ms=6\n"
     "device water-meter id=51000003 address=3 baud=RATE delay-ms=3\n"
     "device water-meter id=51000003 address=4 baud=RATE delay-ms=7\n"
     "device heat-meter id=51000004 address=5 baud=RATE delay-ms=1\n"
     "device heat-meter id=51000004 address=6 baud=RATE delay-ms=1\n",
     2, 2},
    {"ten devices, long shared prefixes",
     "device water-meter id=77777770 address=1 baud=RATE\n"
     "device water-meter id=77777771 address=2 baud=RATE\n"
     "device heat-meter id=77777772 address=3 baud=RATE\n"
     "device water-meter id=77777773 address=4 baud=RATE\n"
     "device water-meter id=77777779 address=5 baud=RATE\n"
     "device heat-meter id=77777708 address=6 baud=RATE\n"
     "device water-meter id=77777718 address=7 baud=RATE\n"
     "device water-meter id=77777781 address=8 baud=RATE\n"
     "device water-meter id=77770000 address=9 baud=RATE\n"
     "device water-meter id=77779999 address=10 baud=RATE\n",
     10, 0},
};

}  // namespace

TEST(FastSearch, FindsExactlyWhatTheClassicWaitsFind) {
    for (const TestBus& bus : testBuses) {
        for (std::int32_t rate : {2400, 9600}) {
            SCOPED_TRACE(testing::Message() << bus.name << ", " << rate << " Bd");
            const SearchSummary classic = search(bus.text, rate, TimingProfile::Classic);
            const SearchSummary fast = search(bus.text, rate, TimingProfile::Fast);
            // The demo bus has four devices at 9600 Bd and one at 2400 Bd.
            const int found = bus.found >= 0 ? bus.found : rate == 9600 ? 4 : 1;
            EXPECT_EQ(static_cast<int>(classic.table.size()), found);
            EXPECT_EQ(static_cast<int>(classic.anomalies.size()), bus.anomalies);

            EXPECT_EQ(fast.table, classic.table);
            EXPECT_EQ(fast.slavesFound, classic.slavesFound);
            EXPECT_EQ(fast.duplicateAddresses, classic.duplicateAddresses);
            EXPECT_EQ(fast.unreadableDevices, classic.unreadableDevices);
            EXPECT_EQ(fast.anomalies, classic.anomalies);
            // The same path through the tree, and the same data requests;
            // the fast waits end at bounds, so several answers to a mask are
            // asked once more there (late answers to an earlier mask would
            // not come again): each collision's selection goes twice in a row.
            // (A lone byte that is no acknowledge is asked again in both.)
            auto path = [](std::vector<std::string> masks) {
                masks.erase(std::unique(masks.begin(), masks.end()), masks.end());
                return masks;
            };
            EXPECT_EQ(path(fast.masks), path(classic.masks));
            EXPECT_EQ(fast.reqUd2, classic.reqUd2);
        }
    }
}

TEST(FastSearch, ProtocolNamesTheProfileOnceAfterTheParameterLine) {
    struct Case {
        TimingProfile timing;
        std::int32_t latencyMs;
        const char* line;  // the second line of the protocol
    } cases[] = {
        {TimingProfile::Classic, serialLatencyMs, "TX: 5 Bytes written\n"},
        {TimingProfile::Fast, serialLatencyMs, "timing: fast (EN 13757-2), allowance 20 ms"},
        {TimingProfile::Fast, tcpLatencyMs, "timing: fast (EN 13757-2), allowance 150 ms"},
        {TimingProfile::Fast, -5, "timing: fast (EN 13757-2), allowance 0 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SimRun sim;
        sim.bus->addDevice(plainMeter(0x12345678, 5));
        sim.command->timing = c.timing;
        sim.command->latencyMs = c.latencyMs;
        sim.run(CommandKind::Hallo);
        ASSERT_GE(sim.lines.size(), 2u);
        EXPECT_EQ(sim.lines[1], c.line);
        EXPECT_EQ(sim.count(c.line), 1);
        EXPECT_EQ(sim.command->response, CommandResponse::Ok);
    }
}

namespace {

// A reading's store as text lines: the header texts, every row, the failed
// telegram.
std::vector<std::string> storeLines(const TelegramStore& store) {
    std::vector<std::string> lines = {store.secondaryAddress, std::to_string(store.primaryAddress), store.accessNumber,
                                      store.status, "failed " + std::to_string(store.failedTelegram)};
    for (const RecordRow& row : store.rows) {
        if (row.telegramNo == 0) break;
        lines.push_back(std::to_string(row.telegramNo) + "." + std::to_string(row.recordNo) + " " + row.description +
                        " | " + row.value + " | " + row.unit + " | " + row.info);
    }
    return lines;
}

std::vector<std::string> readOut(const std::string& busText, std::int32_t rate, const char* secondary,
                                 TimingProfile timing) {
    SimRun sim;
    std::string error;
    EXPECT_TRUE(loadBusDescription(busText, *sim.bus, error)) << error;
    sim.bus->setLineBaudRate(rate);
    sim.command->timing = timing;
    sim.run(CommandKind::GetData, secondary);
    return storeLines(sim.command->store);
}

}  // namespace

TEST(FastSearch, ReadingsStoreTheSameWithBothProfiles) {
    // Devices whose records do not change with bus time (the S0 counter
    // does), with answers in pieces, after noise, late, and broken.
    struct Case {
        const char* bus;
        std::int32_t rate;
        const char* secondary;
        bool valid;
    } cases[] = {
        {"default\n", 9600, "26120001-QLM-63-0", true},
        {"default\n", 9600, "71543210-HMX-20-4", true},
        {"default\n", 2400, "44556677-WMX-2-7", true},
        {"device heat-meter id=61000001 address=1 baud=2400 chunk=24 chunk-gap=80\n", 2400, "61000001-HMX-20-4", true},
        {"device water-meter id=61000002 address=2 baud=9600 noise=00,FF latest-answer\n", 9600, "61000002-WMX-2-7",
         true},
        {"device water-meter id=61000003 address=3 baud=9600 lost-byte=20\n", 9600, "61000003-WMX-2-7", false},
        {"device water-meter id=61000004 address=4 baud=38400 trailing=E5\n", 38400, "61000004-WMX-2-7", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondary);
        const std::vector<std::string> classic = readOut(c.bus, c.rate, c.secondary, TimingProfile::Classic);
        const std::vector<std::string> fast = readOut(c.bus, c.rate, c.secondary, TimingProfile::Fast);
        ASSERT_GE(classic.size(), 5u);
        EXPECT_EQ(classic.size() > 5, c.valid);
        EXPECT_EQ(fast, classic);
    }
}
