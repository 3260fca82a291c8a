// Readings of known meters under the fast timing: the link reset to
// everyone (SND_NKE to 255) is left out where every device's FCB is known to
// be the reset's, and sent wherever it is not, so the first REQ_UD2 is never
// taken for a repeat and a multi-telegram meter starts at its first
// telegram; a lone clean E5 to the selection ends at the quiet. In virtual
// time on the simulated bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mbus/link/frames.h"
#include "mbus/link/exchange.h"
#include "tests/support/sim_fixture.h"

namespace {

// Three telegrams told apart by their one record, a volume of 11111111,
// 22222222 and 33333333 litres.
SimDevice threeTelegramMeter(std::uint32_t id) {
    std::vector<SimTelegram> telegrams;
    for (std::uint8_t digits : {0x11, 0x22, 0x33})
        telegrams.push_back({{0x0C, 0x13, digits, digits, digits, digits}, {}});
    return plainMeter(id, 0, "ABC", telegrams);
}

// An earlier master (another program, a reading cut short) left the device
// at its second telegram, its last request with the FCB set: the FCB a
// reading sends first.
void leftByAnEarlierMaster(SimDevice& device) {
    device.link.fcbKnown = true;
    device.link.lastFcb = true;
    device.link.telegramIndex = 1;
}

// The first digit of each telegram's first record in the store: '1' for
// telegram 1.
std::string telegramsRead(const TelegramStore& store) {
    std::string digits;
    for (const RecordRow& row : store.rows) {
        if (row.telegramNo == 0) break;
        if (row.recordNo == 1) digits += row.value[0];
    }
    return digits;
}

// Readings under the fast timing with the serial allowance.
struct FastReadings {
    SimRun sim;

    FastReadings() {
        sim.command->timing = TimingProfile::Fast;
        sim.command->latencyMs = serialLatencyMs;
        sim.command->learnAllowance = false;
    }

    // Reads the device; returns the telegrams read and whether a link reset
    // to everyone went out for it.
    std::string read(const char* address, bool& reset) {
        sim.run(CommandKind::GetData, address);
        reset = sim.bus->countMasterFrames([](const SimFrame& f) { return isSndNke(f) && frameAddress(f) == 255; }) > 0;
        return telegramsRead(sim.command->store);
    }
};

}  // namespace

TEST(KnownMeters, TheSimulatorRepeatsATelegramForAnUnchangedFcb) {
    FastReadings readings;
    SimRun& sim = readings.sim;
    // What a reading must guard against: selected without a link reset,
    // the device takes a first REQ_UD2 with the FCB set for a repeat and
    // sends its second telegram again; a toggled FCB brings the third.
    sim.bus->addDevice(threeTelegramMeter(0x11110001));
    leftByAnEarlierMaster(sim.bus->device(0));
    LinkTransaction& t = sim.engine.transaction();
    clearTransaction(t);
    t.port = PortHandle::attach(sim.bus);
    t.baudRate = 9600;
    SecondaryAddress address;
    ASSERT_TRUE(parseSecondaryAddress("11110001-ABC-1-7", address));
    buildSelect(t, address);
    transact(sim.engine, t);
    EXPECT_EQ(classifyAnswer(t), AnswerClass::Ack);
    for (auto [fcb, digits] : {std::pair{true, 0x22}, std::pair{false, 0x33}}) {
        buildReqUd2(t, addressSelected, fcb);
        ASSERT_TRUE(requestData(sim.engine, t).passed());
        EXPECT_EQ(t.rx[21], digits) << fcb;  // the volume after the 12-byte header and 0C 13
    }
}

TEST(KnownMeters, ALinkResetGoesOutWhereAnFcbIsNotKnownToBeTheResets) {
    FastReadings readings;
    SimRun& sim = readings.sim;
    // Readings in a row on one engine. The first resets the line: the two
    // meters left at their second telegram start at their first. A device
    // with no data request since then needs no reset of its own; one read
    // since needs it again. Each reading starts at telegram 1.
    sim.bus->addDevice(threeTelegramMeter(0x11110001));
    sim.bus->addDevice(threeTelegramMeter(0x11110002));
    sim.bus->addDevice(plainMeter(0x11110003, 3));
    leftByAnEarlierMaster(sim.bus->device(0));
    leftByAnEarlierMaster(sim.bus->device(1));
    struct Step {
        const char* address;
        bool reset;
        const char* telegrams;
    } steps[] = {
        {"11110001-ABC-1-7", true, "123"}, {"11110002-ABC-1-7", false, "123"}, {"11110003-ABC-1-7", false, "1"},
        {"11110001-ABC-1-7", true, "123"}, {"11110002-ABC-1-7", false, "123"}, {"11110002-ABC-1-7", true, "123"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.address);
        bool reset = false;
        const std::string telegrams = readings.read(step.address, reset);
        EXPECT_EQ(reset, step.reset);
        EXPECT_EQ(telegrams, step.telegrams);
        EXPECT_EQ(sim.command->store.failedTelegram, 0);
        EXPECT_EQ(sim.count(std::string("GET_DATA: no link reset: slave ") + step.address +
                            " has had no data request since the last one"),
                  step.reset ? 0 : 1);
    }
}

TEST(KnownMeters, AnythingTheEngineCannotFollowBringsTheResetBack) {
    FastReadings readings;
    SimRun& sim = readings.sim;
    // After a reset to everyone, each of these leaves the devices' FCB
    // unknown, so the next reading of a device not read since resets the
    // line again: another command (a search sends data requests to every
    // device it finds), a reading that failed, a reading by primary
    // address, the classic timing (which always resets).
    struct Case {
        const char* name;
        void (*between)(SimRun&);
    } cases[] = {
        {"search", [](SimRun& s) { s.run(CommandKind::SlaveSearch); }},
        {"failed reading", [](SimRun& s) { s.run(CommandKind::GetData, "99990000-ABC-1-7"); }},
        {"by primary address",
         [](SimRun& s) {
             s.command->primaryAddress = 3;
             s.run(CommandKind::GetData);
             s.command->primaryAddress = noPrimaryAddress;
         }},
        {"connection test", [](SimRun& s) { s.run(CommandKind::Hallo); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FastReadings fixture;
        SimRun& sim = fixture.sim;
        sim.bus->addDevice(threeTelegramMeter(0x11110001));
        sim.bus->addDevice(threeTelegramMeter(0x11110002));
        sim.bus->addDevice(plainMeter(0x11110003, 3));
        bool reset = false;
        EXPECT_EQ(fixture.read("11110001-ABC-1-7", reset), "123");
        EXPECT_TRUE(reset);
        c.between(sim);
        leftByAnEarlierMaster(sim.bus->device(1));
        EXPECT_EQ(fixture.read("11110002-ABC-1-7", reset), "123");
        EXPECT_TRUE(reset);
    }

    // Classic: the reading of the Part, reset first every time.
    sim.command->timing = TimingProfile::Classic;
    sim.bus->addDevice(threeTelegramMeter(0x11110001));
    sim.bus->addDevice(threeTelegramMeter(0x11110002));
    for (const char* address : {"11110001-ABC-1-7", "11110002-ABC-1-7"}) {
        bool reset = false;
        EXPECT_EQ(readings.read(address, reset), "123");
        EXPECT_TRUE(reset) << address;
    }
}

TEST(KnownMeters, ALoneCleanAcknowledgeOfTheSelectionEndsAtTheQuiet) {
    // The selection names one device: its lone E5 (2 ms response delay) is
    // the whole answer, and the data request follows 33 bit times + the
    // allowance's spread later, not at the end of the answer window (send
    // time + 330 bit times + 50 ms + allowance, 125 ms after the request
    // was handed on). Two devices with that address answer 4 ms apart: two
    // clean E5, no lone one, and the window is waited for.
    for (bool twoDevices : {false, true}) {
        SCOPED_TRACE(twoDevices);
        FastReadings fixture;
        SimRun& sim = fixture.sim;
        SimDevice meter = plainMeter(0x11110001);
        meter.responseDelayMs = 2;
        sim.bus->addDevice(meter);
        if (twoDevices) {
            meter.responseDelayMs = 6;
            sim.bus->addDevice(meter);
        }
        sim.run(CommandKind::GetData, "11110001-ABC-1-7");
        const std::vector<SimFrame> frames = sim.bus->masterFrames();
        ASSERT_GE(frames.size(), 3u);
        ASSERT_TRUE(isSelection(frames[1]));
        ASSERT_TRUE(isReqUd2(frames[2]));
        // From the selection's end to the request's end, 5 bytes of it.
        const double gapMs = static_cast<double>(frames[2].timeNs - frames[1].timeNs) / 1e6;
        if (twoDevices) {
            EXPECT_GT(gapMs, 100);
        } else {
            EXPECT_LT(gapMs, 2 + 1.2 + 4 + 10 + 2 + 6);
            EXPECT_EQ(sim.command->store.failedTelegram, 0);
        }
    }
}
