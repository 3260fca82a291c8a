#include "mbus/link/line_check.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "mbus/core/fixed_text.h"
#include "mbus/link/bus_engine.h"
#include "mbus/link/frames.h"
#include "mbus/link/exchange.h"

namespace {

constexpr int listenMs = 1000;
constexpr int listenStepMs = 10;
constexpr int answerBits = 330;  // a slave's latest answer: 330 bit times + 50 ms
constexpr int answerFixedMs = 50;

// An answer this close to the limit (a tenth of it) is late already: the
// next adapter or gateway on the way pushes it past.
bool late(int answerMs, int limitMs) { return answerMs * 10 >= limitMs * 9; }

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

// Reads one device `rounds` times: a link reset to everyone listening, the
// selection, then the data request, repeated as a reading repeats it.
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
        buildReqUd2(t, addressSelected, fcb);
        for (int attempt = 0; attempt <= dataRequestRepeats && !portGone(t); ++attempt) {
            transact(engine, t);
            // A request the port took with it is no request the device had.
            if (portGone(t)) break;
            echo = echo || t.echoRemoved;
            ++device.requests;
            if (attempt > 0) ++device.repeats;
            if (t.rxLength == 0) {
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
    if (check.searchOutcome == SearchOutcome::LineFault) findings.push_back({LineProblem::ShortedLine, ""});
    if (check.echo) findings.push_back({LineProblem::Echo, ""});
    if (check.noiseBytes > 0) findings.push_back({LineProblem::IdleNoise, ""});
    if (check.unresolvedCollisions > 0) findings.push_back({LineProblem::UnresolvedCollision, ""});
    for (const std::string& device : check.foreignDevices) findings.push_back({LineProblem::ForeignAnswers, device});
    for (const DeviceCheck& device : check.devices) {
        const AnswerSpread spread = answerSpread(device);
        if (spread.max >= 0 && late(spread.max, check.answerLimitMs))
            findings.push_back({LineProblem::LateDevice, device.secondaryAddress});
    }
    for (const DeviceCheck& device : check.devices)
        if (device.missed + device.damaged > 0) findings.push_back({LineProblem::WeakDevice, device.secondaryAddress});
    return findings;
}
