// The line of the simulated bus: wire timing, overlapping answers, and the
// fault knobs of a device's data answers.

#include <gtest/gtest.h>

#include "sim/line_model.h"
#include "sim/simulated_bus.h"
#include "tests/sim/sim_frames.h"

namespace {

constexpr std::uint8_t E5 = 0xE5;

SimDevice meterAt2400(std::uint32_t id, std::int32_t delayBits) {
    SimDevice d = waterMeter(id, 1, 2400);
    d.responseDelayBits = delayBits;
    return d;
}

Bytes wireOf(std::uint32_t id) {
    return {static_cast<std::uint8_t>(id),
            static_cast<std::uint8_t>(id >> 8),
            static_cast<std::uint8_t>(id >> 16),
            static_cast<std::uint8_t>(id >> 24),
            0xFF,
            0xFF,
            0xFF,
            0xFF};
}

TEST(SimLine, AnswerArrivesAfterWireTimeAndResponseDelay) {
    auto bus = std::make_shared<SimulatedBus>();
    bus->addDevice(meterAt2400(0x71543298, 33));
    bus->setLineBaudRate(2400);
    Bytes select = selection(wireOf(0x71543298));
    bus->write(select.data(), static_cast<int>(select.size()));
    // 17 bytes of selection (77.9 ms), 33 bit times (13.75 ms), then the E5
    // is complete once its stop bit is sampled (10.5 bit times, 4.4 ms).
    bus->sleep(96);
    EXPECT_EQ(readNow(*bus), Bytes{});
    bus->sleep(1);
    EXPECT_EQ(readNow(*bus), Bytes{E5});
}

TEST(SimLine, DataAnswerIsPacedAtElevenBitsAByte) {
    auto bus = std::make_shared<SimulatedBus>();
    bus->addDevice(meterAt2400(0x71543298, 33));
    bus->setLineBaudRate(2400);
    roundTrip(*bus, selection(wireOf(0x71543298)), 500);
    Bytes request = reqUd2(0xFD, true);
    bus->write(request.data(), 5);
    std::vector<int> arrivalMs;
    Bytes frame;
    for (int ms = 1; ms <= 1000; ++ms) {
        bus->sleep(1);
        for (std::uint8_t b : readNow(*bus)) {
            frame.push_back(b);
            arrivalMs.push_back(ms);
        }
    }
    ASSERT_TRUE(isValidDataFrame(frame));
    // Request 22.9 ms + delay 13.75 ms + first byte 4.4 ms.
    EXPECT_EQ(arrivalMs.front(), 42);
    for (std::size_t i = 1; i < arrivalMs.size(); ++i) {
        int gap = arrivalMs[i] - arrivalMs[i - 1];
        EXPECT_TRUE(gap == 4 || gap == 5) << "byte " << i << " came " << gap << " ms after the one before";
    }
    double characterMs = 11 * 1000.0 / 2400;
    EXPECT_NEAR(arrivalMs.back() - arrivalMs.front(), (frame.size() - 1) * characterMs, 1.0);
}

TEST(SimLine, WiredAndOfTwoSendersReadsAsNeither) {
    // E5 is 0 10100111 1 1 on the wire (start, data LSB first, even parity,
    // stop). A second E5 one bit later ANDs into 0 00000011 1 1: C0.
    LineReceiver line;
    std::int64_t bitNs = 1'000'000'000LL / 2400;
    line.add({0, 2400, {0xE5}});
    line.add({bitNs, 2400, {0xE5}});
    std::deque<std::uint8_t> got;
    line.receiveUpTo(1'000'000'000LL, 2400, got);
    EXPECT_EQ(Bytes(got.begin(), got.end()), Bytes{0xC0});

    // One sender alone comes through clean, a lost slot leaves a gap.
    LineReceiver single;
    single.add({0, 2400, {0x68, -1, 0x16}});
    got.clear();
    single.receiveUpTo(1'000'000'000LL, 2400, got);
    EXPECT_EQ(Bytes(got.begin(), got.end()), (Bytes{0x68, 0x16}));
}

TEST(SimLine, TwoDevicesAnsweringASelectionCollide) {
    struct Row {
        const char* what;
        std::uint32_t secondId;
        std::int32_t firstDelay, secondDelay;  // 0: chosen by the bus
    };
    const Row rows[] = {
        {"delays chosen by the bus", 0x12345679, 0, 0},
        {"the same response delay", 0x12345679, 40, 40},
        {"identical secondary addresses", 0x12345678, 0, 0},
        {"three bit times apart", 0x12345679, 40, 43},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto bus = std::make_shared<SimulatedBus>();
        bus->addDevice(meterAt2400(0x12345678, row.firstDelay));
        bus->addDevice(meterAt2400(row.secondId, row.secondDelay));
        bus->setLineBaudRate(2400);
        Bytes got = roundTrip(*bus, selection({0xFF, 0xFF, 0xFF, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_FALSE(got.empty());
        EXPECT_NE(got, Bytes{E5});
        EXPECT_TRUE(bus->device(0).link.selected && bus->device(1).link.selected);

        // Both answer the data request: what arrives is neither telegram.
        got = roundTrip(*bus, reqUd2(0xFD, true), 2000);
        std::vector<SimFrame> sent = bus->deviceAnswers();
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_FALSE(isValidDataFrame(got));
        EXPECT_NE(got, sent[2].bytes);
        EXPECT_NE(got, sent[3].bytes);
    }
}

TEST(SimLine, AnswersFarApartArriveAsTwoCharacters) {
    auto bus = std::make_shared<SimulatedBus>();
    bus->addDevice(meterAt2400(0x12345678, 20));
    bus->addDevice(meterAt2400(0x12345679, 200));
    bus->setLineBaudRate(2400);
    EXPECT_EQ(roundTrip(*bus, selection({0xFF, 0xFF, 0xFF, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF})), (Bytes{E5, E5}));
}

// A device set to answer as late as allowed: its E5 is complete after the
// end of the request + 330 bit times + 50 ms less at most a few bit times
// and ms, never after it, at any rate and any position on the bus (the skew
// of position 19 is the largest).
TEST(SimLine, LatestAnswerArrivesJustInsideTheLimit) {
    struct Row {
        std::int32_t rate;
        int position;
    };
    constexpr Row rows[] = {{300, 0}, {2400, 19}, {9600, 0}, {9600, 19}, {38400, 7}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.rate << " Bd, position " << row.position);
        auto bus = std::make_shared<SimulatedBus>();
        for (int i = 0; i < row.position; ++i)
            bus->addDevice(waterMeter(0x11110000 + i, 5, row.rate == 300 ? 9600 : 300));  // not at the line rate
        SimDevice late = waterMeter(0x71543298, 1, row.rate);
        late.answersAtLatest = true;
        bus->addDevice(late);
        bus->setLineBaudRate(row.rate);
        Bytes request = sndNke(1);
        bus->write(request.data(), 5);
        const std::int64_t bitNs = 1'000'000'000LL / row.rate;
        const std::int64_t limitNs = 5 * 11 * bitNs + 330 * bitNs + 50'000'000LL;
        std::int64_t arrivalNs = -1;
        while (arrivalNs < 0 && bus->nowNs() < limitNs + 100'000'000LL) {
            bus->sleep(1);
            Bytes got = readNow(*bus);
            if (!got.empty()) {
                EXPECT_EQ(got, Bytes{E5});
                arrivalNs = bus->nowNs();
            }
        }
        ASSERT_GE(arrivalNs, 0) << "no answer";
        // Read once a ms: the byte was complete at most 1 ms before it was seen.
        EXPECT_LE(arrivalNs, limitNs);
        EXPECT_GE(arrivalNs, limitNs - 2'000'000LL - 22 * bitNs);
    }
}

// Two devices that answer one selection a few ms apart: at 9600 Bd two
// clean E5 arrive (more than one answer: a collision), at 2400 Bd they
// overlap into garbage; their data answers never make one valid frame.
TEST(SimLine, AnswersAFewMsApartStillCollide) {
    struct Row {
        std::int32_t rate;
        Bytes acknowledgements;  // empty: anything but a single E5
    };
    const Row rows[] = {{9600, {E5, E5}}, {2400, {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        auto bus = std::make_shared<SimulatedBus>();
        SimDevice first = waterMeter(0x12345678, 1, row.rate);
        first.responseDelayMs = 2;
        SimDevice second = waterMeter(0x12345679, 2, row.rate);
        second.responseDelayMs = 6;
        bus->addDevice(first);
        bus->addDevice(second);
        bus->setLineBaudRate(row.rate);
        Bytes got = roundTrip(*bus, selection({0xFF, 0xFF, 0xFF, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF}));
        if (row.acknowledgements.empty()) {
            EXPECT_FALSE(got.empty());
            EXPECT_NE(got, Bytes{E5});
        } else {
            EXPECT_EQ(got, row.acknowledgements);
        }
        std::vector<SimFrame> answers = bus->deviceAnswers();
        ASSERT_EQ(answers.size(), 2u);
        const double characterNs = 11e9 / row.rate;
        EXPECT_NEAR(static_cast<double>(answers[1].timeNs - answers[0].timeNs), 4e6 + characterNs / 20, 1e3)
            << "4 ms apart plus the skew of one position";

        got = roundTrip(*bus, reqUd2(0xFD, true), 2000);
        EXPECT_FALSE(isValidDataFrame(got));
    }
}

// What a device with one fault sends to the first REQ_UD2 after a
// selection, next to the same device without it.
struct FaultRun {
    Bytes clean;
    Bytes faulty;
    std::shared_ptr<SimulatedBus> bus;
};

FaultRun readWithFault(const SimFaults& faults, int waitMs = 2000) {
    FaultRun run;
    for (bool withFault : {false, true}) {
        SimDevice d = meterAt2400(0x71543298, 20);
        if (withFault) d.faults = faults;
        auto bus = std::make_shared<SimulatedBus>();
        bus->addDevice(d);
        bus->setLineBaudRate(2400);
        roundTrip(*bus, selection(wireOf(0x71543298)));
        (withFault ? run.faulty : run.clean) = roundTrip(*bus, reqUd2(0xFD, true), waitMs);
        if (withFault) run.bus = bus;
    }
    return run;
}

TEST(SimFaults, EachKnobChangesTheDataAnswerAsNamed) {
    SimFaults noise, trailing, badSum, accessDemand, lost;
    noise.noise = {0x00, 0xFF};
    trailing.trailing = {0xAA};
    badSum.badChecksum = true;
    accessDemand.dataCField = 0x18;
    lost.lostByte = 10;

    FaultRun r = readWithFault(noise);
    ASSERT_TRUE(isValidDataFrame(r.clean));
    EXPECT_EQ(r.faulty, (Bytes{0x00, 0xFF}) + r.clean);

    r = readWithFault(trailing);
    EXPECT_EQ(r.faulty, r.clean + Bytes{0xAA});

    r = readWithFault(badSum);
    Bytes expected = r.clean;
    expected[expected.size() - 2] = static_cast<std::uint8_t>(expected[expected.size() - 2] + 1);
    EXPECT_EQ(r.faulty, expected);

    r = readWithFault(accessDemand);
    ASSERT_EQ(r.faulty.size(), r.clean.size());
    EXPECT_EQ(r.faulty[4], 0x18);
    EXPECT_EQ(checksum(r.faulty, 4, r.faulty.size() - 2), r.faulty[r.faulty.size() - 2])
        << "only the C field is off, the checksum matches it";

    r = readWithFault(lost);
    expected = r.clean;
    expected.erase(expected.begin() + 10);
    EXPECT_EQ(r.faulty, expected);
}

TEST(SimFaults, SilentDeviceAnswersNothingButFollowsTheLink) {
    SimDevice d = meterAt2400(0x71543298, 20);
    d.faults.silent = true;
    auto bus = std::make_shared<SimulatedBus>();
    bus->addDevice(d);
    bus->setLineBaudRate(2400);
    EXPECT_EQ(roundTrip(*bus, selection(wireOf(0x71543298))), Bytes{});
    EXPECT_TRUE(bus->device(0).link.selected);
    EXPECT_EQ(roundTrip(*bus, reqUd2(0xFD, true), 2000), Bytes{});
    EXPECT_EQ(roundTrip(*bus, sndNke(0xFE)), Bytes{});
}

TEST(SimFaults, ChunkedAndLateAnswersArriveInPieces) {
    SimDevice d = meterAt2400(0x71543298, 20);
    d.faults.chunkSize = 10;
    d.faults.chunkGapMs = 300;
    auto bus = std::make_shared<SimulatedBus>();
    bus->addDevice(d);
    bus->setLineBaudRate(2400);
    roundTrip(*bus, selection(wireOf(0x71543298)));
    // Request 23 ms, delay 8 ms, ten bytes 46 ms: the first chunk is in by
    // 100 ms, the second is not before 380 ms.
    Bytes first = roundTrip(*bus, reqUd2(0xFD, true), 100);
    EXPECT_EQ(first.size(), 10u);
    bus->sleep(250);
    EXPECT_EQ(readNow(*bus), Bytes{});
    bus->sleep(5000);
    Bytes whole = first + readNow(*bus);
    EXPECT_TRUE(isValidDataFrame(whole));

    SimDevice late = meterAt2400(0x71543298, 20);
    late.faults.extraDelayMs = 2000;
    bus = std::make_shared<SimulatedBus>();
    bus->addDevice(late);
    bus->setLineBaudRate(2400);
    EXPECT_EQ(roundTrip(*bus, selection(wireOf(0x71543298)), 1500), Bytes{});
    EXPECT_EQ(roundTrip(*bus, {}, 1000), Bytes{E5}) << "the acknowledge of the selection, 2 s late";
}

TEST(SimFaults, EndlessDeviceAnnouncesMoreRecordsInEveryTelegram) {
    SimDevice d = meterAt2400(0x71543298, 20);
    d.faults.endlessRecords = true;
    auto bus = std::make_shared<SimulatedBus>();
    bus->addDevice(d);
    bus->setLineBaudRate(2400);
    roundTrip(*bus, selection(wireOf(0x71543298)));
    bool fcb = true;
    for (int i = 0; i < 5; ++i, fcb = !fcb) {
        Bytes f = roundTrip(*bus, reqUd2(0xFD, fcb), 2000);
        ASSERT_TRUE(isValidDataFrame(f));
        EXPECT_EQ(f[f.size() - 3], 0x1F);
    }
}

}  // namespace
