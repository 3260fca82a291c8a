#include "mbus/link/line_check.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "mbus/core/fixed_text.h"
#include "mbus/link/bus_engine.h"
#include "mbus/link/fast_timing.h"
#include "mbus/link/frames.h"
#include "mbus/link/exchange.h"

namespace {

constexpr int listenMs = 1000;
constexpr int listenStepMs = 10;
constexpr int answerBits = 330;  // a slave's latest answer: 330 bit times + 50 ms
constexpr int answerFixedMs = 50;
constexpr int quickestAnswerBits = 11;  // the soonest a slave may answer

// An answer this close to the limit (a tenth of it) is late already: the
// next adapter or gateway on the way pushes it past.
bool late(int answerMs, int limitMs) { return answerMs * 10 >= limitMs * 9; }

// The way's delay (LineCheck::wayDelayMs): every device's answers late
// alike are the way's, not the devices'.
int wayDelay(const std::vector<DeviceCheck>& devices, int limitMs, std::int32_t rate) {
    int answering = 0;
    int quickest = -1;
    for (const DeviceCheck& device : devices) {
        const int min = answerSpread(device).min;
        if (min < 0) continue;
        ++answering;
        if (quickest < 0 || min < quickest) quickest = min;
    }
    if (answering < 2 || !late(quickest, limitMs)) return 0;
    return quickest - (quickestAnswerBits * 1000 + rate - 1) / rate;
}

// Bytes that come while no request is out are noise.
int listen(const BusEngine& engine, const PortHandle& port, bool& portLost) {
    int bytes = 0;
    std::uint8_t chunk[PortHandle::readChunk];
    for (int waited = 0; waited < listenMs; waited += listenStepMs) {
        engine.sleep(listenStepMs);
        int count = 0;
        if (!port.read(chunk, count) && port.device && port.device->lastFailure().kind == PortFailure::Gone) {
            portLost = true;
            break;
        }
        bytes += count;
    }
    return bytes;
}

// After a data request that got nothing in its window: listens on for up
// to lateWatchMs for an answer that comes past it. Returns the ms after the
// window's end at which the answer's first byte came, -1 when none did.
// Only a byte an answer begins with (E5 for a selection, 68 for a data
// request) starts one: noise on the idle line before it is no late answer.
constexpr int lateWatchMs = 2000;
constexpr int lateWatchStepMs = 5;

int listenForLateAnswer(const BusEngine& engine, LinkTransaction& t) {
    const std::uint8_t answerStart = t.expect == AnswerKind::Data ? 0x68 : 0xE5;
    std::uint8_t chunk[PortHandle::readChunk];
    int firstAt = -1;
    int quietMs = 0;
    for (int waited = 0; waited < lateWatchMs; waited += lateWatchStepMs) {
        engine.sleep(lateWatchStepMs);
        int count = 0;
        notePortFailure(t, t.port.read(chunk, count));
        if (portGone(t)) return -1;
        if (firstAt < 0 && std::find(chunk, chunk + count, answerStart) != chunk + count) firstAt = waited;
        if (count > 0 && firstAt >= 0) {
            quietMs = 0;
        } else if (firstAt >= 0 && (quietMs += lateWatchStepMs) >= 50) {
            break;
        }
    }
    return firstAt;
}

// The answer window of the request just sent, from its end on the line:
// the first-byte bound of the fast profile, 330 bit times + 50 ms + the
// allowance.
int windowMs(const LinkTransaction& t) {
    const FastWaits w = fastWaits(t.baudRate, t.txLength, t.latencyMs);
    return w.firstByteMs - w.sendMs;
}

// Reads one device `rounds` times: a link reset to everyone listening, the
// selection, then the data request, repeated as a reading repeats it. A
// request that got nothing is listened after for a late answer: such a
// device is late, not weak.
void checkDevice(const BusEngine& engine, LinkTransaction& t, int rounds, DeviceCheck& device, bool& echo) {
    SecondaryAddress address;
    parseSecondaryAddress(device.secondaryAddress.c_str(), address);
    std::uint8_t selection[8];
    secondaryAddressToWire(address, selection);
    bool fcb = true;
    for (int round = 0; round < rounds && !portGone(t); ++round) {
        buildSndNke(t, addressBroadcast);
        transact(engine, t);
        buildSelect(t, address);
        transact(engine, t);
        echo = echo || t.echoRemoved;
        // A selection left without its acknowledge is listened after too:
        // a device that late would otherwise hand its E5 to the data request
        // and have its telegram taken for the next round's answers.
        if (t.rxLength == 0 && !portGone(t)) {
            const int after = listenForLateAnswer(engine, t);
            if (after >= 0) device.answerMs.push_back(windowMs(t) + after);
        }
        buildReqUd2(t, addressSelected, fcb);
        for (int attempt = 0; attempt <= dataRequestRepeats && !portGone(t); ++attempt) {
            transact(engine, t);
            // A request the port took with it is no request the device had.
            if (portGone(t)) break;
            echo = echo || t.echoRemoved;
            ++device.requests;
            if (attempt > 0) ++device.repeats;
            if (t.rxLength == 0) {
                const int after = listenForLateAnswer(engine, t);
                if (after >= 0) {
                    device.answerMs.push_back(windowMs(t) + after);
                    ++device.answered;
                    break;
                }
                ++device.missed;
                continue;
            }
            if (judgeUd2(t.rx, t.rxLength).passed() && headerMatchesSelection(t.rx, t.rxLength, selection)) {
                ++device.answered;
                if (t.answerDelayMs >= 0) device.answerMs.push_back(t.answerDelayMs);
                break;
            }
            ++device.damaged;
        }
        fcb = !fcb;
    }
}

}  // namespace

LineCheck runLineCheck(BusEngine& engine, BusCommand& command, int rounds) {
    LineCheck check;
    if (rounds < 1) rounds = 1;
    const PortHandle port = command.port;
    const std::int32_t rate = command.baudRate > 0 ? command.baudRate : 2400;
    check.answerLimitMs = (answerBits * 1000 + rate - 1) / rate + answerFixedMs;

    engine.log("LINE_CHECK: listening to the idle line for %d ms", listenMs);
    check.listenMs = listenMs;
    check.noiseBytes = listen(engine, port, check.portLost);
    if (check.portLost) {
        command.portLost = true;
        return check;
    }

    command.kind = CommandKind::SlaveSearch;
    command.secondaryAddress[0] = '\0';
    engine.run(command);
    auto table = std::make_unique<SearchResultTable>();
    SearchProgress progress;
    readSearchSnapshot(command, progress, *table);
    check.searchOutcome = progress.outcome;
    check.unresolvedCollisions = progress.duplicateAddresses;
    const int kept = keptAnomalies(progress);
    for (int i = 0; i < kept; ++i)
        if (progress.anomalies[i].kind == SearchAnomalyKind::AnswersForeignSelections)
            check.foreignDevices.push_back(progress.anomalies[i].secondaryAddress);
    check.echo = engine.transaction().echoNoted;
    check.unreadableDevices = progress.unreadableDevices;
    check.lineFaultIsNoise = progress.lineFaultIsNoise;
    for (int i = 0; i < progress.notAnsweringData && i < silentDeviceCapacity; ++i)
        check.silentDevices.push_back(progress.silentDevices[i].identification);
    if (command.portLost) {
        check.portLost = true;
        return check;
    }
    for (const SearchEntry& entry : table->entries) {
        if (entry.secondaryAddress[0] == '\0') break;
        DeviceCheck device;
        device.secondaryAddress = entry.secondaryAddress;
        check.devices.push_back(device);
    }

    LinkTransaction& t = engine.transaction();
    clearTransaction(t);
    t.port = port;
    t.baudRate = command.baudRate;
    t.timing = TimingProfile::Fast;
    t.latencyMs = command.latencyMs;
    engine.log("LINE_CHECK: reading %d device(s) %d time(s) each", static_cast<int>(check.devices.size()), rounds);
    for (DeviceCheck& device : check.devices) checkDevice(engine, t, rounds, device, check.echo);
    check.wayDelayMs = wayDelay(check.devices, check.answerLimitMs, rate);
    if (portGone(t)) {
        check.portLost = true;
        command.portLost = true;
        command.portError = t.portLost.systemError;
    }
    t.port = PortHandle{};
    return check;
}

AnswerSpread answerSpread(const DeviceCheck& device) {
    AnswerSpread spread;
    if (device.answerMs.empty()) return spread;
    std::vector<int> sorted = device.answerMs;
    std::sort(sorted.begin(), sorted.end());
    spread.min = sorted.front();
    spread.median = sorted[(sorted.size() - 1) / 2];
    spread.max = sorted.back();
    return spread;
}

std::vector<LineFinding> judgeLineCheck(const LineCheck& check) {
    std::vector<LineFinding> findings;
    // "Shorted" only for a line that acknowledged every selection; a line
    // fault of garbled answers is noise.
    const bool lineFault = check.searchOutcome == SearchOutcome::LineFault;
    if (lineFault && !check.lineFaultIsNoise) findings.push_back({LineProblem::ShortedLine, ""});
    if (check.echo) findings.push_back({LineProblem::Echo, ""});
    if (check.noiseBytes > 0 || (lineFault && check.lineFaultIsNoise)) findings.push_back({LineProblem::IdleNoise, ""});
    const bool searched =
        check.searchOutcome == SearchOutcome::Complete || check.searchOutcome == SearchOutcome::Incomplete;
    if (searched && check.devices.empty() && check.unreadableDevices == 0 && check.silentDevices.empty() &&
        check.unresolvedCollisions == 0 && check.foreignDevices.empty())
        findings.push_back({LineProblem::NoDeviceAnswers, ""});
    if (check.unreadableDevices > 0) findings.push_back({LineProblem::DamagedAnswers, ""});
    for (const std::string& id : check.silentDevices) findings.push_back({LineProblem::SilentDevice, id});
    if (check.unresolvedCollisions > 0) findings.push_back({LineProblem::UnresolvedCollision, ""});
    for (const std::string& device : check.foreignDevices) findings.push_back({LineProblem::ForeignAnswers, device});
    for (const DeviceCheck& device : check.devices) {
        const AnswerSpread spread = answerSpread(device);
        // Behind a way with a delay of its own the answers carry its jitter
        // too: there a device is judged by its quickest answer.
        const int judged = check.wayDelayMs > 0 ? spread.min : spread.max;
        if (judged >= 0 && late(judged - check.wayDelayMs, check.answerLimitMs))
            findings.push_back({LineProblem::LateDevice, device.secondaryAddress});
    }
    for (const DeviceCheck& device : check.devices)
        if (device.missed + device.damaged > 0) findings.push_back({LineProblem::WeakDevice, device.secondaryAddress});
    return findings;
}
