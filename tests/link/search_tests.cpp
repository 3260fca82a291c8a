// "SLAVE_SEARCH" against the simulated bus in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "mbus/link/bus_engine.h"
#include "mbus/link/search.h"
#include "tests/support/scripted_port.h"
#include "tests/support/sim_fixture.h"

namespace {

// The eight mask bytes m0..m7 of a logged selection as the search keeps them
// ("%02X" each, no blanks): the wire carries m3 m2 m1 m0 m5 m4 m6 m7.
std::string maskOf(const SimFrame& frame) {
    // Indices 7 to 14 are read without a length check, so only pass frames that isSelection has
    // accepted.
    const auto& b = frame.bytes;
    // Positions of m0 to m7 in the frame, whose mask starts at byte 7, after the start, length, C,
    // A and CI bytes. For the id 12345678 the bytes 7 to 10 are 78 56 34 12; reading 10, 9, 8, 7
    // turns them back into "12345678".
    const int order[8] = {10, 9, 8, 7, 12, 11, 13, 14};
    std::string text;
    // Two hex digits and the terminating zero.
    char cell[3];
    for (int i : order) {
        std::snprintf(cell, sizeof cell, "%02X", b[i]);
        text += cell;
    }
    return text;
}

// Keeps the order of the master's frames and any repeats, so a test can check the path of the
// search as well as the set of masks it tried.
std::vector<std::string> selectionMasks(const SimulatedBus& bus) {
    std::vector<std::string> masks;
    for (const SimFrame& f : bus.masterFrames())
        if (isSelection(f)) masks.push_back(maskOf(f));
    return masks;
}

// Lists the snapshot's entries as "secondary primary", for example "12345678-ABC-1-7 5", in table
// order.
std::vector<std::string> tableEntries(const BusCommand& command) {
    SearchProgress progress;
    SearchResultTable table;
    readSearchSnapshot(command, progress, table);
    std::vector<std::string> found;
    for (const SearchEntry& e : table.entries) {
        // An empty address marks the end of the used part. A completely filled table has no such
        // entry, and the loop then ends with the array.
        if (e.secondaryAddress[0] == '\0') break;
        found.push_back(std::string(e.secondaryAddress) + " " + std::to_string(e.primaryAddress));
    }
    return found;
}

SearchProgress progressOf(const BusCommand& command) {
    SearchProgress progress;
    SearchResultTable table;
    readSearchSnapshot(command, progress, table);
    return progress;
}

}  // namespace

// With no answer at any first digit there is nothing to descend into, so the search stays on the
// top level and sends no data request.
TEST(Search, EmptyBusTriesTenMasks) {
    SimRun sim;
    sim.run(CommandKind::SlaveSearch);
    std::vector<std::string> expected;
    // One digit and fifteen F wildcards make the 16 digits of the eight mask bytes.
    for (int d = 0; d <= 9; ++d) expected.push_back(std::to_string(d) + "FFFFFFFFFFFFFFF");
    EXPECT_EQ(selectionMasks(*sim.bus), expected);
    EXPECT_EQ(sim.bus->reqUd2Count(), 0);
    EXPECT_TRUE(tableEntries(*sim.command).empty());
    const SearchProgress p = progressOf(*sim.command);
    // The progress keeps the last mask tried, here with blanks between the bytes, unlike the text
    // from maskOf.
    EXPECT_STREQ(p.searchMask, "9F FF FF FF FF FF FF FF");
    EXPECT_EQ(p.searchState, SearchState::Ended);
    EXPECT_EQ(p.slavesFound, 0);
    // Has to be an ASSERT: the next check indexes lines[1].
    ASSERT_GE(sim.lines.size(), 2u);
    EXPECT_EQ(sim.lines[1], "SLAVE_SEARCH: started");  // after the command line
    EXPECT_EQ(sim.lines.back(), "SLAVE_SEARCH: finished");
    EXPECT_EQ(sim.count("slave search finished\n"), 1);
}

TEST(Search, OneDeviceIsReadOnceAndEntered) {
    SimRun sim;
    sim.bus->addDevice(plainMeter(0x12345678, 5));
    sim.run(CommandKind::SlaveSearch);
    // One selection for each first digit. The device is alone under 1F.. and is read there, so no
    // deeper level is opened.
    EXPECT_EQ(sim.bus->selectionCount(), 10);
    EXPECT_EQ(sim.bus->reqUd2Count(), 1);
    for (const SimFrame& f : sim.bus->masterFrames()) {
        if (isReqUd2(f)) {
            // 0x5B is REQ_UD2 with the frame count bit clear and marked valid; with the bit set it
            // would be 0x7B.
            EXPECT_EQ(frameCField(f), 0x5B);
        }
    }
    EXPECT_EQ(tableEntries(*sim.command), std::vector<std::string>{"12345678-ABC-1-7 5"});
    EXPECT_EQ(progressOf(*sim.command).slavesFound, 1);
    EXPECT_EQ(sim.count("SLAVE_SEARCH: found 12345678-ABC-1-7   5"), 1);
    EXPECT_EQ(sim.count("found slave\t12345678-ABC-1-7\t5\n"), 1);
    EXPECT_EQ(sim.count("stat = 1     err = 0\n"), 1);
}

TEST(Search, TwoNeighboursAreSeparatedAtTheLastDigit) {
    SimRun sim;
    // Added in descending order on purpose of the last check: the table must follow the order of
    // the masks, not the order on the bus.
    sim.bus->addDevice(plainMeter(0x12345679, 9));
    sim.bus->addDevice(plainMeter(0x12345678, 8));
    sim.run(CommandKind::SlaveSearch);
    const std::vector<std::string> masks = selectionMasks(*sim.bus);
    // Down through the collisions at 1, 12, 123, ... 1234567, each level tried from 0.
    const std::vector<std::string> descent = {
        "0FFFFFFF", "1FFFFFFF", "10FFFFFF", "11FFFFFF", "12FFFFFF", "120FFFFF", "121FFFFF", "122FFFFF",
        "123FFFFF", "1230FFFF", "1231FFFF", "1232FFFF", "1233FFFF", "1234FFFF", "12340FFF",
    };
    ASSERT_GE(masks.size(), descent.size());
    // The table above holds the eight id digits only; manufacturer, version and medium stay
    // wildcards during this descent.
    for (std::size_t i = 0; i < descent.size(); ++i) EXPECT_EQ(masks[i], descent[i] + "FFFFFFFF") << i;
    // The last level: 12345670 to 12345679, then back up: 1234568F, 1234569F, ... 9F.
    const auto last = std::find(masks.begin(), masks.end(), "12345670FFFFFFFF");
    ASSERT_NE(last, masks.end());
    // Guards the indexing of last[9] and last[10] below.
    ASSERT_GE(masks.end() - last, 12);
    EXPECT_EQ(last[9], "12345679FFFFFFFF");
    // After the digit 9 the search goes back one level, where 7 was the digit that collided, and
    // carries on with 8.
    EXPECT_EQ(last[10], "1234568FFFFFFFFF");
    EXPECT_EQ(masks.back(), "9FFFFFFFFFFFFFFF");
    // Seven collisions open seven levels below the first. All eight levels run through their ten
    // digits, which gives 8 * 10 = 80 selections.
    EXPECT_EQ(masks.size(), 80u);
    EXPECT_EQ(sim.bus->reqUd2Count(), 2);
    // One such line for each of the seven collisions, at 1, 12, 123 and so on to 1234567.
    EXPECT_EQ(sim.count("stat = 2     err = 1\n"), 7);
    EXPECT_EQ(tableEntries(*sim.command), (std::vector<std::string>{"12345678-ABC-1-7 8", "12345679-ABC-1-7 9"}));
}

TEST(Search, SameIdDifferentManufacturersAreSeparatedInTheCode) {
    struct Case {
        // The code that sorts first; its device gets primary address 1 but is added to the bus
        // last, so the expected table order comes from the masks.
        const char* first;
        const char* second;
    } cases[] = {{"ABC", "ABD"}, {"ABC", "ZZZ"}};
    // The manufacturer code packs three letters as 5-bit numbers: ABC is 0443, ABD 0444 and ZZZ
    // 6B5A. The first pair therefore splits only at the fourth hex digit of the code, the second
    // pair at its first digit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        SimRun sim;
        sim.bus->addDevice(plainMeter(0x12345678, 2, c.second));
        sim.bus->addDevice(plainMeter(0x12345678, 1, c.first));
        sim.run(CommandKind::SlaveSearch);
        EXPECT_EQ(tableEntries(*sim.command),
                  (std::vector<std::string>{std::string("12345678-") + c.first + "-1-7 1",
                                            std::string("12345678-") + c.second + "-1-7 2"}));
        EXPECT_EQ(sim.count("2 Slaves mit gleicher Sekundaeradresse gefunden!!\n"), 0);
        EXPECT_EQ(progressOf(*sim.command).duplicateAddresses, 0);
    }
}

// Both ids share their first seven digits, so the search is driven down to the last one. There it
// tries 0 to 9: 12345678 answers alone at 8, while no mask is sent that matches the A.
TEST(Search, IdWithANibbleAboveNineIsNeverFound) {
    SimRun sim;
    sim.bus->addDevice(plainMeter(0x1234567A, 2));
    sim.bus->addDevice(plainMeter(0x12345678, 1));
    sim.run(CommandKind::SlaveSearch);
    EXPECT_EQ(tableEntries(*sim.command), std::vector<std::string>{"12345678-ABC-1-7 1"});
    EXPECT_EQ(progressOf(*sim.command).searchState, SearchState::Ended);
}

TEST(Search, AbortEndsTheSearchAfterTheCurrentStep) {
    SimRun sim;
    sim.bus->addDevice(plainMeter(0x12345678, 5));
    std::atomic<int> selections{0};
    // The abort arrives while the second selection (the one the device takes) is on the line.
    sim.bus->setFrameObserver([&](const SimFrame& f) {
        // The counter stands last in the condition, so answers and data requests do not advance
        // it. The second selection is the mask 1F.., after a silent 0F...
        if (f.fromMaster && isSelection(f) && ++selections == 2) sim.engine.status().abortRequested = true;
    });
    sim.run(CommandKind::SlaveSearch);
    // The observer refers to the local counter, which is destroyed before sim, so it is taken out
    // while both still exist.
    sim.bus->setFrameObserver({});
    EXPECT_EQ(sim.bus->selectionCount(), 2);
    EXPECT_EQ(sim.bus->reqUd2Count(), 1);  // the step still reads its device
    EXPECT_EQ(tableEntries(*sim.command), std::vector<std::string>{"12345678-ABC-1-7 5"});
    const SearchProgress p = progressOf(*sim.command);
    EXPECT_EQ(p.searchState, SearchState::Ended);
    // The mask stays where the search stopped instead of running on to 9F.
    EXPECT_STREQ(p.searchMask, "1F FF FF FF FF FF FF FF");
    // The request is used up by the search it ended and must not be left for the next command.
    EXPECT_FALSE(sim.engine.status().abortRequested);
    EXPECT_EQ(sim.lines.back(), "SLAVE_SEARCH: finished");
}

TEST(Search, StaleAbortRequestDoesNotEndTheNextSearch) {
    SimRun sim;
    // The first digit 5 puts the device under the sixth mask, so a search cut short by the old
    // request would miss it.
    sim.bus->addDevice(plainMeter(0x52345678, 5));
    sim.engine.status().abortRequested = true;  // clicked while no search ran
    sim.run(CommandKind::SlaveSearch);
    EXPECT_EQ(sim.bus->selectionCount(), 10);
    EXPECT_EQ(tableEntries(*sim.command), std::vector<std::string>{"52345678-ABC-1-7 5"});
}

TEST(Search, TableHolds250DevicesAndCountsTheRest) {
    // 250 fills the table exactly; 251 is the smallest number that overflows it.
    for (int devices : {250, 251}) {
        SCOPED_TRACE(devices);
        SimRun sim;
        for (int i = 0; i < devices; ++i) {
            // BCD ids 00000000 ... 00000250
            const std::uint32_t id = static_cast<std::uint32_t>((i / 100) << 8 | (i / 10 % 10) << 4 | (i % 10));
            // The primary addresses run from 0 to 249, and device 250 gets 0 again. The repeat
            // does no harm here, because the search tells devices apart by their secondary
            // address.
            sim.bus->addDevice(plainMeter(id, static_cast<std::uint8_t>(i % 250)));
        }
        sim.run(CommandKind::SlaveSearch);
        const std::vector<std::string> entries = tableEntries(*sim.command);
        // An ASSERT, since front() and back() need a filled vector.
        ASSERT_EQ(entries.size(), 250u);
        EXPECT_EQ(entries.front(), "00000000-ABC-1-7 0");
        EXPECT_EQ(entries.back(), "00000249-ABC-1-7 249");
        // The count goes on past the end of the table: 251 devices give 251 found and 1 beyond it.
        EXPECT_EQ(progressOf(*sim.command).slavesFound, devices);
        EXPECT_EQ(progressOf(*sim.command).entriesBeyondTable, devices - 250);
        if (devices == 251) {
            // The device that has no room in the table is still reported in the log.
            EXPECT_EQ(sim.count("SLAVE_SEARCH: found 00000250-ABC-1-7   0"), 1);
        }
    }
}

TEST(Search, UnreadableAddressAtFullDepthDoesNotHideLaterDevices) {
    struct Case {
        const char* name;
        std::vector<SimDevice> devices;
        SearchAnomalyKind kind;
    };
    SimDevice broken = plainMeter(0x12345678, 1);
    // The device answers its selection, but its telegram fails the checksum under each mask, so
    // going deeper cannot help.
    broken.faults.badChecksum = true;
    std::vector<Case> cases = {
        {"telegram always fails", {broken, plainMeter(0x22345678, 3)}, SearchAnomalyKind::Unreadable},
        {"two identical addresses",
         {plainMeter(0x12345678, 1), plainMeter(0x12345678, 2), plainMeter(0x22345678, 3)},
         SearchAnomalyKind::DuplicateAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRun sim;
        for (const SimDevice& d : c.devices) sim.bus->addDevice(d);
        sim.run(CommandKind::SlaveSearch);
        // Both cases log the same text; only the anomaly kind and the counters checked below tell
        // them apart.
        EXPECT_EQ(sim.count("2 Slaves mit gleicher Sekundaeradresse gefunden!!\n"), 1);
        // Neither case enters 12345678, not even once for the duplicates, yet the search must go
        // on to the device under 2.
        EXPECT_EQ(tableEntries(*sim.command), std::vector<std::string>{"22345678-ABC-1-7 3"});
        EXPECT_EQ(progressOf(*sim.command).searchState, SearchState::Ended);
        EXPECT_EQ(selectionMasks(*sim.bus).back(), "9FFFFFFFFFFFFFFF");
        // The skipped address as data: its kind and the full mask.
        const SearchProgress p = progressOf(*sim.command);
        const bool duplicate = c.kind == SearchAnomalyKind::DuplicateAddress;
        EXPECT_EQ(p.duplicateAddresses, duplicate ? 1 : 0);
        EXPECT_EQ(p.unreadableDevices, duplicate ? 0 : 1);
        EXPECT_EQ(p.anomalies[0].kind, c.kind);
        // The id, then the manufacturer, version and medium. ABC is 1 * 1024 + 2 * 32 + 3 = 1091,
        // or 0443 hex.
        EXPECT_STREQ(p.anomalies[0].mask, "12 34 56 78 04 43 01 07");
        EXPECT_STREQ(p.anomalies[0].secondaryAddress, "12345678-ABC-1-7");
    }
}

TEST(Search, DevicesThatSetAcdOrDfcAreFoundAtTheirMask) {
    // Without the four data C fields such a device looks unreadable: the
    // search would descend below it to full depth.
    for (std::uint8_t c : {0x18, 0x28, 0x38}) {
        SCOPED_TRACE(c);
        SimRun sim;
        SimDevice meter = plainMeter(0x12345678, 4);
        // A data answer has the C field 0x08; 0x10 adds DFC and 0x20 adds ACD, so the three values
        // are DFC, ACD and both.
        meter.faults.dataCField = c;
        sim.bus->addDevice(meter);
        sim.run(CommandKind::SlaveSearch);
        EXPECT_EQ(tableEntries(*sim.command), std::vector<std::string>{"12345678-ABC-1-7 4"});
        // Ten selections prove that the device was accepted at 1F..; any descent would add more.
        EXPECT_EQ(sim.bus->selectionCount(), 10);
        EXPECT_EQ(sim.bus->reqUd2Count(), 1);
        EXPECT_EQ(progressOf(*sim.command).unreadableDevices, 0);
    }
}

TEST(Search, StepsReportTheirOutcomeAsData) {
    // Two devices share the first digit: the first step collides and goes
    // deeper, silent masks advance, found devices end a branch.
    SimRun sim;
    sim.bus->addDevice(plainMeter(0x12345678, 1));
    sim.bus->addDevice(plainMeter(0x13345678, 2));
    LinkTransaction& t = sim.engine.transaction();
    clearTransaction(t);
    t.port = PortHandle::attach(sim.bus);
    t.baudRate = 9600;
    // searchStep takes this by reference and clears it. The flag and the mask carry the position
    // from step to step, so both must outlive the loop; the mask needs no initial value because
    // the first call sets it up.
    bool firstCall = true;
    std::uint8_t mask[8];
    std::vector<SearchStepOutcome> outcomes;
    for (int i = 0; i < 5; ++i) {
        const SearchStep step = searchStep(sim.engine, firstCall, t, mask);
        ASSERT_TRUE(step.goOn);
        outcomes.push_back(step.outcome);
        // A telegram is left in the transaction just when a device was found, so a collision must
        // not leave its garbled bytes behind.
        EXPECT_EQ(t.rxLength > 0, step.outcome == SearchStepOutcome::Found) << i;
    }
    // 0F.. silent, 1F.. collision, 10F.., 11F.. silent, 12F.. the first device.
    EXPECT_EQ(outcomes, (std::vector<SearchStepOutcome>{SearchStepOutcome::Silence, SearchStepOutcome::Deeper,
                                                        SearchStepOutcome::Silence, SearchStepOutcome::Silence,
                                                        SearchStepOutcome::Found}));
    EXPECT_FALSE(firstCall);
}

TEST(Search, TwoEnginesSearchIndependently) {
    SimRun first;
    SimRun second;
    first.bus->addDevice(plainMeter(0x12345678, 1));
    second.bus->addDevice(plainMeter(0x52345678, 2));
    first.run(CommandKind::SlaveSearch);
    // Runs after the first search has ended, so any search position or table shared between
    // engines would show up in the second result.
    second.run(CommandKind::SlaveSearch);
    EXPECT_EQ(tableEntries(*first.command), std::vector<std::string>{"12345678-ABC-1-7 1"});
    EXPECT_EQ(tableEntries(*second.command), std::vector<std::string>{"52345678-ABC-1-7 2"});
}

TEST(Search, AFrameWithoutTheFixedHeaderIsNoDevice) {
    // An acknowledge, then three times (the request and its two repeats) a
    // long frame of C, A and CI only: checksum, end byte and length are
    // right, but there is no secondary address in it.
    EngineHarness harness;
    const Chunks ack = {{0xE5}};
    // Length 3 covers 08 01 72, and their sum is the checksum 7B, so the frame passes the link
    // checks and fails only for want of a header.
    const Chunks stub = {{0x68, 0x03, 0x03, 0x68, 0x08, 0x01, 0x72, 0x7B, 0x16}};
    // Answers are queued in the order of the frames sent: the acknowledge for the selection, then
    // one stub for each data request.
    harness.device->answer(ack);
    harness.device->answer(stub);
    harness.device->answer(stub);
    harness.device->answer(stub);
    LinkTransaction& t = harness.engine.transaction();
    clearTransaction(t);
    t.port = harness.port();
    t.baudRate = 9600;
    bool firstCall = true;
    std::uint8_t mask[8];
    const SearchStep step = searchStep(harness.engine, firstCall, t, mask);
    // Handled like a collision: something answered under this mask, but no device could be read
    // from it.
    EXPECT_EQ(step.outcome, SearchStepOutcome::Deeper);
    EXPECT_EQ(t.rxLength, 0);
    EXPECT_EQ(harness.device->sent.size(), 4u);  // the selection and the data request three times
}
