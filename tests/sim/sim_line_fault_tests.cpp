// The line's own faults in the simulated bus: an echoing converter, noise on
// the idle line and between answers, a stuck line; and the device knobs of a
// weak device and of one that takes every selection as its own.

#include <gtest/gtest.h>

#include <string>

#include "sim/simulated_bus.h"
#include "tests/sim/sim_frames.h"

namespace {

// Drives one or two simulated meters, or a line with none, through the faults a real line can
// show, and checks exactly which bytes arrive. Faults of the line are set for the whole bus
// through busWith or setLineFaults, while faults of a device are set on it before it joins the
// bus. Faults that strike every nth time are checked by repeating the same exchange and noting
// which turns differ. All waiting is in bus time, so exact arrival times can be tested. The last
// test sets the same faults from bus description text.
constexpr std::uint8_t E5 = 0xE5;

// Only the id is given; the four FF bytes match any manufacturer, version and medium. 0x71543298
// goes out as 98 32 54 71 FF FF FF FF.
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

Bytes concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// One water meter at 9600 Bd with the given line faults. The faults come in by value, so a test
// can change its own copy afterwards and build a second bus from it.
std::shared_ptr<SimulatedBus> busWith(SimLineFaults faults, std::uint32_t id = 0x71543298) {
    auto bus = std::make_shared<SimulatedBus>();
    SimDevice d = waterMeter(id, 11, 9600);
    // A fixed delay of 40 bit times, 4.2 ms at 9600 Bd. The tests that look at single milliseconds
    // count on it.
    d.responseDelayBits = 40;
    bus->addDevice(d);
    bus->setLineBaudRate(9600);
    bus->setLineFaults(std::move(faults));
    return bus;
}

// Looks at the form only. The checksum is left out on purpose of the damage tests, where a frame
// with a wrong checksum still has to count as an answer.
bool isRspUdFrame(const Bytes& b) { return b.size() > 20 && b[0] == 0x68 && b[3] == 0x68 && b.back() == 0x16; }

// The long frame's checksum: the sum of C, A, CI and the data.
bool checksumHolds(const Bytes& b) {
    std::uint8_t sum = 0;
    // Stops before the checksum and the stop byte. Written as i + 2 < size, because size - 2 would
    // wrap around for an answer shorter than two bytes.
    for (std::size_t i = 4; i + 2 < b.size(); ++i) sum = static_cast<std::uint8_t>(sum + b[i]);
    // The size is tested first, so a short answer gives false without being indexed.
    return b.size() > 6 && sum == b[b.size() - 2];
}

}  // namespace

// Frames are counted from 1: with echoEvery 2 the echo comes with frames 2 and 4, with 3 only with
// frame 3, and 0 turns it off.
TEST(SimLineFaults, EchoComesBackAheadOfTheAnswerForEveryOrEveryNthFrame) {
    struct Case {
        int echoEvery;
        std::vector<bool> echoed;  // frame 1, 2, 3, 4
    };
    const Case cases[] = {
        {0, {false, false, false, false}},
        {1, {true, true, true, true}},
        {2, {false, true, false, true}},
        {3, {false, false, true, false}},
    };
    for (const Case& c : cases) {
        SimLineFaults faults;
        faults.echoEvery = c.echoEvery;
        auto bus = busWith(faults);
        const Bytes select = selection(wireOf(0x71543298));
        for (std::size_t i = 0; i < c.echoed.size(); ++i) {
            // The 17 bytes of the selection take 19.5 ms and the E5 follows about 5.3 ms later, so
            // 100 ms hold the whole exchange.
            const Bytes got = roundTrip(*bus, select, 100);
            EXPECT_EQ(got, c.echoed[i] ? concat(select, {E5}) : Bytes{E5}) << c.echoEvery << " frame " << i + 1;
        }
    }
}

TEST(SimLineFaults, EchoArrivesWhileTheFrameIsSentNotAfterIt) {
    SimLineFaults faults;
    faults.echoEvery = 1;
    auto bus = busWith(faults);
    // FE is the test address that a device answers whatever its own address is, so no selection is
    // needed.
    const Bytes request = reqUd2(0xFE, true);
    bus->write(request.data(), 5);
    // Five bytes at 9600 Bd: 5.7 ms on the wire; the echo is in by then,
    // the answer (40 bit times later) is not.
    bus->sleep(6);
    // Equality shows both things at once: the echo is complete and no byte of the answer has come
    // yet. The first one could not be in before about 11 ms.
    EXPECT_EQ(readNow(*bus), request);
    bus->sleep(200);
    EXPECT_TRUE(isRspUdFrame(readNow(*bus)));
}

// Two buses with the same faults must give the same noise, which makes a failing run repeatable.
// The noise also has to keep clear of an exchange unless noiseInAnswers is set.
TEST(SimLineFaults, IdleNoiseIsDeterministicAndStaysOffAnExchange) {
    SimLineFaults faults;
    faults.idleNoisePerSecond = 20;
    auto first = busWith(faults);
    auto second = busWith(faults);
    Bytes a, b;
    // Both buses move in steps of 1 ms and are read after each step. At 20 bytes a second, 2000
    // steps bring 40 bytes.
    for (int ms = 0; ms < 2000; ++ms) {
        first->sleep(1);
        second->sleep(1);
        for (std::uint8_t x : readNow(*first)) a.push_back(x);
        for (std::uint8_t x : readNow(*second)) b.push_back(x);
    }
    EXPECT_EQ(a.size(), 40u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(first->lineNoiseBytes(), 40);
    // An answer comes clean: no noise inside the frame and its window.
    for (int round = 0; round < 10; ++round) {
        // An empty frame puts nothing on the line, so this only lets time pass and drops the noise
        // that came. A round lasts 87 ms while noise is due about every 50 ms, so the selections
        // start at different points between two noise bytes.
        roundTrip(*first, {}, 37);  // somewhere between two noise bytes
        EXPECT_EQ(roundTrip(*first, selection(wireOf(0x71543298)), 50), Bytes{E5}) << round;
    }
}

// The noise comes before the acknowledge as well as before the data answer, so a reader has to
// look for the start of either.
TEST(SimLineFaults, NoiseBetweenAnswersPrecedesEveryAnswer) {
    SimLineFaults faults;
    faults.noiseBetween = {0x00, 0x55};
    auto bus = busWith(faults);
    EXPECT_EQ(roundTrip(*bus, selection(wireOf(0x71543298)), 100), (Bytes{0x00, 0x55, E5}));
    const Bytes data = roundTrip(*bus, reqUd2(0xFD, true), 300);
    // The iterators below need at least the two noise bytes.
    ASSERT_GE(data.size(), 3u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 2), (Bytes{0x00, 0x55}));
    EXPECT_TRUE(isRspUdFrame(Bytes(data.begin() + 2, data.end())));
    // Two bytes for each of the two answers.
    EXPECT_EQ(bus->lineNoiseBytes(), 4);
}

TEST(SimLineFaults, StuckLineAnswersEveryFrameWhateverItIs) {
    // No device is added to either bus, so whatever comes back is made by the line.
    auto ackLine = std::make_shared<SimulatedBus>();
    ackLine->setLineBaudRate(2400);
    SimLineFaults ack;
    ack.stuck = SimStuckLine::Ack;
    ackLine->setLineFaults(ack);
    // The four frames differ in kind and address. Address FF is the broadcast that no device
    // answers, so an E5 to it can only come from a stuck line.
    for (const Bytes& frame : {selection(wireOf(0x00000000)), reqUd2(0xFD, true), sndNke(0xFF), reqUd2(7, false)})
        EXPECT_EQ(roundTrip(*ackLine, frame, 600), Bytes{E5});

    auto noiseLine = std::make_shared<SimulatedBus>();
    noiseLine->setLineBaudRate(2400);
    SimLineFaults noise;
    noise.stuck = SimStuckLine::Noise;
    noiseLine->setLineFaults(noise);
    const Bytes one = roundTrip(*noiseLine, selection(wireOf(0x12345678)), 600);
    const Bytes two = roundTrip(*noiseLine, reqUd2(0xFD, true), 600);
    EXPECT_EQ(one.size(), 3u);
    EXPECT_EQ(two.size(), 3u);
    // The noise changes from frame to frame, so it cannot pass for a steady reply.
    EXPECT_NE(one, two);
    EXPECT_NE(one, Bytes{E5});
}

// Only data requests count towards missEvery. Selections in between are all acknowledged and do
// not move the count, so requests 3 and 6 are the ones missed.
TEST(SimLineFaults, WeakDeviceMissesEveryNthRequestButEverySelection) {
    auto bus = std::make_shared<SimulatedBus>();
    SimDevice d = waterMeter(0x71543298, 11, 9600);
    d.faults.missEvery = 3;
    bus->addDevice(d);
    bus->setLineBaudRate(9600);
    std::string pattern;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(roundTrip(*bus, selection(wireOf(0x71543298)), 100), Bytes{E5});
        // The bit flips with each turn, so a new telegram is asked for each time. A missed request
        // shows as a dash.
        pattern += isRspUdFrame(roundTrip(*bus, reqUd2(0xFD, i % 2 == 0), 300)) ? 'A' : '-';
    }
    EXPECT_EQ(pattern, "AA-AA-");
    // A missed request is not heard at all: only four data answers went out.
    EXPECT_EQ(bus->device(0).link.dataAnswers, 4);
}

// The damage counts answers sent, not telegrams: the second answer is spoiled, and the third,
// which carries the same telegram, is whole. Asking again is therefore enough to recover.
TEST(SimLineFaults, DeviceDamagingEveryNthAnswerSendsTheRepeatWhole) {
    auto bus = std::make_shared<SimulatedBus>();
    SimDevice d = waterMeter(0x71543298, 11, 9600);
    d.faults.damageEvery = 2;
    bus->addDevice(d);
    bus->setLineBaudRate(9600);
    EXPECT_EQ(roundTrip(*bus, selection(wireOf(0x71543298)), 100), Bytes{E5});
    const Bytes first = roundTrip(*bus, reqUd2(0xFD, true), 300);
    const Bytes damaged = roundTrip(*bus, reqUd2(0xFD, false), 300);
    const Bytes repeat = roundTrip(*bus, reqUd2(0xFD, false), 300);  // same FCB: the same telegram again
    ASSERT_TRUE(isRspUdFrame(first) && isRspUdFrame(damaged) && isRspUdFrame(repeat));
    EXPECT_TRUE(checksumHolds(first));
    EXPECT_FALSE(checksumHolds(damaged));
    EXPECT_TRUE(checksumHolds(repeat));
    // The ranges below are compared byte by byte, so their lengths are settled first.
    ASSERT_EQ(damaged.size(), repeat.size());
    // Only the checksum differs, by one.
    EXPECT_EQ(Bytes(damaged.begin(), damaged.end() - 2), Bytes(repeat.begin(), repeat.end() - 2));
    // The cast makes the sum wrap as the checksum does, so FF plus one is 00.
    EXPECT_EQ(static_cast<std::uint8_t>(repeat[repeat.size() - 2] + 1), damaged[damaged.size() - 2]);
}

// The acknowledge does not prove that the address asked for exists. Only the id in the head of the
// data answer tells who is there.
TEST(SimLineFaults, DeviceThatAnswersAnySelectionTakesForeignAddresses) {
    auto bus = std::make_shared<SimulatedBus>();
    SimDevice d = waterMeter(0x12345678, 11, 9600);
    d.faults.answersAnySelection = true;
    bus->addDevice(d);
    bus->setLineBaudRate(9600);
    EXPECT_EQ(roundTrip(*bus, selection(wireOf(0x87654321)), 100), Bytes{E5});
    const Bytes answer = roundTrip(*bus, reqUd2(0xFD, true), 300);
    ASSERT_TRUE(isRspUdFrame(answer));
    // Its own id in the header, LSB first.
    EXPECT_EQ(Bytes(answer.begin() + 7, answer.begin() + 11), (Bytes{0x78, 0x56, 0x34, 0x12}));
}

// The gateway has primary address 11 and the mute meter 12. Both are on one bus, which shows that
// one device's fault leaves the other as it was.
TEST(SimLineFaults, DeviceThatAnswersEveryAddressAndOneThatSendsNoData) {
    auto bus = std::make_shared<SimulatedBus>();
    SimDevice gateway = waterMeter(0x12345678, 11, 9600);
    gateway.faults.answersEveryAddress = true;
    bus->addDevice(gateway);
    SimDevice mute = waterMeter(0x55555555, 12, 9600);
    mute.faults.noData = true;
    bus->addDevice(mute);
    bus->setLineBaudRate(9600);
    // Any primary address but the mute device's own is the gateway's.
    for (std::uint8_t a : {0, 7, 250}) {
        // int{a} makes a failure print the address as a number; a uint8_t would be printed as a
        // character.
        EXPECT_EQ(roundTrip(*bus, sndNke(a), 100), Bytes{E5}) << int{a};
        EXPECT_TRUE(isRspUdFrame(roundTrip(*bus, reqUd2(a, true), 300))) << int{a};
    }
    // 255 is the broadcast without an answer, and a device that takes every address must keep to
    // that too.
    EXPECT_TRUE(roundTrip(*bus, sndNke(255), 100).empty());
    // The mute device takes its selection and its link reset, and stays
    // silent on a data request without touching its FCB state.
    bus->device(0).faults.answersEveryAddress = false;
    // The gateway was switched back to its own address above, so the acknowledge here and the one
    // to address 12 can only be the mute meter's.
    EXPECT_EQ(roundTrip(*bus, selection(wireOf(0x55555555)), 100), Bytes{E5});
    EXPECT_TRUE(roundTrip(*bus, reqUd2(0xFD, true), 300).empty());
    // The request went unanswered, so it must not count as the first FCB seen.
    EXPECT_FALSE(bus->device(1).link.fcbKnown);
    EXPECT_EQ(roundTrip(*bus, sndNke(12), 100), Bytes{E5});
}

// The stray 00 arrives ahead of the acknowledge with frames 3 and 6. The other answers stay a bare
// E5.
TEST(SimLineFaults, StrayByteComesWithEveryNthFrameOnly) {
    SimLineFaults faults;
    faults.strayEvery = 3;
    auto bus = busWith(faults);
    const Bytes select = selection(wireOf(0x71543298));
    std::vector<Bytes> got;
    for (int i = 0; i < 6; ++i) got.push_back(roundTrip(*bus, select, 100));
    EXPECT_EQ(got[0], Bytes{E5});
    EXPECT_EQ(got[1], Bytes{E5});
    EXPECT_EQ(got[2], (Bytes{0x00, E5}));
    EXPECT_EQ(got[3], Bytes{E5});
    EXPECT_EQ(got[5], (Bytes{0x00, E5}));
    EXPECT_EQ(bus->lineNoiseBytes(), 2);
}

TEST(SimLineFaults, FractionalIdleNoiseAlsoSpoilsAnswersWhenAskedTo) {
    // 0.5 bytes a second: about 30 bytes in a minute of idle line.
    SimLineFaults faults;
    faults.idleNoisePerSecond = 0.5;
    auto bus = busWith(faults);
    // 600 steps of 100 ms make up the minute. The limits below leave room around the expected 30
    // bytes.
    for (int i = 0; i < 600; ++i) bus->sleep(100);
    EXPECT_GE(readNow(*bus).size(), 25u);
    EXPECT_LE(bus->lineNoiseBytes(), 31);

    // Noise that also falls inside answers: at 2 bytes a second some of 200
    // data answers (about 120 ms on the wire each) come back damaged, most
    // intact (noise bytes beside an intact frame do not count).
    faults.idleNoisePerSecond = 2;
    // Changes the test's own copy only; the quiet bus above keeps its faults.
    faults.noiseInAnswers = true;
    auto noisy = busWith(faults);
    // Searches at every offset, since noise may stand before or after a whole frame. A frame
    // counts only if isValidDataFrame accepts it, checksum included.
    auto holdsIntactFrame = [](const Bytes& b) {
        for (std::size_t i = 0; i + 6 < b.size(); ++i) {
            // The loop condition keeps b[i + 1] in range, and this test keeps the copy below
            // within the bytes received: L plus 6 is the length of the whole frame.
            if (b[i] != 0x68 || i + b[i + 1] + 6u > b.size()) continue;
            if (isValidDataFrame(Bytes(b.begin() + static_cast<std::ptrdiff_t>(i),
                                       b.begin() + static_cast<std::ptrdiff_t>(i + b[i + 1] + 6u))))
                return true;
        }
        return false;
    };
    int damaged = 0;
    for (int i = 0; i < 200; ++i)
        if (!holdsIntactFrame(roundTrip(*noisy, reqUd2(0xFE, i % 2 == 0), 300))) ++damaged;
    // At 2 bytes a second and 0.12 s an answer, about 48 noise bytes fall into 200 answers. The
    // limits of 5 and 100 are wide enough not to depend on the exact pattern.
    EXPECT_GT(damaged, 5);
    EXPECT_LT(damaged, 100);
}

TEST(SimLineFaults, PacketGatewayHandsAnswersOnAtWholePackets) {
    // The E5 is complete 5 ms after the selection's end at 9600 Bd (the
    // device's 40 bit times, then its own 11): a gateway with 100 ms packets
    // holds it to the next 100 ms of line time, so the acknowledges of two
    // selections 60 ms apart come out together.
    SimLineFaults faults;
    faults.packetMs = 100;
    auto bus = busWith(faults);
    const Bytes select = selection(wireOf(0x71543298));
    // The first selection starts at 10 ms, so its E5 is complete at about 35 ms and is still held
    // at 70 ms.
    bus->sleep(10);
    ASSERT_TRUE(bus->write(select.data(), static_cast<int>(select.size())));
    bus->sleep(60);
    EXPECT_EQ(readNow(*bus), Bytes{});
    // Bus time in nanoseconds since the start. The packet leaves at a multiple of 100 ms and not
    // 100 ms after the E5.
    EXPECT_EQ(bus->nextArrivalNs(), 100'000'000);
    // Sent at 70 ms, this selection has its E5 complete at about 95 ms, just in time for the same
    // packet.
    ASSERT_TRUE(bus->write(select.data(), static_cast<int>(select.size())));
    // Up to 99 ms nothing may come out. The next millisecond reaches the packet boundary and both
    // bytes arrive.
    bus->sleep(29);
    EXPECT_EQ(readNow(*bus), Bytes{});
    bus->sleep(1);
    EXPECT_EQ(readNow(*bus), (Bytes{E5, E5}));
    bus->sleep(500);
    EXPECT_EQ(readNow(*bus), Bytes{});
}

TEST(SimBusFile, LineKeysAndWeakDeviceKeys) {
    SimulatedBus bus;
    std::string error;
    // Line keys add up over several lines. idle-noise is named twice, and the later value of 0.3
    // replaces the 5.
    ASSERT_TRUE(
        loadBusDescription("line echo-every=3 idle-noise=5\n"
                           "line noise-between=00,FF stuck=noise\n"
                           "line idle-noise=0.3 noise-in-answers stray-every=7 packets=250\n"
                           "device water-meter id=12345678 miss-every=2 damage-every=5 answers-any-selection\n"
                           "device meter id=12345679 no-data answers-every-address\n",
                           bus, error))
        << error;
    const SimLineFaults f = bus.lineFaults();
    EXPECT_EQ(f.echoEvery, 3);
    EXPECT_EQ(f.idleNoisePerSecond, 0.3);
    EXPECT_TRUE(f.noiseInAnswers);
    EXPECT_EQ(f.strayEvery, 7);
    EXPECT_EQ(f.packetMs, 250);
    EXPECT_EQ(f.noiseBetween, (Bytes{0x00, 0xFF}));
    EXPECT_EQ(f.stuck, SimStuckLine::Noise);
    EXPECT_EQ(bus.device(0).faults.missEvery, 2);
    EXPECT_EQ(bus.device(0).faults.damageEvery, 5);
    EXPECT_TRUE(bus.device(0).faults.answersAnySelection);
    EXPECT_TRUE(bus.device(1).faults.noData);
    EXPECT_TRUE(bus.device(1).faults.answersEveryAddress);

    SimulatedBus echo;
    // Without a value, echo means every frame and stuck means an endless E5.
    ASSERT_TRUE(loadBusDescription("line echo stuck\n", echo, error)) << error;
    EXPECT_EQ(echo.lineFaults().echoEvery, 1);
    EXPECT_EQ(echo.lineFaults().stuck, SimStuckLine::Ack);

    struct Bad {
        const char* text;
        const char* error;
    };
    // A key in the wrong form counts as unknown: echo and no-data take no value, and stray-every
    // needs one.
    const Bad bad[] = {
        {"line\n", "line 1: line without a key"},
        {"line echo=2\n", "line 1: unknown line key echo"},
        {"line stuck=e5\n", "line 1: stuck takes no value or noise"},
        {"line echo-every=0\n", "line 1: bad value for echo-every"},
        {"line noise-between=0G\n", "line 1: bad byte list for noise-between"},
        {"default\nline hum\n", "line 2: unknown line key hum"},
        {"device meter id=12345678 miss-every=0\n", "line 1: bad value for miss-every"},
        {"line idle-noise=-1\n", "line 1: bad value for idle-noise"},
        {"line stray-every\n", "line 1: unknown line key stray-every"},
        {"device meter id=12345678 no-data=1\n", "line 1: unknown key no-data"},
        {"device meter id=12345678 baud=1234\n",
         "line 1: baud must be one of 300, 600, 1200, 2400, 4800, 9600, 19200, 38400"},
        {"device meter id=1234567\n", "line 1: id needs 8 hex digits"},
        {"device meter id=12345678 resistance=x\n", "line 1: bad value for resistance"},
    };
    for (const Bad& b : bad) {
        // A fresh bus for each row, so that a zero afterwards shows that nothing of the text was
        // applied. The row that starts with "default" would otherwise leave the demo devices
        // behind.
        SimulatedBus untouched;
        EXPECT_FALSE(loadBusDescription(b.text, untouched, error)) << b.text;
        EXPECT_EQ(error, b.error);
        EXPECT_EQ(untouched.deviceCount(), 0);
        EXPECT_EQ(untouched.lineFaults().echoEvery, 0);
    }
}
