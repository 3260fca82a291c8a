// The fast timing profile, one exchange at a time, against the simulated bus
// in virtual time: every wait ends exactly where the link-layer bounds and the
// allowance put it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "mbus/link/fast_timing.h"
#include "mbus/core/secondary_address.h"
#include "mbus/link/frames.h"
#include "mbus/link/exchange.h"
#include "sim/simulated_bus.h"
#include "tests/support/scripted_port.h"

namespace {

// The address of a secondary address text, as the engine reads a command's.
SecondaryAddress addressOf(const char* text) {
    SecondaryAddress address;
    parseSecondaryAddress(text, address);
    return address;
}

enum class Request { NkeToDevice, Select, ReqUd2ToDevice, ReqUd2ToSelected, NkeBroadcast };

constexpr std::uint8_t deviceAddress = 5;

// One exchange of the fast profile on a bus at one rate.
struct FastExchange {
    std::shared_ptr<SimulatedBus> bus = std::make_shared<SimulatedBus>();
    std::vector<std::string> lines;
    BusEngine engine{
        {[this](const char* text) { lines.emplace_back(text); }, {}, [b = bus.get()](int ms) { b->sleep(ms); }}};
    LinkTransaction t;

    explicit FastExchange(std::int32_t rate, std::int32_t latencyMs = serialLatencyMs) {
        bus->setLineBaudRate(rate);
        t.port = PortHandle::attach(bus);
        t.baudRate = rate;
        t.timing = TimingProfile::Fast;
        t.latencyMs = latencyMs;
    }

    void addBus(const std::string& text) {
        std::string error;
        ASSERT_TRUE(loadBusDescription(text, *bus, error)) << error;
    }

    // Sends the request and returns the bus time it took in ms.
    double send(Request request) {
        switch (request) {
            case Request::NkeToDevice:
                buildSndNke(t, deviceAddress);
                break;
            case Request::Select:
                buildSelect(t, addressOf("12345678-WMX-2-7"));
                break;
            case Request::ReqUd2ToDevice:
                buildReqUd2(t, deviceAddress, true);
                break;
            case Request::ReqUd2ToSelected:
                buildReqUd2(t, 253, true);
                break;
            case Request::NkeBroadcast:
                buildSndNke(t, 255);
                break;
        }
        lines.clear();
        bus->clearLog();
        start = bus->nowNs();
        transact(engine, t);
        return msSinceStart(bus->nowNs());
    }

    double msSinceStart(std::int64_t ns) const { return static_cast<double>(ns - start) / 1e6; }

    // When the last answer byte a device sent ended, in ms since the request.
    double lastAnswerEnd() const {
        const std::vector<SimFrame> answers = bus->deviceAnswers();
        return answers.empty() ? -1 : msSinceStart(answers.back().timeNs);
    }

    int count(const std::string& line) const {
        int n = 0;
        for (const std::string& l : lines) n += l == line;
        return n;
    }

    std::int64_t start = 0;
};

std::string waterMeterAt(std::int32_t rate, const std::string& extra = "") {
    return "device water-meter id=12345678 address=5 baud=" + std::to_string(rate) + " " + extra + "\n";
}

}  // namespace

TEST(FastTiming, SilenceEndsAtTheFirstByteTimeOut) {
    // send time (bytes x 11 bits) + 330 bit times + 50 ms + allowance, each
    // part rounded up to whole ms; the read that finds the deadline passed is
    // the last, so the wait ends on the first poll step at or after it
    // (steps: 5 ms at 300, 4 ms at 2400, 1 ms at 9600 and 38400 Bd).
    struct Row {
        std::int32_t rate;
        Request request;
        std::int32_t latencyMs;
        int timeoutMs;
        double elapsedMs;
    } rows[] = {
        {300, Request::NkeToDevice, 20, 184 + 1100 + 50 + 20, 1355},
        {300, Request::ReqUd2ToDevice, 20, 1354, 1355},
        {2400, Request::NkeToDevice, 20, 23 + 138 + 50 + 20, 232},
        {2400, Request::Select, 20, 78 + 138 + 50 + 20, 288},
        {2400, Request::ReqUd2ToDevice, 20, 231, 232},
        {9600, Request::NkeToDevice, 20, 6 + 35 + 50 + 20, 111},
        {9600, Request::Select, 20, 20 + 35 + 50 + 20, 125},
        {9600, Request::ReqUd2ToDevice, 20, 111, 111},
        {9600, Request::NkeToDevice, 0, 6 + 35 + 50, 91},
        {9600, Request::NkeToDevice, 150, 6 + 35 + 50 + 150, 241},
        {38400, Request::NkeToDevice, 20, 2 + 9 + 50 + 20, 81},
        {38400, Request::ReqUd2ToDevice, 20, 81, 81},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.rate << " Bd, request " << static_cast<int>(r.request) << ", allowance "
                                        << r.latencyMs);
        FastExchange x(r.rate, r.latencyMs);
        EXPECT_EQ(x.send(r.request), r.elapsedMs);
        EXPECT_EQ(x.t.rxLength, 0);
        EXPECT_EQ(x.count("timeout = " + std::to_string(r.timeoutMs) + " ms\n"), 1);
        const bool data = r.request == Request::ReqUd2ToDevice;
        EXPECT_EQ(x.count(data ? "RX: ANSWER DATA" : "RX: ANSWER ACK"), 1);
        EXPECT_EQ(x.lines.back(), "RX: 0 Bytes readed from MBus");
    }
}

TEST(FastTiming, ASearchOnALineThatShowedItsDelayWaitsTheLaterOfTheWindowAndTheAllowance) {
    // A selection at 9600 Bd: 20 ms on the wire, 35 + 50 ms of EN window.
    // Learned from the line's answers, a search or scan takes the allowance
    // and its spread into the window (it sees a slower slave in the next
    // exchange); a
    // reading, a forced or guessed allowance, or one a late answer raised
    // keep it on top.
    struct Row {
        const char* what;
        bool watches;
        bool learned;
        int raised;
        std::int32_t allowanceMs;
        int timeoutMs;
    } rows[] = {
        {"search, learned 48 ms", true, true, 0, 48, 20 + 85},
        {"search, learned 323 ms", true, true, 0, 323, 20 + 323 + 5 + 323 / 4},
        {"reading, learned 48 ms", false, true, 0, 48, 20 + 85 + 48},
        {"search, forced 48 ms", true, false, 0, 48, 20 + 85 + 48},
        {"search, raised to 98 ms", true, true, 1, 98, 20 + 85 + 98},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FastExchange x(9600, r.allowanceMs);
        x.t.watchesLateAnswers = r.watches;
        x.t.learned.learning = r.learned;
        x.t.learned.raised = r.raised;
        if (r.learned) {
            x.t.learned.samples = allowanceSamples;
            // The shortest answer delay that teaches this allowance.
            x.t.learned.shortestMs = 2;
            while (allowanceFromDelay(9600, x.t.learned.shortestMs) < r.allowanceMs) ++x.t.learned.shortestMs;
            if (r.raised == 0) {
                ASSERT_EQ(allowanceFromDelay(9600, x.t.learned.shortestMs), r.allowanceMs);
            }
        }
        EXPECT_EQ(x.send(Request::Select), r.timeoutMs);
        EXPECT_EQ(x.count("timeout = " + std::to_string(r.timeoutMs) + " ms\n"), 1);
    }
}

TEST(FastTiming, RequestWithoutAnswerWaitsSendTimeIdleAndSlaveMargin) {
    // SND_NKE to 255: send time + 33 bit times + 50 ms + the allowance's
    // spread (5 ms and a quarter of 20 ms: the next request takes the same
    // way, so only what varies on it can shorten the idle), nothing read.
    struct Row {
        std::int32_t rate;
        double elapsedMs;
    } rows[] = {
        {300, 184 + 110 + 50 + 10}, {2400, 23 + 14 + 50 + 10}, {9600, 6 + 4 + 50 + 10}, {38400, 2 + 1 + 50 + 10}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rate);
        FastExchange x(r.rate);
        x.addBus(waterMeterAt(r.rate));
        EXPECT_EQ(x.send(Request::NkeBroadcast), r.elapsedMs);
        EXPECT_EQ(x.lines, (std::vector<std::string>{"TX: 5 Bytes written\n", "10 40 FF 3F 16 "}));
        EXPECT_TRUE(x.bus->deviceAnswers().empty());
    }
}

TEST(FastTiming, AnswerIsReadToTheTimeOutAndThenUntilTheLineIsQuiet) {
    // The answer ends at the first poll step where the first-byte time-out
    // has passed and the line has been quiet for 33 bit times + allowance
    // after the read that brought the last byte; a valid data telegram is
    // complete already: neither the time-out nor more than 33 bit times +
    // the allowance's spread (10 ms of 20) of quiet is waited for. That read comes at
    // most one poll step after the byte ended (the master's UART hands a byte
    // over after sampling the middle of its stop bit, half a bit time before
    // the device's end of it). A quick E5 ends at the time-out, a late one or
    // a long frame a quiet after its last byte.
    struct Row {
        std::int32_t rate;
        const char* device;
        Request request;
        int timeoutMs;
        int quietMs;
        int pollMs;
    } rows[] = {
        {300, "water-meter", Request::NkeToDevice, 1354, 110 + 20, 5},
        {300, "water-meter", Request::ReqUd2ToDevice, 1354, 110 + 10, 5},
        {2400, "water-meter", Request::NkeToDevice, 231, 14 + 20, 4},
        {2400, "water-meter delay-ms=180", Request::NkeToDevice, 231, 34, 4},
        {2400, "heat-meter", Request::ReqUd2ToDevice, 231, 14 + 10, 4},
        {9600, "water-meter", Request::NkeToDevice, 111, 4 + 20, 1},
        {9600, "water-meter delay-ms=100", Request::NkeToDevice, 111, 24, 1},
        {9600, "water-meter", Request::ReqUd2ToDevice, 111, 4 + 10, 1},
        {9600, "heat-meter", Request::ReqUd2ToDevice, 111, 14, 1},
        {38400, "water-meter", Request::NkeToDevice, 81, 1 + 20, 1},
        {38400, "heat-meter", Request::ReqUd2ToDevice, 81, 1 + 10, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.rate << " Bd, " << r.device << ", request "
                                        << static_cast<int>(r.request));
        FastExchange x(r.rate);
        x.addBus(std::string("device ") + r.device + " id=12345678 address=5 baud=" + std::to_string(r.rate) + "\n");
        const double elapsed = x.send(r.request);
        const double lastByte = x.lastAnswerEnd();
        ASSERT_GT(lastByte, 0);
        const double quietEnd = lastByte + r.quietMs - 500.0 / r.rate;
        // A complete, valid data telegram ends at the quiet alone; an
        // acknowledge waits for the time-out too (a second E5 may follow).
        const bool dataRequest = r.request != Request::NkeToDevice;
        const double end = dataRequest || quietEnd > r.timeoutMs ? quietEnd : r.timeoutMs;
        EXPECT_GE(elapsed, end);
        EXPECT_LT(elapsed, end + 2 * r.pollMs);
        if (r.request == Request::NkeToDevice) {
            EXPECT_EQ(classifyAnswer(x.t), AnswerClass::Ack);
        } else {
            EXPECT_TRUE(judgeUd2(x.t.rx, x.t.rxLength).passed());
            EXPECT_EQ(x.t.rxLength, static_cast<int>(x.bus->deviceAnswers().back().bytes.size()));
            EXPECT_EQ(x.count("RX: ANSWER DATA"), 1);
        }
    }
}

TEST(FastTiming, DeviceAtTheLatestAllowedMomentIsHeard) {
    for (std::int32_t rate : {300, 2400, 9600, 38400}) {
        for (std::int32_t latencyMs : {0, serialLatencyMs}) {
            SCOPED_TRACE(testing::Message() << rate << " Bd, allowance " << latencyMs);
            FastExchange x(rate, latencyMs);
            x.addBus(waterMeterAt(rate, "latest-answer"));
            x.send(Request::NkeToDevice);
            EXPECT_EQ(classifyAnswer(x.t), AnswerClass::Ack);
            x.send(Request::ReqUd2ToDevice);
            EXPECT_TRUE(judgeUd2(x.t.rx, x.t.rxLength).passed());
        }
    }
}

TEST(FastTiming, TwoDevicesAFewMillisecondsApartStillCollide) {
    // delay-ms=2 and 6: at 9600 and 38400 Bd two clean E5 four ms apart, at
    // 2400 Bd overlapping bits. A second device at the latest moment the link
    // layer allows is caught as well. Either way the selection is no clean
    // acknowledge. The data request is no valid frame while the answers
    // overlap; at 9600 and 38400 Bd the first device's telegram is over
    // before the latest-answer device begins, and a valid telegram to a
    // selected address is not waited past (the garbled selection has already
    // shown the fault).
    struct Case {
        std::int32_t rate;
        const char* second;
        bool dataGarbled;
    } cases[] = {{2400, "delay-ms=6", true},   {9600, "delay-ms=6", true},     {38400, "delay-ms=6", true},
                 {300, "latest-answer", true}, {9600, "latest-answer", false}, {38400, "latest-answer", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Bd, " << c.second);
        FastExchange x(c.rate);
        const std::string device =
            "device water-meter id=12345678 manufacturer=WMX version=2 medium=7 baud=" + std::to_string(c.rate);
        x.addBus(device + " delay-ms=2\n" + device + " " + c.second + "\n");
        x.send(Request::Select);
        EXPECT_EQ(x.bus->deviceAnswers().size(), 2u);
        EXPECT_EQ(classifyAnswer(x.t), AnswerClass::Garbled);
        x.send(Request::ReqUd2ToSelected);
        EXPECT_EQ(judgeUd2(x.t.rx, x.t.rxLength).passed(), !c.dataGarbled);
        if (!c.dataGarbled) {
            // What was read is one device's telegram, byte for byte.
            const std::vector<SimFrame> answers = x.bus->deviceAnswers();
            EXPECT_TRUE(std::any_of(answers.begin(), answers.end(), [&](const SimFrame& a) {
                return static_cast<int>(a.bytes.size()) == x.t.rxLength &&
                       std::equal(a.bytes.begin(), a.bytes.end(), x.t.rx);
            }));
        }
    }
}

TEST(FastTiming, LongFrameIsJudgedOnWhatItsLengthFieldAndTheQuietLetIn) {
    // Pieces 60 ms apart (more than the 24 ms quiet at 9600 Bd) are waited
    // for while the frame is short of its L field; a frame that stays short
    // ends 105 ms (330 bit times + 50 ms + allowance) after its last byte; a
    // complete one 14 ms (33 bit times + the allowance's spread) after it;
    // bytes right after a complete frame are kept, as with the classic waits.
    struct Case {
        const char* name;
        const char* faults;
        bool valid;
        int minQuietMs;
        int beyondFrame;  // bytes stored beyond L + 6
    } cases[] = {
        {"in pieces", "chunk=20 chunk-gap=60", true, 14, 0},
        {"lost byte", "lost-byte=30", false, 105, -1},
        {"trailing bytes", "trailing=E5,16", false, 24, 2},
        {"noise before", "noise=00,FF,68", true, 14, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FastExchange x(9600);
        x.addBus(waterMeterAt(9600, c.faults));
        const double elapsed = x.send(Request::ReqUd2ToDevice);
        EXPECT_EQ(judgeUd2(x.t.rx, x.t.rxLength).passed(), c.valid);
        const double quiet = elapsed - x.lastAnswerEnd();
        EXPECT_GE(quiet, c.minQuietMs - 500.0 / 9600);
        EXPECT_LT(quiet, c.minQuietMs + 2);
        ASSERT_GE(x.t.rxLength, 7);
        EXPECT_EQ(x.t.rxLength - (x.t.rx[1] + 6), c.beyondFrame);
    }
}

TEST(FastTiming, SenderThatNeverStopsEndsAtTheLimitWithinTheBuffer) {
    // One byte per read for ever: the exchange ends at the first byte's
    // time-out + a full 512-byte answer + one frame gap (111 + 587 + 105 ms at
    // 9600 Bd) and stores no more than the record holds.
    EngineHarness harness;
    harness.device->answer(Chunks(5000, Bytes{0xE5}));
    LinkTransaction t;
    t.port = harness.port();
    t.baudRate = 9600;
    t.timing = TimingProfile::Fast;
    buildSndNke(t, 1);
    transact(harness.engine, t);
    EXPECT_EQ(harness.device->now, 111 + 587 + 105);
    EXPECT_EQ(t.rxLength, LinkTransaction::capacity);
    EXPECT_EQ(classifyAnswer(t), AnswerClass::Garbled);
}
