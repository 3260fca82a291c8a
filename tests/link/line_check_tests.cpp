// The line check names each fault the simulated line models, and nothing on
// a clean line; the figures it reports are the measured ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "mbus/link/line_check.h"
#include "tests/support/sim_fixture.h"

namespace {

LineCheck check(const std::string& busText, TimingProfile timing, int rounds = 3) {
    SimRun sim;
    std::string error;
    EXPECT_TRUE(loadBusDescription(busText, *sim.bus, error)) << error;
    sim.command->port = PortHandle::attach(sim.bus);
    sim.command->baudRate = sim.bus->lineBaudRate();
    sim.command->timing = timing;
    sim.command->latencyMs = serialLatencyMs;
    return runLineCheck(sim.engine, *sim.command, rounds);
}

bool names(const std::vector<LineFinding>& findings, LineProblem problem, const std::string& device = "") {
    return std::any_of(findings.begin(), findings.end(),
                       [&](const LineFinding& f) { return f.problem == problem && f.device == device; });
}

const DeviceCheck* deviceIn(const LineCheck& c, const std::string& address) {
    for (const DeviceCheck& d : c.devices)
        if (d.secondaryAddress == address) return &d;
    return nullptr;
}

}  // namespace

TEST(LineCheck, NamesEachModelledFault) {
    struct Case {
        const char* name;
        const char* bus;
        LineProblem problem;
        const char* device;  // the device the finding names, "" for the line
    };
    const Case cases[] = {
        {"echoing converter", "line echo\ndefault\n", LineProblem::Echo, ""},
        {"converter echoing every third frame", "line echo-every=3\ndefault\n", LineProblem::Echo, ""},
        {"noise on the idle line", "line idle-noise=1\ndefault\n", LineProblem::IdleNoise, ""},
        {"stuck line", "line stuck\ndefault\n", LineProblem::ShortedLine, ""},
        {"shorted line answering noise", "line stuck=noise\n", LineProblem::ShortedLine, ""},
        {"late device", "device water-meter id=31000001 address=1 latest-answer\ndefault\n", LineProblem::LateDevice,
         "31000001-WMX-2-7"},
        {"weak device", "device heat-meter id=63000004 address=4 miss-every=2\ndefault\n", LineProblem::WeakDevice,
         "63000004-HMX-20-4"},
        {"device answering foreign selections", "device water-meter id=12345678 address=3 answers-any-selection\n",
         LineProblem::ForeignAnswers, "12345678-WMX-2-7"},
        {"two devices at one address",
         "device water-meter id=51000004 address=5\ndevice water-meter id=51000004 address=6\ndefault\n",
         LineProblem::UnresolvedCollision, ""},
    };
    for (TimingProfile timing : {TimingProfile::Classic, TimingProfile::Fast}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (timing == TimingProfile::Fast ? "fast, " : "classic, ") << c.name);
            const LineCheck result = check(c.bus, timing);
            const std::vector<LineFinding> findings = judgeLineCheck(result);
            EXPECT_TRUE(names(findings, c.problem, c.device));
            // A fault of one device leaves the others clean.
            if (c.problem == LineProblem::LateDevice || c.problem == LineProblem::WeakDevice) {
                EXPECT_EQ(findings.size(), 1u);
            }
        }
    }
}

TEST(LineCheck, CleanLineShowsMeasuredFiguresAndNoProblem) {
    const LineCheck result = check("default\n", TimingProfile::Fast, 4);
    EXPECT_TRUE(judgeLineCheck(result).empty());
    EXPECT_FALSE(result.echo);
    EXPECT_EQ(result.noiseBytes, 0);
    EXPECT_EQ(result.answerLimitMs, 35 + 50);  // 330 bit times at 9600 Bd, rounded up, + 50 ms
    ASSERT_EQ(result.devices.size(), 4u);
    for (const DeviceCheck& d : result.devices) {
        SCOPED_TRACE(d.secondaryAddress);
        EXPECT_EQ(d.requests, 4);
        EXPECT_EQ(d.answered, 4);
        EXPECT_EQ(d.damaged + d.missed + d.repeats, 0);
        const AnswerSpread s = answerSpread(d);
        // Every device answers after its own response delay (11..330 bit
        // times at 9600 Bd: 1..35 ms), and always the same.
        EXPECT_GE(s.min, 1);
        EXPECT_LE(s.max, 40);
        EXPECT_EQ(s.min, s.max);
    }
}

TEST(LineCheck, CountsWhatAWeakAndALateDeviceDo) {
    const LineCheck weak = check("device heat-meter id=63000004 address=4 miss-every=2\n", TimingProfile::Fast, 4);
    const DeviceCheck* w = deviceIn(weak, "63000004-HMX-20-4");
    ASSERT_NE(w, nullptr);
    // Its search read was request 1; in the rounds every even request is
    // missed: each round's first request, answered when repeated once.
    EXPECT_EQ(w->answered, 4);
    EXPECT_EQ(w->missed, 4);
    EXPECT_EQ(w->repeats, 4);
    EXPECT_EQ(w->requests, 8);
    EXPECT_EQ(w->damaged, 0);

    const LineCheck late = check("device water-meter id=31000001 address=1 latest-answer\n", TimingProfile::Fast);
    const DeviceCheck* l = deviceIn(late, "31000001-WMX-2-7");
    ASSERT_NE(l, nullptr);
    const AnswerSpread s = answerSpread(*l);
    // Just inside the limit: complete at least 1 ms before it.
    EXPECT_GE(s.min, late.answerLimitMs - 6);
    EXPECT_LE(s.max, late.answerLimitMs);
}

TEST(LineCheck, TheWaysDelayOnEveryAnswerIsNoLateDevice) {
    // A gateway's round trip comes on every answer alike (here: every
    // device's answers 120 ms later, past the limit); one device that is
    // slower still on that line is late all the same.
    const std::string way =
        "device water-meter id=31000001 address=1 extra-delay=120\n"
        "device water-meter id=31000002 address=2 extra-delay=120\n"
        "device heat-meter id=32000003 address=3 extra-delay=120\n";
    const LineCheck slowWay = check(way, TimingProfile::Fast);
    ASSERT_EQ(slowWay.devices.size(), 3u);
    for (const DeviceCheck& d : slowWay.devices) EXPECT_GT(answerSpread(d).min, slowWay.answerLimitMs);
    EXPECT_GE(slowWay.wayDelayMs, 120);
    EXPECT_TRUE(judgeLineCheck(slowWay).empty());

    const LineCheck oneLate =
        check(way + "device water-meter id=31000004 address=4 extra-delay=220\n", TimingProfile::Fast);
    const std::vector<LineFinding> findings = judgeLineCheck(oneLate);
    EXPECT_TRUE(names(findings, LineProblem::LateDevice, "31000004-WMX-2-7"));
    EXPECT_EQ(findings.size(), 1u);

    // A way that also jitters (a gateway handing the answers on in 100 ms
    // packets): a healthy device's answer held up once is no late device;
    // one answering at the latest the link layer allows still is.
    const LineCheck jitter =
        check("line packets=100\n" + way + "device water-meter id=31000004 address=4 extra-delay=120 latest-answer\n",
              TimingProfile::Fast, 5);
    const DeviceCheck* held = deviceIn(jitter, "31000001-WMX-2-7");
    ASSERT_NE(held, nullptr);
    EXPECT_GT(answerSpread(*held).max - answerSpread(*held).min, 50);
    const std::vector<LineFinding> jittered = judgeLineCheck(jitter);
    EXPECT_TRUE(names(jittered, LineProblem::LateDevice, "31000004-WMX-2-7"));
    EXPECT_EQ(jittered.size(), 1u);

    // Alone on the line a device's delay cannot be told from the way's: it
    // is judged by the limit itself.
    const LineCheck alone = check("device water-meter id=31000001 address=1 extra-delay=120\n", TimingProfile::Fast);
    EXPECT_EQ(alone.wayDelayMs, 0);
    EXPECT_TRUE(names(judgeLineCheck(alone), LineProblem::LateDevice, "31000001-WMX-2-7"));
}

TEST(LineCheck, AWeakDeviceOnANoisyLineIsWeakNotLate) {
    // Noise bytes on the idle line come in while the check listens after a
    // missed request: they are no late answer. The device missed its
    // requests and answered every repeat inside the limit.
    const LineCheck c =
        check("line idle-noise=2\ndevice heat-meter id=63000004 address=4 miss-every=2\n", TimingProfile::Fast, 4);
    const DeviceCheck* d = deviceIn(c, "63000004-HMX-20-4");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->missed, 4);
    EXPECT_EQ(d->answered, 4);
    EXPECT_LE(answerSpread(*d).max, c.answerLimitMs);
    const std::vector<LineFinding> findings = judgeLineCheck(c);
    EXPECT_FALSE(names(findings, LineProblem::LateDevice, "63000004-HMX-20-4"));
    EXPECT_TRUE(names(findings, LineProblem::WeakDevice, "63000004-HMX-20-4"));
}

TEST(LineCheck, APortLostDuringTheReadingsCountsNoMissedRequest) {
    SimRun sim;
    for (SimDevice& d : defaultBusDevices()) sim.bus->addDevice(std::move(d));
    sim.command->port = PortHandle::attach(sim.bus);
    sim.command->baudRate = sim.bus->lineBaudRate();
    sim.command->timing = TimingProfile::Fast;
    sim.command->latencyMs = serialLatencyMs;
    // Pulled out at the second data request of the readings (the search's
    // header reads of the four devices at 9600 Bd are the first four).
    int requests = 0;
    SimulatedBus* line = sim.bus.get();
    sim.bus->setFrameObserver([&requests, line](const SimFrame& f) {
        if (f.fromMaster && isReqUd2(f) && ++requests == 6) line->setVanished(true);
    });
    const LineCheck result = runLineCheck(sim.engine, *sim.command, 3);
    sim.bus->setFrameObserver({});
    EXPECT_TRUE(result.portLost);
    EXPECT_TRUE(sim.command->portLost);
    ASSERT_EQ(result.devices.size(), 4u);
    EXPECT_EQ(result.devices[0].requests, 1);
    EXPECT_EQ(result.devices[0].answered, 1);
    for (const DeviceCheck& d : result.devices) EXPECT_EQ(d.missed + d.damaged, 0) << d.secondaryAddress;
    // The lost request makes no device weak.
    EXPECT_TRUE(judgeLineCheck(result).empty());
}
