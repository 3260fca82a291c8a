// The engine on lines that are not the clean simulated bus: an echoing
// converter, the wrong device answering, a line that answers everything,
// weak devices; every case with both timing profiles, in virtual time.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "mbus/core/secondary_address.h"
#include "mbus/link/frames.h"
#include "mbus/link/exchange.h"
#include "tests/support/sim_fixture.h"

namespace {

// The address of a secondary address text, as the engine reads a command's.
SecondaryAddress addressOf(const char* text) {
    SecondaryAddress address;
    parseSecondaryAddress(text, address);
    return address;
}

constexpr TimingProfile profiles[] = {TimingProfile::Classic, TimingProfile::Fast};

const char* profileName(TimingProfile timing) { return timing == TimingProfile::Fast ? "fast" : "classic"; }

// What a search ended with.
struct Searched {
    std::vector<std::string> table;  // "secondary primary", in the order found
    SearchProgress progress{};
    int selections = 0;
    std::vector<std::string> lines;
};

bool load(SimRun& sim, const std::string& busText) {
    std::string error;
    const bool loaded = loadBusDescription(busText, *sim.bus, error);
    EXPECT_TRUE(loaded) << error;
    return loaded;
}

Searched search(const std::string& busText, TimingProfile timing, std::int32_t rate = 9600,
                std::int64_t* busTimeNs = nullptr) {
    SimRun sim;
    load(sim, busText);
    sim.bus->setLineBaudRate(rate);
    sim.command->timing = timing;
    sim.run(CommandKind::SlaveSearch);
    Searched out;
    auto table = std::make_unique<SearchResultTable>();
    readSearchSnapshot(*sim.command, out.progress, *table);
    for (const SearchEntry& e : table->entries) {
        if (e.secondaryAddress[0] == '\0') break;
        out.table.push_back(std::string(e.secondaryAddress) + " " + std::to_string(e.primaryAddress));
    }
    out.selections = sim.bus->selectionCount();
    out.lines = sim.lines;
    if (busTimeNs) *busTimeNs = sim.bus->nowNs();
    return out;
}

struct Read {
    TelegramStore store{};
    std::vector<std::string> lines;
    std::vector<int> reqUd2CFields;
};

Read read(const std::string& busText, const char* address, TimingProfile timing) {
    SimRun sim;
    load(sim, busText);
    sim.command->timing = timing;
    sim.run(CommandKind::GetData, address);
    Read out;
    out.store = sim.command->store;
    out.lines = sim.lines;
    for (const SimFrame& f : sim.bus->masterFrames())
        if (isReqUd2(f)) out.reqUd2CFields.push_back(frameCField(f));
    return out;
}

int count(const std::vector<std::string>& lines, const std::string& line) {
    int n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
}

int rowCount(const TelegramStore& store) {
    int n = 0;
    while (n < telegramStoreRows && store.rows[n].telegramNo != 0) ++n;
    return n;
}

const std::string echoLine = "echo of the request removed";
const std::string lineFaultLine = "SLAVE_SEARCH: the line answers every selection: check the converter and the wiring";

// The demo bus at 9600 Bd, as every clean search finds it.
const std::vector<std::string> demoTable = {"26120001-QLM-63-0 1", "26120002-QLM-61-0 2", "71543210-HMX-20-4 10",
                                            "71543298-WMX-2-7 11"};

}  // namespace

TEST(LineEcho, SearchAndReadingFindWhatTheCleanLineGives) {
    struct Case {
        const char* line;
        bool echo;
    };
    const Case cases[] = {
        {"", false},
        {"line echo\n", true},
        {"line echo-every=2\n", true},
        {"line echo-every=3\n", true},
    };
    for (TimingProfile timing : profiles) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << profileName(timing) << " '" << c.line << "'");
            const Searched s = search(std::string(c.line) + "default\n", timing);
            EXPECT_EQ(s.table, demoTable);
            EXPECT_EQ(s.progress.outcome, SearchOutcome::Complete);
            EXPECT_EQ(s.progress.duplicateAddresses + s.progress.unreadableDevices, 0);
            EXPECT_EQ(count(s.lines, echoLine), c.echo ? 1 : 0);

            // Two telegrams, every record of both.
            const Read r = read(std::string(c.line) + "default\n", "71543210-HMX-20-4", timing);
            EXPECT_EQ(r.store.failedTelegram, 0);
            EXPECT_STREQ(r.store.secondaryAddress, "71543210-HMX-20-4");
            EXPECT_EQ(rowCount(r.store), rowCount(read("default\n", "71543210-HMX-20-4", timing).store));
            EXPECT_EQ(r.reqUd2CFields, (std::vector<int>{0x7B, 0x5B}));
            EXPECT_EQ(count(r.lines, echoLine), c.echo ? 1 : 0);
        }
    }
}

TEST(LineEcho, EchoIsFoundExchangeByExchange) {
    // Every second frame comes back: the flag follows each exchange, and the
    // answers are the device's own either way.
    for (TimingProfile timing : profiles) {
        SCOPED_TRACE(profileName(timing));
        SimRun sim;
        load(sim, "line echo-every=2\ndevice water-meter id=71543298 address=11\n");
        BusEngine& engine = sim.engine;
        LinkTransaction& t = engine.transaction();
        clearTransaction(t);
        t.port = PortHandle::attach(sim.bus);
        t.baudRate = 9600;
        t.timing = timing;
        t.latencyMs = 0;
        std::vector<bool> echoed;
        for (int i = 0; i < 4; ++i) {
            buildSelect(t, addressOf("71543298-WMX-2-7"));
            transact(engine, t);
            EXPECT_EQ(classifyAnswer(t), AnswerClass::Ack);
            echoed.push_back(t.echoRemoved);
            buildReqUd2(t, addressSelected, i % 2 == 0);
            transact(engine, t);
            EXPECT_TRUE(judgeUd2(t.rx, t.rxLength).passed());
            echoed.push_back(t.echoRemoved);
        }
        EXPECT_EQ(echoed, (std::vector<bool>{false, true, false, true, false, true, false, true}));
        EXPECT_EQ(count(sim.lines, echoLine), 1);
    }
}

TEST(LineEcho, LateDevicesBehindAnEchoAreFoundToo) {
    for (TimingProfile timing : profiles) {
        for (std::int32_t rate : {2400, 9600}) {
            SCOPED_TRACE(testing::Message() << profileName(timing) << " " << rate);
            const std::string baud = " baud=" + std::to_string(rate);
            const std::string bus =
                "line echo\n"
                "device water-meter id=31000001 address=1 latest-answer" +
                baud +
                "\n"
                "device heat-meter id=31000010 address=3 latest-answer" +
                baud +
                "\n"
                "device water-meter id=31000011 address=4 delay-ms=40" +
                baud + "\n";
            const Searched s = search(bus, timing, rate);
            EXPECT_EQ(s.table,
                      (std::vector<std::string>{"31000001-WMX-2-7 1", "31000010-HMX-20-4 3", "31000011-WMX-2-7 4"}));
            EXPECT_EQ(s.progress.outcome, SearchOutcome::Complete);
        }
    }
}

TEST(WrongDevice, ReadingFailsNamingBothAddresses) {
    // The selected device is not on the line; another takes every selection.
    const std::string bus = "device water-meter id=12345678 address=3 answers-any-selection\n";
    for (TimingProfile timing : profiles) {
        SCOPED_TRACE(profileName(timing));
        const Read r = read(bus, "87654321-XYZ-9-9", timing);
        EXPECT_EQ(r.store.failedTelegram, 1);
        EXPECT_STREQ(r.store.answeredBy, "12345678-WMX-2-7");
        EXPECT_STREQ(r.store.secondaryAddress, "");  // no reading of the selected device
        EXPECT_EQ(rowCount(r.store), 0);
        EXPECT_EQ(r.lines.back(),
                  "GET_DATA: the answer came from slave 12345678-WMX-2-7, not from the selected slave "
                  "87654321-XYZ-9-9");

        // Wildcards in the selection are matched as wildcards.
        const Read own = read(bus, "1234FFFF-WMX-255-255", timing);
        EXPECT_EQ(own.store.failedTelegram, 0);
        EXPECT_STREQ(own.store.answeredBy, "");
        const Read other = read(bus, "1234FFFF-WMX-255-6", timing);
        EXPECT_STREQ(other.store.answeredBy, "12345678-WMX-2-7");
    }
}

TEST(WrongDevice, SearchListsADeviceThatTakesEverySelectionOnce) {
    for (TimingProfile timing : profiles) {
        SCOPED_TRACE(profileName(timing));
        const Searched s = search("device water-meter id=12345678 address=3 answers-any-selection\n", timing);
        EXPECT_EQ(s.table, std::vector<std::string>{"12345678-WMX-2-7 3"});
        EXPECT_EQ(s.progress.slavesFound, 1);
        EXPECT_EQ(s.progress.outcome, SearchOutcome::Complete);
        // Named once, as answering masks it does not match.
        EXPECT_EQ(s.progress.foreignAnswers, 1);
        EXPECT_EQ(s.progress.anomalies[0].kind, SearchAnomalyKind::AnswersForeignSelections);
        EXPECT_STREQ(s.progress.anomalies[0].secondaryAddress, "12345678-WMX-2-7");
        EXPECT_EQ(count(s.lines,
                        "SLAVE_SEARCH: slave 12345678-WMX-2-7 answers selections that do not match its "
                        "address"),
                  1);
        // Never entered under a mask it does not match: the ten first-digit
        // masks and nothing deeper.
        EXPECT_EQ(s.selections, 10);
    }
}

TEST(WrongDevice, ADeviceTakingEverySelectionAmongOthersEndsTheSearchSoonSayingItIsIncomplete) {
    // Its acknowledge collides with every real device's, so none of them can
    // be selected alone: the search does not follow the collisions down
    // (hundreds of masks), it names the masks the device hid.
    for (TimingProfile timing : profiles) {
        SCOPED_TRACE(profileName(timing));
        std::int64_t cleanNs = 0;
        search("default\n", timing, 9600, &cleanNs);
        std::int64_t hidingNs = 0;
        const Searched s = search("default\ndevice water-meter id=55555555 address=3 answers-any-selection\n", timing,
                                  9600, &hidingNs);
        EXPECT_EQ(s.progress.outcome, SearchOutcome::Incomplete);
        EXPECT_LE(hidingNs, cleanNs * 2) << hidingNs / 1000000 << " ms against " << cleanNs / 1000000;
        EXPECT_EQ(s.table, std::vector<std::string>{"55555555-WMX-2-7 3"});
        // The converters under 2 and the meters under 7 are hidden.
        ASSERT_EQ(s.progress.hiddenMasks, 2);
        std::vector<std::string> hidden;
        for (int i = 0; i < keptAnomalies(s.progress); ++i) {
            const SearchAnomaly& a = s.progress.anomalies[i];
            if (a.kind != SearchAnomalyKind::HiddenDevices) continue;
            hidden.push_back(a.mask);
            EXPECT_STREQ(a.secondaryAddress, "55555555-WMX-2-7");
        }
        EXPECT_EQ(hidden, (std::vector<std::string>{"2F FF FF FF FF FF FF FF", "7F FF FF FF FF FF FF FF"}));
        EXPECT_EQ(count(s.lines,
                        "SLAVE_SEARCH: slave 55555555-WMX-2-7 answers every selection; devices under 2 "
                        "mask(s) are hidden by it"),
                  1);
    }
}

TEST(SilentDevice, ADeviceThatNeverSendsDataIsListedByItsIdInAboutTheCleanTime) {
    // It takes its selection with E5 and leaves every data request
    // unanswered: it is followed down by selections alone to its
    // identification number and listed apart; the other devices are found
    // as on a clean line, within twice its bus time (each silent device
    // costs its unanswered data requests and one walk down its digits).
    for (TimingProfile timing : profiles) {
        SCOPED_TRACE(profileName(timing));
        std::int64_t cleanNs = 0;
        const Searched clean = search("default\n", timing, 9600, &cleanNs);
        std::int64_t silentNs = 0;
        const Searched s = search(
            "default\ndevice water-meter id=71543255 address=30 no-data\n"
            "device water-meter id=90000001 address=31 no-data\n",
            timing, 9600, &silentNs);
        EXPECT_EQ(s.progress.outcome, SearchOutcome::Complete);
        EXPECT_EQ(s.table, clean.table);
        ASSERT_EQ(s.progress.notAnsweringData, 2);
        EXPECT_STREQ(s.progress.silentDevices[0].identification, "71543255");
        EXPECT_STREQ(s.progress.silentDevices[0].mask, "71 54 32 55 FF FF FF FF");
        EXPECT_STREQ(s.progress.silentDevices[1].identification, "90000001");
        EXPECT_EQ(count(s.lines, "SLAVE_SEARCH: slave 71543255 takes its selection but answers no data request"), 1);
        EXPECT_EQ(s.progress.unreadableDevices + s.progress.duplicateAddresses, 0);
        EXPECT_LE(silentNs, cleanNs * 2) << silentNs / 1000000 << " ms against " << cleanNs / 1000000;
    }
}

TEST(StuckLine, SearchEndsWithALineFaultAndListsOnlyRealDevices) {
    struct Case {
        const char* name;
        const char* bus;
    };
    const Case cases[] = {
        {"E5 to everything, empty line", "line stuck\n"},
        {"E5 to everything, demo bus", "line stuck\ndefault\n"},
        {"noise to everything, empty line", "line stuck=noise\n"},
        {"noise to everything, demo bus", "line stuck=noise\ndefault\n"},
    };
    std::set<std::string> real(demoTable.begin(), demoTable.end());
    for (TimingProfile timing : profiles) {
        for (std::int32_t rate : {2400, 9600}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << profileName(timing) << " " << rate << " Bd, " << c.name);
                const Searched s = search(c.bus, timing, rate);
                EXPECT_EQ(s.progress.outcome, SearchOutcome::LineFault);
                EXPECT_EQ(s.progress.searchState, SearchState::Ended);
                EXPECT_EQ(count(s.lines, lineFaultLine), 1);
                // Found devices are devices of the bus; no address it made up is named.
                for (const std::string& entry : s.table) EXPECT_TRUE(real.count(entry)) << entry;
                EXPECT_EQ(s.progress.duplicateAddresses, 0);
                EXPECT_EQ(s.progress.unreadableDevices, 0);
                // A full descent, then at most the leaf limit.
                EXPECT_LE(s.selections, 12 + 16);
            }
        }
    }
}

TEST(StuckLine, ANoisyLineEndsInsteadOfBranchingWithoutEnd) {
    // Noise makes collisions where nobody is; under a byte position each
    // opens 255 more masks. The search never branches without end and names
    // no device that is not there.
    std::set<std::string> real(demoTable.begin(), demoTable.end());
    for (TimingProfile timing : profiles) {
        for (const char* bus : {"line idle-noise=10\ndefault\n", "line idle-noise=50\n"}) {
            SCOPED_TRACE(testing::Message() << profileName(timing) << " " << bus);
            const Searched s = search(bus, timing);
            // Either the search sees through the noise (a lone byte is asked
            // again) and lists exactly the bus, or it ends as a line fault.
            if (s.progress.outcome == SearchOutcome::Complete) {
                EXPECT_EQ(s.table, demoTable);
            } else {
                EXPECT_EQ(s.progress.outcome, SearchOutcome::LineFault);
                EXPECT_EQ(count(s.lines, lineFaultLine), 1);
            }
            for (const std::string& entry : s.table) EXPECT_TRUE(real.count(entry)) << entry;
            EXPECT_LT(s.selections, 20000);
        }
    }
}

TEST(NoisyLine, StrayBytesAndNoiseFindWhatTheCleanLineFinds) {
    // A stray byte now and then, noise bytes between every two answers, a
    // slave bus with a little noise that also spoils answers: a lone byte
    // that is no acknowledge is asked again, a damaged telegram requested
    // again, so the search lists the demo bus as on a clean line; within
    // 1.5 times the clean line's bus time where the noise is occasional
    // (noise after every frame makes every silent mask a question twice).
    struct Case {
        const char* line;
        bool occasional;
    };
    const Case cases[] = {{"line stray-every=3\n", true},
                          {"line noise-between=3C\n", false},
                          {"line idle-noise=0.3 noise-in-answers\n", true}};
    for (TimingProfile timing : profiles) {
        for (std::int32_t rate : {2400, 9600}) {
            std::int64_t cleanNs = 0;
            const Searched clean = search("default\n", timing, rate, &cleanNs);
            ASSERT_FALSE(clean.table.empty());
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << profileName(timing) << " " << rate << " Bd, " << c.line);
                std::int64_t noisyNs = 0;
                const Searched s = search(std::string(c.line) + "default\n", timing, rate, &noisyNs);
                EXPECT_EQ(s.progress.outcome, SearchOutcome::Complete);
                EXPECT_EQ(s.table, clean.table);
                EXPECT_EQ(s.progress.sharedPrimaryAddresses + s.progress.duplicateAddresses, 0);
                if (c.occasional) {
                    EXPECT_LE(noisyNs * 2, cleanNs * 3) << noisyNs / 1000000 << " ms against " << cleanNs / 1000000;
                }
            }
        }
    }
}

TEST(NoisyLine, NoiseByAnEchoingConverterIsNotTakenForLateAnswers) {
    // An echoing converter with noise on the idle line: a noise byte just
    // ahead of the echo, or one that damages it, makes an answer no device
    // repeats. That is noise, not a late answer: the allowance stays as the
    // devices showed it (raising it would let more noise into every window),
    // and nothing in the list or beside it is made up.
    for (bool primary : {false, true}) {
        SCOPED_TRACE(primary ? "primary scan" : "search");
        SimRun sim;
        load(sim, "line echo idle-noise=2\ndefault\n");
        sim.command->timing = TimingProfile::Fast;
        sim.command->learnAllowance = true;
        SearchProgress progress;
        std::vector<int> primaries;
        const std::vector<std::string> listed = sim.scan(primary, progress, PrimaryRange{0, 20}, &primaries);
        std::vector<std::string> rows;
        for (std::size_t i = 0; i < listed.size(); ++i) rows.push_back(listed[i] + " " + std::to_string(primaries[i]));
        EXPECT_EQ(rows, demoTable);
        EXPECT_EQ(progress.outcome, SearchOutcome::Complete);
        EXPECT_EQ(progress.notAnsweringData + progress.sharedPrimaryAddresses + progress.duplicateAddresses, 0);
        EXPECT_EQ(sim.engine.transaction().learned.raised, 0);
        EXPECT_GT(sim.bus->lineNoiseBytes(), 0);
        for (const std::string& l : sim.lines) EXPECT_EQ(l.find("allowance raised"), std::string::npos) << l;
    }
}

TEST(StuckLine, AFullBusOfRealDevicesIsNotCutShort) {
    // 250 devices with long shared prefixes (ids 00000000..00000249), and 250
    // spread ones; some of them weak or late.
    std::string sequential;
    std::string spread;
    std::vector<std::string> expectedSequential;
    for (int i = 0; i < 250; ++i) {
        char id[9];
        std::snprintf(id, sizeof id, "%08d", i);
        const char* knob = i % 50 == 7 ? " miss-every=3" : i % 50 == 9 ? " latest-answer" : "";
        sequential += "device water-meter id=" + std::string(id) + " address=" + std::to_string(i) + knob + "\n";
        expectedSequential.push_back(std::string(id) + "-WMX-2-7 " + std::to_string(i));
        std::snprintf(id, sizeof id, "%08u", static_cast<unsigned>((i * 2654435761u) % 100000000u));
        spread += "device water-meter id=" + std::string(id) + " address=" + std::to_string(i) + knob + "\n";
    }
    for (TimingProfile timing : profiles) {
        SCOPED_TRACE(profileName(timing));
        const Searched s = search(sequential, timing);
        EXPECT_EQ(s.table, expectedSequential);
        EXPECT_EQ(s.progress.outcome, SearchOutcome::Complete);
        const Searched t = search(spread, timing);
        EXPECT_EQ(t.table.size(), 250u);
        EXPECT_EQ(t.progress.slavesFound, 250);
        EXPECT_EQ(t.progress.outcome, SearchOutcome::Complete);
    }
}

TEST(StuckLine, TwoDevicesSharingAnAddressAreNoLineFault) {
    // A pair at one address fails one leaf, then the search goes on.
    for (TimingProfile timing : profiles) {
        SCOPED_TRACE(profileName(timing));
        const Searched s = search(
            "device water-meter id=51000004 address=5 delay-ms=1\n"
            "device water-meter id=51000004 address=6 delay-ms=1\n"
            "device water-meter id=51000005 address=7\n",
            timing);
        EXPECT_EQ(s.progress.outcome, SearchOutcome::Complete);
        EXPECT_EQ(s.progress.duplicateAddresses, 1);
        EXPECT_EQ(s.table, std::vector<std::string>{"51000005-WMX-2-7 7"});
    }
}

TEST(WeakDevice, DataRequestsAreRepeatedWithTheSameFcbAndSelectionsAreNot) {
    struct Case {
        int missEvery;
        std::vector<int> cFields;  // the reading's REQ_UD2 C fields
        int repeats;
    };
    // The heat meter sends two telegrams (7B, then 5B). Every second request
    // missed: the second goes again unchanged; every third: the third
    // request, the second telegram's one, ... The selection of the reading
    // is the first request the device sees only for REQ_UD2.
    const Case cases[] = {
        {2, {0x7B, 0x5B, 0x5B}, 1},
        {3, {0x7B, 0x5B}, 0},
        {1, {0x7B, 0x7B, 0x7B}, 2},
    };
    for (TimingProfile timing : profiles) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << profileName(timing) << " miss-every=" << c.missEvery);
            const std::string bus =
                "device heat-meter id=71543210 address=10 miss-every=" + std::to_string(c.missEvery) + "\n";
            const Read r = read(bus, "71543210-HMX-20-4", timing);
            EXPECT_EQ(r.reqUd2CFields, c.cFields);
            EXPECT_EQ(count(r.lines, "REQ_UD2 repeated (1 of 2)"), c.repeats >= 1 ? 1 : 0);
            EXPECT_EQ(count(r.lines, "REQ_UD2 repeated (2 of 2)"), c.repeats >= 2 ? 1 : 0);
            EXPECT_EQ(r.store.failedTelegram, c.missEvery == 1 ? 1 : 0);
            if (c.missEvery != 1) {
                // Both telegrams, not the first one twice.
                EXPECT_EQ(r.store.rows[rowCount(r.store) - 1].telegramNo, 2);
            }
        }
    }
}

TEST(WeakDevice, SearchFindsWeakDevicesWithoutRepeatingSelections) {
    // A second search on the same line: the devices' second data request is
    // the one they miss (the first search's header read was the first).
    const std::string weak =
        "device water-meter id=61000001 address=1 miss-every=2\n"
        "device water-meter id=61000002 address=2 miss-every=2\n"
        "device water-meter id=62000003 address=3 miss-every=2\n"
        "device heat-meter id=63000004 address=4\n";
    const std::vector<std::string> all = {"61000001-WMX-2-7 1", "61000002-WMX-2-7 2", "62000003-WMX-2-7 3",
                                          "63000004-HMX-20-4 4"};
    for (TimingProfile timing : profiles) {
        SCOPED_TRACE(profileName(timing));
        SimRun sim;
        load(sim, weak);
        sim.command->timing = timing;
        sim.run(CommandKind::SlaveSearch);
        const int selections = sim.bus->selectionCount();
        EXPECT_EQ(count(sim.lines, "REQ_UD2 repeated (1 of 2)"), 0);
        sim.run(CommandKind::SlaveSearch);
        SearchProgress progress;
        auto table = std::make_unique<SearchResultTable>();
        readSearchSnapshot(*sim.command, progress, *table);
        std::vector<std::string> found;
        for (int i = 0; i < progress.slavesFound; ++i)
            found.push_back(std::string(table->entries[i].secondaryAddress) + " " +
                            std::to_string(table->entries[i].primaryAddress));
        EXPECT_EQ(found, all);
        EXPECT_EQ(progress.outcome, SearchOutcome::Complete);
        // One repeat per weak device, and the same masks as the first time.
        EXPECT_EQ(count(sim.lines, "REQ_UD2 repeated (1 of 2)"), 3);
        EXPECT_EQ(sim.bus->selectionCount(), selections);
    }
}

TEST(SearchEnd, OutcomeSaysHowTheSearchEnded) {
    // Set from the frame observer at the 15th master frame: an abort, or the
    // port vanishing. While the search runs, the published outcome is Running.
    enum class Act { Nothing, Abort, PullPort };
    struct Case {
        const char* name;
        CommandKind command;
        Act act;
        SearchOutcome outcome;
    };
    const Case cases[] = {
        {"search to the end", CommandKind::SlaveSearch, Act::Nothing, SearchOutcome::Complete},
        {"search aborted", CommandKind::SlaveSearch, Act::Abort, SearchOutcome::Aborted},
        {"search, port pulled", CommandKind::SlaveSearch, Act::PullPort, SearchOutcome::PortLost},
        {"primary scan to the end", CommandKind::PrimarySearch, Act::Nothing, SearchOutcome::Complete},
        {"primary scan aborted", CommandKind::PrimarySearch, Act::Abort, SearchOutcome::Aborted},
        {"primary scan, port pulled", CommandKind::PrimarySearch, Act::PullPort, SearchOutcome::PortLost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRun sim;
        load(sim, "default\n");
        int frames = 0;
        std::vector<SearchOutcome> seen;
        SimulatedBus* bus = sim.bus.get();
        BusEngine* engine = &sim.engine;
        BusCommand* command = sim.command.get();
        sim.bus->setFrameObserver([&, bus, engine, command](const SimFrame& f) {
            if (!f.fromMaster) return;
            if (++frames == 15) {
                if (c.act == Act::Abort) engine->requestAbort();
                if (c.act == Act::PullPort) bus->setVanished(true);
            }
            std::lock_guard<std::mutex> lock(command->snapshotMutex);
            seen.push_back(command->search.outcome);
        });
        if (c.command == CommandKind::PrimarySearch) {
            sim.command->port = PortHandle::attach(sim.bus);
            sim.command->baudRate = 9600;
            sim.engine.runPrimaryScan(*sim.command, {0, 30});
        } else {
            sim.run(c.command);
        }
        // An abort or a lost port ends it after that step; the whole walk is longer.
        if (c.act == Act::Nothing)
            EXPECT_GT(frames, 30);
        else
            EXPECT_LE(frames, 16);
        for (SearchOutcome o : seen) EXPECT_EQ(o, SearchOutcome::Running);
        EXPECT_EQ(sim.command->search.outcome, c.outcome);
        EXPECT_EQ(sim.command->search.searchState, SearchState::Ended);
    }
}
