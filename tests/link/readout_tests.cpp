// "GET_DATA": the telegram loop with alternating FCB, the store and the outcome lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/support/scripted_port.h"
#include "tests/support/sim_fixture.h"

namespace {

const char* const meterAddress = "12345678-ABC-1-7";

std::vector<int> reqUd2CFields(const SimulatedBus& bus) {
    std::vector<int> c;
    for (const SimFrame& f : bus.masterFrames())
        if (isReqUd2(f)) c.push_back(frameCField(f));
    return c;
}

// telegramNo/recordNo of every row up to the first empty one.
std::vector<std::pair<int, int>> rowNumbers(const TelegramStore& store) {
    std::vector<std::pair<int, int>> numbers;
    for (const RecordRow& row : store.rows) {
        if (row.telegramNo == 0) break;
        numbers.emplace_back(row.telegramNo, row.recordNo);
    }
    return numbers;
}

SimTelegram oneRecord(std::uint8_t value) { return {{0x01, 0x13, value}, {}}; }  // 8-bit volume in litres

}  // namespace

TEST(Readout, ALongFrameOfL255KeepsEveryRecord) {
    // 40 volumes of six bytes: L = 3 + 12 + 240 = 255, 261 bytes on the line.
    SimTelegram telegram;
    for (int i = 0; i < 40; ++i)
        telegram.records.insert(telegram.records.end(), {0x04, 0x13, static_cast<std::uint8_t>(i + 1), 0, 0, 0});
    SimRun sim;
    sim.bus->addDevice(plainMeter(0x12345678, 5, "ABC", {telegram}));
    sim.run(CommandKind::GetData, meterAddress);
    const TelegramStore& store = sim.command->store;
    ASSERT_EQ(rowNumbers(store).size(), 40u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(std::string(store.rows[i].value), std::to_string(i + 1));
        EXPECT_TRUE(store.data[i].hasNumber);
    }
    EXPECT_EQ(sim.lines.back(), "GET_DATA: got 1 data-telegram(s) from slave 12345678-ABC-1-7");
}

TEST(Readout, OneTelegramTakesOneRequest) {
    SimRun sim;
    sim.bus->addDevice(plainMeter(0x12345678, 5));
    sim.run(CommandKind::GetData, meterAddress);
    const auto frames = sim.bus->masterFrames();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_TRUE(isSndNke(frames[0]));
    EXPECT_EQ(frameAddress(frames[0]), 255);
    EXPECT_TRUE(isSelection(frames[1]));
    EXPECT_EQ(reqUd2CFields(*sim.bus), std::vector<int>{0x7B});

    const TelegramStore& store = sim.command->store;
    EXPECT_STREQ(store.secondaryAddress, "12345678-ABC-1-7");
    EXPECT_EQ(store.primaryAddress, 5);
    EXPECT_EQ(rowNumbers(store), (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}}));
    EXPECT_STRNE(store.rows[0].description, "");
    EXPECT_EQ(sim.lines.back(), "GET_DATA: got 1 data-telegram(s) from slave 12345678-ABC-1-7");
    // Every stored record is logged with its numbers and texts, then its info.
    const RecordRow& first = store.rows[0];
    const std::string recordLine =
        std::string("1/1\t") + first.description + "\t" + first.unit + "\t" + first.value + " \n";
    const auto at = std::find(sim.lines.begin(), sim.lines.end(), recordLine);
    ASSERT_NE(at, sim.lines.end());
    ASSERT_NE(at + 1, sim.lines.end());
    EXPECT_EQ(at[1], std::string(first.info) + "\n");
}

TEST(Readout, TelegramsFollowWhileMoreRecordsAreAnnounced) {
    struct Case {
        std::int32_t limit;
        std::vector<int> cFields;
        std::vector<std::pair<int, int>> rows;  // the closing 1F of a telegram is a record too
    } cases[] = {
        {0, {0x7B, 0x5B, 0x7B}, {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}}},
        {2, {0x7B, 0x5B}, {{1, 1}, {1, 2}, {2, 1}, {2, 2}}},
        {5, {0x7B, 0x5B, 0x7B}, {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        SimRun sim;
        sim.bus->addDevice(plainMeter(0x12345678, 5, "ABC", {oneRecord(1), oneRecord(2), oneRecord(3)}));
        sim.run(CommandKind::GetData, meterAddress, c.limit);
        EXPECT_EQ(reqUd2CFields(*sim.bus), c.cFields);
        EXPECT_EQ(rowNumbers(sim.command->store), c.rows);
        EXPECT_EQ(sim.lines.back(), "GET_DATA: got " + std::to_string(c.cFields.size()) +
                                        " data-telegram(s) from slave 12345678-ABC-1-7");
    }
}

TEST(Readout, InvalidSecondTelegramKeepsTheFirst) {
    EngineHarness harness;
    const Bytes first = rspUd({0x01, 0x13, 0x2A, 0x1F});
    Bytes second = rspUd({0x01, 0x13, 0x2B});
    second[8] = 0x99;                  // another id in the header, and the checksum no longer fits
    harness.device->answer({});        // SND_NKE to 255: not read
    harness.device->answer({{0xE5}});  // selection
    harness.device->answer({first});
    harness.device->answer({second});
    auto command = std::make_unique<BusCommand>();
    resetBusCommand(*command);
    command->port = harness.port();
    command->baudRate = 2400;
    command->kind = CommandKind::GetData;
    copyText(command->secondaryAddress, meterAddress);
    harness.engine.run(*command);

    // The broken second telegram's request goes twice more, unchanged (same
    // FCB); nothing valid comes.
    ASSERT_EQ(harness.device->sent.size(), 6u);
    EXPECT_EQ(harness.device->sent[4].frame, harness.device->sent[3].frame);
    EXPECT_EQ(harness.device->sent[5].frame, harness.device->sent[3].frame);
    EXPECT_TRUE(harness.logged("REQ_UD2 repeated (1 of 2)"));
    EXPECT_TRUE(harness.logged("REQ_UD2 repeated (2 of 2)"));
    EXPECT_EQ(rowNumbers(command->store), (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}}));
    EXPECT_STREQ(command->store.secondaryAddress, "12345678-ABC-1-7");
    EXPECT_STREQ(command->store.accessNumber, "42");
    EXPECT_TRUE(harness.logged("CHECK_UD2: Error in check sum\n"));
    EXPECT_EQ(harness.lines.back(), "GET_DATA: data-telegram 2 from slave 12345678-ABC-1-7 invalid");
}

TEST(Readout, TelegramSinkGetsEveryValidFrameBeforeTheNextRequest) {
    struct Seen {
        int telegramNo;
        Bytes frame;
        int requestsSoFar;
    };
    std::vector<Seen> seen;
    SimRun sim;
    sim.bus->addDevice(plainMeter(0x12345678, 5, "ABC", {oneRecord(1), oneRecord(2), oneRecord(3)}));
    sim.engine.setTelegramSink([&](int telegramNo, const std::uint8_t* frame, int length) {
        seen.push_back({telegramNo, Bytes(frame, frame + length), sim.bus->reqUd2Count()});
    });
    sim.run(CommandKind::GetData, meterAddress);
    std::vector<Bytes> answers;
    for (const SimFrame& f : sim.bus->deviceAnswers())
        if (f.bytes.size() > 1) answers.push_back(f.bytes);
    ASSERT_EQ(answers.size(), 3u);
    ASSERT_EQ(seen.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].telegramNo, i + 1);
        EXPECT_EQ(seen[i].frame, answers[i]);
        EXPECT_EQ(seen[i].requestsSoFar, i + 1);
    }
}

TEST(Readout, TelegramSinkSkipsAnInvalidTelegram) {
    EngineHarness harness;
    const Bytes first = rspUd({0x01, 0x13, 0x2A, 0x1F});
    Bytes second = rspUd({0x01, 0x13, 0x2B});
    second[second.size() - 2] ^= 0x01;  // checksum
    harness.device->answer({});
    harness.device->answer({{0xE5}});
    harness.device->answer({first});
    harness.device->answer({second});
    std::vector<std::pair<int, Bytes>> seen;
    harness.engine.setTelegramSink([&](int telegramNo, const std::uint8_t* frame, int length) {
        seen.emplace_back(telegramNo, Bytes(frame, frame + length));
    });
    auto command = std::make_unique<BusCommand>();
    resetBusCommand(*command);
    command->port = harness.port();
    command->baudRate = 2400;
    command->kind = CommandKind::GetData;
    copyText(command->secondaryAddress, meterAddress);
    harness.engine.run(*command);
    EXPECT_EQ(command->store.failedTelegram, 2);
    EXPECT_EQ(seen, (std::vector<std::pair<int, Bytes>>{{1, first}}));
}

TEST(Readout, DeviceThatDoesNotAnswerFailsAtTheFirstTelegram) {
    SimRun sim;
    sim.run(CommandKind::GetData, meterAddress);
    EXPECT_EQ(reqUd2CFields(*sim.bus), (std::vector<int>{0x7B, 0x7B, 0x7B}));  // twice repeated
    EXPECT_TRUE(rowNumbers(sim.command->store).empty());
    EXPECT_STREQ(sim.command->store.secondaryAddress, "");
    EXPECT_EQ(sim.lines.back(), "GET_DATA: data-telegram 1 from slave 12345678-ABC-1-7 invalid");
}

TEST(Readout, EmptyDataBlockCountsAsTelegram) {
    SimRun sim;
    sim.bus->addDevice(plainMeter(0x12345678, 5, "ABC", {SimTelegram{}}));
    sim.run(CommandKind::GetData, meterAddress);
    EXPECT_TRUE(rowNumbers(sim.command->store).empty());
    EXPECT_STREQ(sim.command->store.secondaryAddress, "12345678-ABC-1-7");
    EXPECT_EQ(sim.lines.back(), "GET_DATA: got 1 data-telegram(s) from slave 12345678-ABC-1-7");
}

TEST(Readout, ShorterReadingLeavesNoRowsOfTheEarlierOne) {
    SimRun sim;
    sim.bus->addDevice(plainMeter(0x12345678, 5, "ABC", {oneRecord(1), oneRecord(2), oneRecord(3)}));
    sim.bus->addDevice(plainMeter(0x22345678, 6, "ABC", {oneRecord(9)}));
    sim.run(CommandKind::GetData, meterAddress);
    ASSERT_EQ(rowNumbers(sim.command->store).size(), 5u);
    // The same record again, not zeroed by a launcher in between.
    sim.run(CommandKind::GetData, "22345678-ABC-1-7");
    EXPECT_EQ(rowNumbers(sim.command->store), (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(sim.command->store.primaryAddress, 6);
}

TEST(Readout, ARecordResetOverStaleBytesReadsAsAZeroedOne) {
    // The poller makes its record without zeroing it (make_unique_for_overwrite)
    // and relies on the reset and the readout for every byte that is looked at.
    SimRun zeroed;
    zeroed.bus->addDevice(plainMeter(0x12345678, 5, "ABC", {oneRecord(1), oneRecord(2)}));
    zeroed.run(CommandKind::GetData, meterAddress);

    SimRun stale;
    stale.bus->addDevice(plainMeter(0x12345678, 5, "ABC", {oneRecord(1), oneRecord(2)}));
    std::memset(&stale.command->store, 0x5A, sizeof stale.command->store);
    resetBusCommand(*stale.command);
    EXPECT_TRUE(rowNumbers(stale.command->store).empty());
    EXPECT_EQ(stale.command->store.primaryAddress, noPrimaryAddress);
    EXPECT_STREQ(stale.command->store.answeredBy, "");
    EXPECT_EQ(stale.command->store.cut, ReadoutCut::None);
    stale.run(CommandKind::GetData, meterAddress);

    const TelegramStore& a = zeroed.command->store;
    const TelegramStore& b = stale.command->store;
    ASSERT_EQ(rowNumbers(b), rowNumbers(a));
    ASSERT_EQ(rowNumbers(b).size(), 3u);  // the first telegram's record and its 1F, the second's record
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(b.rows[i].value, a.rows[i].value);
        EXPECT_STREQ(b.rows[i].info, a.rows[i].info);
        EXPECT_EQ(b.data[i].hasNumber, a.data[i].hasNumber);
        EXPECT_EQ(b.data[i].storage, a.data[i].storage);
    }
    EXPECT_STREQ(b.secondaryAddress, a.secondaryAddress);
    EXPECT_STREQ(b.status, a.status);
    EXPECT_EQ(b.primaryAddress, a.primaryAddress);
    EXPECT_EQ(b.failedTelegram, 0);
    EXPECT_EQ(b.droppedRecords, 0);
    EXPECT_EQ(b.decryptedMode, 0);
    EXPECT_FALSE(b.moreAnnounced);
}

TEST(Readout, EndlessAnnouncementStopsAtTheLimits) {
    const SimTelegram threeRecords{{0x01, 0x13, 0x01, 0x01, 0x13, 0x02, 0x01, 0x13, 0x03}, {}};
    const SimTelegram fourRecords{{0x01, 0x13, 0x01, 0x01, 0x13, 0x02, 0x01, 0x13, 0x03, 0x01, 0x13, 0x04}, {}};
    struct Case {
        const char* name;
        std::vector<SimTelegram> telegrams;
        std::int32_t parameter;
        int requests;
        int rows;
        const char* line;  // nullptr: no limit line
        ReadoutCut cut;
        int dropped;
    } cases[] = {
        // one record and the 1F a telegram: 100 telegrams fill 200 rows
        {"telegram limit",
         {oneRecord(1)},
         0,
         100,
         200,
         "GET_DATA: slave 12345678-ABC-1-7 still announces more records after 100 data-telegrams, reading stopped\n",
         ReadoutCut::TelegramLimit,
         0},
        // three records and the 1F: the 63rd telegram finds room for two
        {"store full",
         {threeRecords},
         0,
         63,
         250,
         "GET_DATA: store full with 250 rows, 2 record(s) of data-telegram 63 dropped\n",
         ReadoutCut::StoreFull,
         2},
        // four records and the 1F: 50 telegrams fill the store exactly, the
        // device still announces more
        {"store full at a telegram's end",
         {fourRecords},
         0,
         50,
         250,
         "GET_DATA: store full with 250 rows, further records of slave 12345678-ABC-1-7 dropped\n",
         ReadoutCut::StoreFull,
         0},
        // the command's own limit is what was asked for: no cut
        {"limit of the command", {oneRecord(1)}, 3, 3, 6, nullptr, ReadoutCut::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRun sim;
        SimDevice endless = plainMeter(0x12345678, 5, "ABC", c.telegrams);
        endless.faults.endlessRecords = true;
        sim.bus->addDevice(endless);
        sim.run(CommandKind::GetData, meterAddress, c.parameter);
        EXPECT_EQ(sim.bus->reqUd2Count(), c.requests);
        EXPECT_EQ(rowNumbers(sim.command->store).size(), static_cast<std::size_t>(c.rows));
        if (c.line) {
            EXPECT_EQ(sim.count(c.line), 1);
        }
        EXPECT_EQ(sim.lines.back(),
                  "GET_DATA: got " + std::to_string(c.requests) + " data-telegram(s) from slave 12345678-ABC-1-7");
        // The cut as data, for the callers to tell a complete reading from one cut short.
        const TelegramStore& store = sim.command->store;
        EXPECT_EQ(store.cut, c.cut);
        EXPECT_EQ(store.droppedRecords, c.dropped);
        EXPECT_EQ(store.moreAnnounced, c.cut != ReadoutCut::None);
        EXPECT_EQ(store.failedTelegram, 0);
    }
}

TEST(Readout, DataAnswersWithAcdOrDfcAndIdsWithHexDigitsAreRead) {
    struct Case {
        const char* name;
        std::uint32_t id;
        std::uint8_t cField;
        const char* address;  // as typed
        const char* header;   // as the telegram gives it
    } cases[] = {
        {"access demand", 0x12345678, 0x18, meterAddress, "12345678-ABC-1-7"},
        {"ACD and DFC", 0x12345678, 0x38, meterAddress, "12345678-ABC-1-7"},
        {"hex digit, lower case", 0x1234A678, 0x08, "1234a678-ABC-1-7", "1234a678-ABC-1-7"},
        {"hex digits, upper case", 0xFEDCBA98, 0x08, "FEDCBA98-ABC-1-7", "fedcba98-ABC-1-7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRun sim;
        SimDevice meter = plainMeter(c.id, 5);
        meter.faults.dataCField = c.cField;
        sim.bus->addDevice(meter);
        sim.run(CommandKind::GetData, c.address);
        EXPECT_STREQ(sim.command->store.secondaryAddress, c.header);
        EXPECT_EQ(sim.command->store.failedTelegram, 0);
        EXPECT_EQ(rowNumbers(sim.command->store).size(), 2u);
    }
}

// Every stored row carries the values of its own record, made from the frame
// of its telegram; rows without a record (more-records flag, manufacturer
// data) carry none, and nothing is left after the last row.
TEST(Readout, EveryRowCarriesTheValuesOfItsRecord) {
    EngineHarness harness;
    harness.device->answer({});                                                   // SND_NKE to 255: not read
    harness.device->answer({{0xE5}});                                             // selection
    harness.device->answer({rspUd({0x01, 0x13, 0x0B, 0x01, 0x13, 0x0C, 0x1F})});  // 11 l, 12 l, more follow
    harness.device->answer({rspUd({0x02, 0x5A, 0x2C, 0x01, 0x02, 0x6C, 0x54, 0x3C, 0x0F, 0x01})});
    auto command = std::make_unique<BusCommand>();
    resetBusCommand(*command);
    command->port = harness.port();
    command->baudRate = 2400;
    command->kind = CommandKind::GetData;
    copyText(command->secondaryAddress, meterAddress);
    harness.engine.run(*command);

    const TelegramStore& store = command->store;
    ASSERT_EQ(store.failedTelegram, 0);
    auto numberOf = [&](int i) -> std::string {
        const RecordData& data = store.data[i];
        if (!data.isRecord) return "no data";
        if (!data.hasNumber) return data.hasTime ? "time " + std::to_string(data.time.year) : "no number";
        char text[256];
        formatDecimal(data.number, text, sizeof text);
        return std::string(text) + " " + data.baseUnit;
    };
    const std::vector<std::pair<std::pair<int, int>, std::string>> expected = {
        {{1, 1}, "0.011 m3"},
        {{1, 2}, "0.012 m3"},
        {{1, 3}, "no data"},
        {{2, 1},
         "30 \xB0"
         "C"},
        {{2, 2}, "time 2026"},
        {{2, 3}, "no data"},
    };
    ASSERT_EQ(rowNumbers(store).size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rowNumbers(store)[i], expected[i].first);
        EXPECT_EQ(numberOf(static_cast<int>(i)), expected[i].second) << i;
    }
    EXPECT_EQ(numberOf(static_cast<int>(expected.size())), "no data");
}

TEST(Readout, TelegramHandedInLateIsTakenOnceAndItsRepeatDropped) {
    // Every answer comes 100 ms after the request, past the fast profile's
    // window with no allowance: the first request looks unanswered, its
    // answer lands in the window of the repeat, and the device's answer to
    // the repeat (the same telegram, FCB unchanged) in the window of the
    // next request. Each telegram must be stored once, in order.
    SimRun sim;
    SimDevice meter = plainMeter(0x12345678, 5, "ABC", {oneRecord(1), oneRecord(2), oneRecord(3)});
    meter.faults.extraDelayMs = 100;
    sim.bus->addDevice(meter);
    sim.command->timing = TimingProfile::Fast;
    sim.command->latencyMs = 0;
    sim.run(CommandKind::GetData, meterAddress);
    const TelegramStore& store = sim.command->store;
    EXPECT_EQ(rowNumbers(store), (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}}));
    // The records in order: volumes of 1, 2 and 3 litres.
    for (int r = 0; r < 5; r += 2) EXPECT_STREQ(store.rows[r].value, std::to_string(r / 2 + 1).c_str()) << r;
    EXPECT_EQ(store.failedTelegram, 0);
    EXPECT_EQ(sim.lines.back(), "GET_DATA: got 3 data-telegram(s) from slave 12345678-ABC-1-7");
}
