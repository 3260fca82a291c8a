// Slave link behaviour of the simulated bus: selection, link reset, FCB,
// multi-telegram readout, baud-rate switch, primary address, line rate.

#include <gtest/gtest.h>

#include <random>

#include "sim/simulated_bus.h"
#include "tests/sim/sim_frames.h"

namespace {

// Puts a single simulated meter on a fresh bus and checks its answers to master frames together
// with the state they leave in the device: selection, baud rate and primary address. Time is
// simulated, so answers appear only once a test lets bus time pass, through roundTrip or sleep.
// Requests to address 0xFD reach the meter only while it is selected, so the readout tests select
// it first, and a reset sent to 0xFF has to come before that selection because it ends it. The
// table tests for selection, damaged frames, link reset and baud rate build a new bus for each
// row, while the FCB steps deliberately share one bus, since each answer depends on the request
// before it.
constexpr std::uint8_t E5 = 0xE5;

// 12345678-ABC-1-7 at 2400 Bd, primary address 1: manufacturer ABC is 0x0443.
SimDevice plainMeter(std::uint32_t id = 0x12345678, int telegrams = 1) {
    SimDevice d;
    d.name = "meter";
    d.id = id;
    d.manufacturer = manufacturerCodeOf("ABC");
    d.version = 1;
    d.medium = 7;
    d.primaryAddress = 1;
    d.baudRate = 2400;
    // Each telegram holds one record, DIF 01 and VIF 13 with a one-byte value. The value is the
    // telegram's number counted from 1, so a test can tell from the received frame which telegram
    // was sent.
    for (int i = 1; i <= telegrams; ++i) d.telegrams.push_back({{0x01, 0x13, static_cast<std::uint8_t>(i)}, {}});
    return d;
}

std::shared_ptr<SimulatedBus> busWith(SimDevice d) {
    auto bus = std::make_shared<SimulatedBus>();
    bus->addDevice(std::move(d));
    // The line is set to 2400 Bd whatever rate the device has. A test with a device at another
    // rate must set the line again afterwards, or the two do not hear each other.
    bus->setLineBaudRate(2400);
    return bus;
}

// The id and the manufacturer go out low byte first: 0x12345678 becomes 78 56 34 12 and 0x0443
// becomes 43 04, followed by version and medium.
const Bytes exactWire = {0x78, 0x56, 0x34, 0x12, 0x43, 0x04, 0x01, 0x07};

TEST(SimSelection, MatchesWithWildcardsInWireOrder) {
    struct Row {
        const char* what;
        Bytes wire;
        bool selects;
    };
    // In the id each nibble F is a wildcard for one digit: 0x1F as the fourth byte demands a
    // leading 1 and leaves the second digit open. Manufacturer, version and medium are masked a
    // whole byte at a time with 0xFF, and the two manufacturer bytes independently of each other.
    const Row rows[] = {
        {"exact address", exactWire, true},
        {"id all wildcard", {0xFF, 0xFF, 0xFF, 0xFF, 0x43, 0x04, 0x01, 0x07}, true},
        {"first digit 1, rest wildcard", {0xFF, 0xFF, 0xFF, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF}, true},
        {"first digit 2", {0xFF, 0xFF, 0xFF, 0x2F, 0xFF, 0xFF, 0xFF, 0xFF}, false},
        {"last digit wildcard", {0x7F, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF}, true},
        {"last digit 9", {0x79, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF}, false},
        {"id most significant byte first", {0x12, 0x34, 0x56, 0x78, 0x43, 0x04, 0x01, 0x07}, false},
        {"manufacturer high byte first", {0x78, 0x56, 0x34, 0x12, 0x04, 0x43, 0x01, 0x07}, false},
        {"manufacturer low byte wildcard", {0x78, 0x56, 0x34, 0x12, 0xFF, 0x04, 0x01, 0x07}, true},
        {"other version", {0x78, 0x56, 0x34, 0x12, 0x43, 0x04, 0x02, 0x07}, false},
        {"medium wildcard", {0x78, 0x56, 0x34, 0x12, 0x43, 0x04, 0x01, 0xFF}, true},
        {"other medium", {0x78, 0x56, 0x34, 0x12, 0x43, 0x04, 0x01, 0x06}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new bus for each row keeps a selection made by one row from making the next row's data
        // request succeed.
        auto bus = busWith(plainMeter());
        EXPECT_EQ(roundTrip(*bus, selection(row.wire)), row.selects ? Bytes{E5} : Bytes{});
        EXPECT_EQ(bus->device(0).link.selected, row.selects);
        // Only a selected device answers at 253.
        EXPECT_EQ(isValidDataFrame(roundTrip(*bus, reqUd2(0xFD, true), 1000)), row.selects);
    }
}

TEST(SimSelection, NonMatchingSelectionDeselects) {
    auto bus = busWith(plainMeter());
    ASSERT_EQ(roundTrip(*bus, selection(exactWire)), Bytes{E5});
    // Only the second digit differs, 3 instead of 2, and the rest is exact or wildcard. The
    // mismatch is not just left unanswered, it also ends the selection made before.
    EXPECT_EQ(roundTrip(*bus, selection({0x78, 0x56, 0x34, 0x13, 0xFF, 0xFF, 0xFF, 0xFF})), Bytes{});
    EXPECT_FALSE(bus->device(0).link.selected);
    EXPECT_EQ(roundTrip(*bus, reqUd2(0xFD, true), 1000), Bytes{});
}

TEST(SimSelection, IdWithNibbleAboveNineNeverMatchesAConcreteDigit) {
    auto bus = busWith(plainMeter(0x1234A678));
    // The wildcard covers the nibble A, so the device can still be found by its first digit
    // although its fifth can't be named by a decimal search.
    EXPECT_EQ(roundTrip(*bus, selection({0xFF, 0xFF, 0xFF, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF})), Bytes{E5});
    for (std::uint8_t digit = 0; digit <= 9; ++digit) {
        // Digits 1234 fixed, fifth digit 0..9: the A never matches.
        std::uint8_t third = static_cast<std::uint8_t>(digit << 4 | 0x0F);
        // The second wire byte carries the fifth digit in its high nibble: digit 5 gives 0x5F,
        // compared with 0xA6 in the device. The low nibble F leaves the sixth digit open, so the A
        // alone causes the mismatch.
        EXPECT_EQ(roundTrip(*bus, selection({0xFF, third, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF})), Bytes{});
    }
}

TEST(SimMasterFrames, DamagedFramesAreIgnoredAndSplitFramesJoined) {
    struct Row {
        const char* what;
        std::vector<Bytes> writes;
        int pauseMs;  // bus time between the writes
        Bytes answer;
    };
    Bytes badSum = sndNke(0xFE);
    // In a short frame, index 3 is the checksum and index 4 the stop byte, so each damaged copy
    // breaks exactly one check.
    badSum[3] ^= 0x01;
    Bytes badStop = sndNke(0xFE);
    badStop[4] = 0x17;
    Bytes badLength = selection(exactWire);
    // A selection carries 11 bytes between header and checksum, so both length bytes are 0x0B.
    // Changing the second to 0x0C makes them disagree while the start characters stay valid.
    badLength[2] = 0x0C;
    Bytes badSelectionSum = selection(exactWire);
    badSelectionSum[15] ^= 0x80;
    Bytes whole = selection(exactWire);
    // The cut after six bytes lies behind the complete header, so the receiver is already waiting
    // for the announced rest when the first write ends.
    Bytes head(whole.begin(), whole.begin() + 6), tail(whole.begin() + 6, whole.end());
    // The noise ends in both start characters. The receiver must give up the false long frame at
    // 0x68 and the false short frame at 0x10 without losing the real selection that follows
    // directly.
    Bytes noisy = {0x00, 0xFF, 0x68, 0x10};
    noisy.insert(noisy.end(), whole.begin(), whole.end());
    const Row rows[] = {
        {"short frame with bad checksum", {badSum}, 0, {}},
        {"short frame with bad stop byte", {badStop}, 0, {}},
        {"long frame with unequal lengths", {badLength}, 0, {}},
        {"selection with bad checksum", {badSelectionSum}, 0, {}},
        {"selection in two writes", {head, tail}, 0, {E5}},
        {"selection in two writes with a pause", {head, tail}, 100, {}},
        {"header of a long frame, then a short frame after a pause", {{0x68, 0x20, 0x20, 0x68}, sndNke(1)}, 100, {E5}},
        {"selection after line noise", {noisy}, 0, {E5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto bus = busWith(plainMeter());
        for (const Bytes& w : row.writes) {
            bus->write(w.data(), static_cast<int>(w.size()));
            // The pause counts from the moment of the write, not from the end of its last byte.
            // Six bytes take 27.5 ms at 2400 Bd, so a pause of 100 ms leaves about 72 ms of
            // silence, enough to drop the partial frame. With 0 the second write follows on the
            // wire without a gap.
            bus->sleep(row.pauseMs);
        }
        EXPECT_EQ(roundTrip(*bus, {}, 600), row.answer);
    }
}

TEST(SimMasterFrames, ReceiverFindsItsWayBackAfterLongGarbage) {
    auto bus = busWith(plainMeter());
    // Random bytes salted with start characters, in writes of random length.
    std::mt19937 random(7);
    // The fixed seed gives the same garbage in each run. Chunks are 1 to 40 bytes long, and since
    // 5 ms is about one character at 2400 Bd, the writes pile up and are still being sent long
    // after the loop.
    for (int written = 0; written < 5000;) {
        Bytes chunk(1 + random() % 40);
        for (std::uint8_t& b : chunk) {
            std::uint32_t r = random();
            b = r % 7 == 0 ? 0x68 : r % 11 == 0 ? 0x10 : static_cast<std::uint8_t>(r >> 8);
        }
        bus->write(chunk.data(), static_cast<int>(chunk.size()));
        bus->sleep(5);
        readNow(*bus);
        written += static_cast<int>(chunk.size());
    }
    bus->sleep(30000);  // 5000 bytes take 23 s on the wire at 2400 Bd
    readNow(*bus);
    // Garbage that passed as a valid command could have changed the rate or the address. The
    // closing reset relies on both: it is sent at 2400 Bd to address 1.
    EXPECT_EQ(bus->device(0).baudRate, 2400);
    EXPECT_EQ(bus->device(0).primaryAddress, 1);
    // A half frame left over from the garbage is forgotten after the pause.
    EXPECT_EQ(roundTrip(*bus, sndNke(1)), Bytes{E5});
}

TEST(SimLinkReset, AnswersAndSelectionByAddress) {
    struct Row {
        const char* what;
        bool selectedBefore;
        std::uint8_t address;
        bool acknowledges;
        bool selectedAfter;
    };
    const Row rows[] = {
        {"own primary address", false, 1, true, false},
        {"own primary address keeps selection", true, 1, true, true},
        {"other primary address", true, 2, false, true},
        {"254, every device", true, 0xFE, true, true},
        {"253 while selected ends the selection", true, 0xFD, true, false},
        {"253 while not selected", false, 0xFD, false, false},
        {"255 broadcast ends the selection", true, 0xFF, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto bus = busWith(plainMeter());
        if (row.selectedBefore) {
            ASSERT_EQ(roundTrip(*bus, selection(exactWire)), Bytes{E5});
        }
        // The answer and the selection are checked separately because they do not go together: 253
        // is acknowledged and still ends the selection, while 255 ends it in silence.
        EXPECT_EQ(roundTrip(*bus, sndNke(row.address)), row.acknowledges ? Bytes{E5} : Bytes{});
        EXPECT_EQ(bus->device(0).link.selected, row.selectedAfter);
    }
}

// The marker byte of the test telegrams, and whether DIF 1F closes them.
int telegramMarker(const Bytes& f) { return f.size() > 21 ? f[21] : -1; }
// Counted from the end, the stop byte and the checksum come last, so size - 3 is the last data
// byte. Without the closing DIF this is the marker itself, which stays far below 0x1F in these
// tests. The size check also keeps the subtraction from wrapping on an empty answer.
bool announcesMore(const Bytes& f) { return f.size() > 22 && f[f.size() - 3] == 0x1F; }

TEST(SimFcb, ToggledFcbAdvancesRepeatedFcbRepeats) {
    auto bus = busWith(plainMeter(0x12345678, 3));
    roundTrip(*bus, sndNke(0xFF));
    ASSERT_EQ(roundTrip(*bus, selection(exactWire)), Bytes{E5});
    struct Step {
        bool fcb;
        int telegram;
        bool more;
    };
    const Step steps[] = {
        {true, 1, true},   // first request after the reset: telegram 1, whatever the FCB
        {false, 2, true},  // toggled: next
        {false, 2, true},  // repeated: the same telegram again
        {true, 3, false},  // toggled: the last one has no DIF 1F
        {false, 1, true},  // after the last: from the start
    };
    std::vector<Bytes> frames;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.telegram);
        Bytes f = roundTrip(*bus, reqUd2(0xFD, step.fcb), 1000);
        ASSERT_TRUE(isValidDataFrame(f));
        EXPECT_EQ(telegramMarker(f), step.telegram);
        EXPECT_EQ(announcesMore(f), step.more);
        frames.push_back(f);
    }
    EXPECT_EQ(frames[2], frames[1]) << "a repeat is the same telegram, access number included";
    // A link reset starts over, even with an unchanged FCB.
    roundTrip(*bus, sndNke(0xFF));
    // The broadcast reset has ended the selection, so the meter must be selected again before it
    // answers at 253.
    roundTrip(*bus, selection(exactWire));
    EXPECT_EQ(telegramMarker(roundTrip(*bus, reqUd2(0xFD, false), 1000)), 1);
}

TEST(SimFcb, AccessNumberCountsNewTelegramsOnly) {
    auto bus = busWith(plainMeter(0x12345678, 2));
    roundTrip(*bus, selection(exactWire));
    Bytes a = roundTrip(*bus, reqUd2(0xFD, true), 1000);
    Bytes b = roundTrip(*bus, reqUd2(0xFD, true), 1000);
    Bytes c = roundTrip(*bus, reqUd2(0xFD, false), 1000);
    ASSERT_TRUE(isValidDataFrame(a) && isValidDataFrame(b) && isValidDataFrame(c));
    EXPECT_EQ(a[15], b[15]);
    // The cast keeps the comparison right when the access number wraps: 255 + 1 is 256 as an int,
    // but 0 as a byte.
    EXPECT_EQ(static_cast<std::uint8_t>(a[15] + 1), c[15]);
}

TEST(SimBaudRate, SwitchAcknowledgesAtOldRateThenTalksOnlyAtNew) {
    struct Row {
        std::uint8_t ci;
        std::int32_t rate;
    };
    const Row rows[] = {{0xB8, 300},  {0xB9, 600},  {0xBA, 1200},  {0xBB, 2400},
                        {0xBC, 4800}, {0xBD, 9600}, {0xBE, 19200}, {0xBF, 38400}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        SimDevice d = plainMeter();
        d.baudRate = 4800;
        auto bus = busWith(d);
        // busWith has left the line at 2400 Bd, where this 4800 Bd device would not hear the
        // selection.
        bus->setLineBaudRate(4800);
        ASSERT_EQ(roundTrip(*bus, selection(exactWire)), Bytes{E5});
        EXPECT_EQ(roundTrip(*bus, longFrame(0x73, 0xFD, row.ci, {})), Bytes{E5});
        EXPECT_EQ(bus->device(0).baudRate, row.rate);
        // The row for 4800 Bd switches to the rate already in use, so there the device would still
        // answer and silence can't be expected.
        if (row.rate != 4800) {
            EXPECT_EQ(roundTrip(*bus, reqUd2(0xFD, true), 2000), Bytes{});
        }
        bus->setLineBaudRate(row.rate);
        // The request goes to 253 without a new selection, so the selection has to survive the
        // switch. The wait is long for the sake of 300 Bd, where one character alone takes about
        // 37 ms.
        EXPECT_TRUE(isValidDataFrame(roundTrip(*bus, reqUd2(0xFD, true), 12000)));
    }
}

TEST(SimBaudRate, DeviceAtAnotherRateNeitherHearsNorAnswers) {
    auto bus = busWith(plainMeter());
    bus->setLineBaudRate(9600);
    EXPECT_EQ(roundTrip(*bus, selection(exactWire)), Bytes{});
    // Silence alone could also mean a lost answer. The link state shows that the selection was
    // never taken in.
    EXPECT_FALSE(bus->device(0).link.selected);
    EXPECT_EQ(roundTrip(*bus, sndNke(0xFE)), Bytes{});
}

TEST(SimPrimaryAddress, DataSendSetsTheNewAddress) {
    auto bus = busWith(plainMeter());
    roundTrip(*bus, selection(exactWire));
    // The record is DIF 01, VIF 7A and the new address as its one-byte value. It is sent to 253,
    // so the device takes it as the selected one, whatever its current address.
    EXPECT_EQ(roundTrip(*bus, longFrame(0x53, 0xFD, 0x51, {0x01, 0x7A, 0x05})), Bytes{E5});
    EXPECT_EQ(bus->device(0).primaryAddress, 5);
    EXPECT_EQ(roundTrip(*bus, sndNke(1)), Bytes{});
    EXPECT_EQ(roundTrip(*bus, sndNke(5)), Bytes{E5});
    Bytes f = roundTrip(*bus, reqUd2(5, true), 1000);
    ASSERT_TRUE(isValidDataFrame(f));
    EXPECT_EQ(f[5], 5) << "the answer carries the new address in its A field";

    // 251..255 are no primary addresses: acknowledged, not taken.
    EXPECT_EQ(roundTrip(*bus, longFrame(0x53, 5, 0x51, {0x01, 0x7A, 0xFB})), Bytes{E5});
    EXPECT_EQ(bus->device(0).primaryAddress, 5);
}

TEST(SimPort, ClosedOrVanishedPortFails) {
    auto bus = busWith(plainMeter());
    Bytes f = sndNke(0xFE);
    std::uint8_t buffer[8];
    // Starting at -1 shows that a failing read itself sets the count to 0.
    int count = -1;
    bus->setVanished(true);
    EXPECT_FALSE(bus->write(f.data(), 5));
    EXPECT_EQ(bus->lastFailure().kind, PortFailure::Gone);
    EXPECT_FALSE(bus->read(buffer, 8, count));
    EXPECT_EQ(bus->lastFailure().kind, PortFailure::Gone);
    EXPECT_EQ(count, 0);
    bus->setVanished(false);
    EXPECT_TRUE(bus->write(f.data(), 5));
    // A write that succeeds clears the failure left by the vanished port, and no reopening is
    // needed after the port returns. A closed port reports Other instead of Gone, so the two
    // causes stay distinguishable.
    EXPECT_EQ(bus->lastFailure().kind, PortFailure::None);
    bus->close();
    EXPECT_FALSE(bus->write(f.data(), 5));
    EXPECT_EQ(bus->lastFailure().kind, PortFailure::Other);
    EXPECT_FALSE(bus->read(buffer, 8, count));
}

TEST(SimLog, RecordsEveryMasterFrameWithTimeAndKind) {
    auto bus = busWith(plainMeter());
    // A broadcast reset gets no answer, which is why four master frames lead to only three device
    // answers.
    roundTrip(*bus, sndNke(0xFF), 1000);
    roundTrip(*bus, selection(exactWire), 1000);
    roundTrip(*bus, reqUd2(0xFD, true), 1000);
    roundTrip(*bus, reqUd2(0xFD, false), 1000);
    std::vector<SimFrame> log = bus->masterFrames();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_TRUE(isSndNke(log[0]));
    EXPECT_TRUE(isSelection(log[1]));
    // The two requests differ only in the FCB, bit 0x20 of the C field: 0x7B with it set, 0x5B
    // with it clear.
    EXPECT_EQ(frameCField(log[2]), 0x7B);
    EXPECT_EQ(frameCField(log[3]), 0x5B);
    EXPECT_EQ(frameAddress(log[3]), 0xFD);
    EXPECT_EQ(bus->selectionCount(), 1);
    EXPECT_EQ(bus->reqUd2Count(), 2);
    // Time stamps: the end of each frame on the wire, 11 bits a byte at 2400 Bd.
    EXPECT_NEAR(static_cast<double>(log[0].timeNs), 5 * 11 * 1e9 / 2400, 100);
    // The second frame starts at exactly 1 s because the first round trip lasts 1000 ms including
    // its own wire time. Its 17 bytes then take about 77.9 ms.
    EXPECT_NEAR(static_cast<double>(log[1].timeNs), 1e9 + 17 * 11 * 1e9 / 2400, 100);
    EXPECT_EQ(bus->deviceAnswers().size(), 3u);  // E5 and two telegrams
}

}  // namespace
