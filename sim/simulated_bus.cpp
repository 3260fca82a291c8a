#include "sim/simulated_bus.h"

#include <algorithm>
#include <atomic>
#include <deque>

#include "sim/line_model.h"
#include "sim/slave_link.h"

namespace {

constexpr std::int64_t nsPerSecond = 1'000'000'000LL;
constexpr std::int64_t nsPerMs = 1'000'000LL;
constexpr int bitsPerCharacter = 11;
// The master's frames are never longer than this; a longer "frame" in the
// stream is garbage and is skipped byte by byte.
constexpr std::size_t masterBufferLimit = 4096;

std::int64_t characterNs(std::int32_t baudRate) { return bitsPerCharacter * nsPerSecond / baudRate; }

// The longest pause inside a master frame a slave accepts: 33 bit times,
// but never under 20 ms, since a pty hands on the bytes of one frame with
// some jitter.
std::int64_t frameGapNs(std::int32_t baudRate) { return 33 * nsPerSecond / baudRate; }
constexpr std::int64_t minimumFrameGapNs = 20 * nsPerMs;

// A response delay in 11..330 bit times that differs from device to device.
std::int32_t chosenDelayBits(const SimDevice& device, int index) {
    std::uint32_t h = device.id * 2654435761u ^ (device.manufacturer * 40503u) ^
                      (static_cast<std::uint32_t>(index) * 97u + device.version);
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return 11 + static_cast<std::int32_t>(h % 320);
}

}  // namespace

// The latest a slave may answer: silence after 330 bit times + 50 ms after
// the request counts as no answer.
constexpr std::int64_t latestAnswerBits = 330;
constexpr std::int64_t latestAnswerExtraMs = 50;

struct SimulatedBus::State {
    std::vector<SimDevice> devices;
    std::vector<std::vector<std::uint8_t>> lastTelegrams;
    std::int32_t lineBaudRate = 2400;
    std::int64_t now = 0;
    bool realTime = false;
    bool masterWireTime = false;  // real time: master bytes still take their wire time
    bool closed = false;
    std::atomic<bool> vanished{false};            // set without the lock (from a frame observer too)
    PortFailure lastFailure = PortFailure::None;  // of the last write or read
    std::int64_t masterLineFreeAt = 0;            // end of the master's last byte on the wire
    std::vector<std::uint8_t> masterBytes;        // received, not yet a whole frame
    std::int64_t lastMasterByteNs = 0;            // when the newest of them came in
    LineReceiver line;
    std::deque<std::uint8_t> received;  // complete bytes not read yet
    std::vector<SimFrame> masterLog;
    std::vector<SimFrame> answerLog;
    std::function<void(const SimFrame&)> observer;
    // The line's own behaviour.
    SimLineFaults lineFaults;
    int masterFrameCount = 0;               // intact master frames so far (for echoEvery)
    int masterFrameStarts = 0;              // master frames begun after a silence (for strayEvery)
    int lineNoiseBytes = 0;                 // bytes the line sent of its own
    std::int64_t quietUntilNs = 0;          // idle noise only after this: a frame or its answers are under way
    std::int64_t noiseSlot = 0;             // the next slot of the idle noise
    std::uint32_t noiseSeed = 0x2545F491u;  // the stuck line's noise bytes

    // A byte or a run of bytes the line (not a device) sends at the line rate.
    void lineSends(std::int64_t startNs, const std::vector<std::uint8_t>& bytes) {
        LineTransmission t;
        t.startNs = startNs;
        t.baudRate = lineBaudRate;
        for (std::uint8_t b : bytes) t.characters.push_back(b);
        line.add(std::move(t));
    }

    // Idle-noise slot k: evenly spread over the second, each moved on by a
    // pseudo-random part of its period; the byte is pseudo-random too.
    std::int64_t noiseSlotNs(std::int64_t k) const {
        const auto period = static_cast<std::int64_t>(static_cast<double>(nsPerSecond) / lineFaults.idleNoisePerSecond);
        return k * period + static_cast<std::int64_t>(mix(static_cast<std::uint32_t>(k)) % (period / 2 + 1));
    }
    static std::uint32_t mix(std::uint32_t h) {
        h ^= h >> 16;
        h *= 0x7FEB352Du;
        h ^= h >> 15;
        h *= 0x846CA68Bu;
        h ^= h >> 16;
        return h;
    }

    // Puts the idle noise up to upToNs on the line; slots while a frame or
    // its answers are under way stay quiet.
    void addIdleNoise(std::int64_t upToNs) {
        if (lineFaults.idleNoisePerSecond <= 0) return;
        for (std::int64_t at = noiseSlotNs(noiseSlot); at <= upToNs; at = noiseSlotNs(++noiseSlot)) {
            if (at < quietUntilNs && !lineFaults.noiseInAnswers) continue;
            lineSends(at, {static_cast<std::uint8_t>(mix(static_cast<std::uint32_t>(noiseSlot) * 2654435761u) >> 24)});
            ++lineNoiseBytes;
        }
    }

    // When the next idle-noise byte will be complete, -1 for none.
    std::int64_t nextIdleNoiseNs() const {
        if (lineFaults.idleNoisePerSecond <= 0) return -1;
        std::int64_t k = noiseSlot;
        while (noiseSlotNs(k) < quietUntilNs && !lineFaults.noiseInAnswers) ++k;
        return noiseSlotNs(k) + characterNs(lineBaudRate);
    }

    void keepQuietUntil(std::int64_t ns) { quietUntilNs = std::max(quietUntilNs, ns); }

    // A gateway passing the bytes on in packets: the start of the packet
    // that is going out at ns (bytes complete by then come out), and when
    // a byte complete at ns comes out.
    std::int64_t packetStartNs(std::int64_t ns) const {
        const std::int64_t packet = std::int64_t{lineFaults.packetMs} * 1000000;
        return packet > 0 ? ns / packet * packet : ns;
    }
    std::int64_t packetEndNs(std::int64_t ns) const {
        const std::int64_t packet = std::int64_t{lineFaults.packetMs} * 1000000;
        return packet > 0 ? (ns + packet - 1) / packet * packet : ns;
    }

    // The line's own reaction to an intact master frame that ended at endNs:
    // the converter's echo and a stuck line's answer.
    void lineReacts(const std::uint8_t* frame, int length, std::int64_t endNs) {
        ++masterFrameCount;
        const std::int64_t character = characterNs(lineBaudRate);
        if (lineFaults.echoEvery > 0 && masterFrameCount % lineFaults.echoEvery == 0)
            lineSends(endNs - length * character, std::vector<std::uint8_t>(frame, frame + length));
        const std::int64_t answerStart = endNs + bitsPerCharacter * nsPerSecond / lineBaudRate;
        if (lineFaults.stuck == SimStuckLine::Ack) {
            lineSends(answerStart, {0xE5});
            lineNoiseBytes += 1;
            keepQuietUntil(answerStart + character);
        } else if (lineFaults.stuck == SimStuckLine::Noise) {
            std::vector<std::uint8_t> noise;
            for (int i = 0; i < 3; ++i) {
                noiseSeed = mix(noiseSeed + 0x9E3779B9u);
                noise.push_back(static_cast<std::uint8_t>(noiseSeed));
            }
            lineSends(answerStart, noise);
            lineNoiseBytes += 3;
            keepQuietUntil(answerStart + 3 * character);
        }
    }

    PortFailure failureNow() const {
        if (vanished) return PortFailure::Gone;
        return closed ? PortFailure::Other : PortFailure::None;
    }

    void log(std::vector<SimFrame>& into, SimFrame frame) {
        if (observer) observer(frame);
        into.push_back(std::move(frame));
    }

    // Puts one device's reply on the wire after its response delay.
    void sendReply(int index, const SlaveReply& reply, std::int64_t requestEndNs) {
        const SimDevice& device = devices[static_cast<std::size_t>(index)];
        const SimFaults& faults = device.faults;
        std::int32_t baud = device.baudRate;
        std::int64_t bitNs = nsPerSecond / baud;
        // Devices never start in the same instant: a fraction of a bit per
        // position on the bus (0.55 bit steps, below one character time).
        std::int64_t skew = (index % 20) * bitsPerCharacter * nsPerSecond / (20LL * baud);
        std::int64_t delay = device.responseDelayBits * bitNs;
        if (device.responseDelayMs > 0) delay = device.responseDelayMs * nsPerMs;
        if (device.answersAtLatest) {
            // The first byte's stop bit ends 1 ms before 330 bit times + 50 ms,
            // whatever the skew (below one character time) adds.
            delay = (latestAnswerBits - 2 * bitsPerCharacter) * bitNs + latestAnswerExtraMs * nsPerMs - nsPerMs;
        }
        std::int64_t start = requestEndNs + delay + skew + faults.extraDelayMs * nsPerMs;

        std::vector<std::int16_t> characters;
        std::vector<std::uint8_t> sent;
        auto put = [&](std::uint8_t b, bool lost) {
            characters.push_back(lost ? -1 : b);
            sent.push_back(b);
        };
        if (reply.isData) {
            for (std::uint8_t b : faults.noise) put(b, false);
            for (std::size_t i = 0; i < reply.bytes.size(); ++i)
                put(reply.bytes[i], static_cast<int>(i) == faults.lostByte);
            for (std::uint8_t b : faults.trailing) put(b, false);
        } else {
            for (std::uint8_t b : reply.bytes) put(b, false);
        }

        std::size_t chunk =
            reply.isData && faults.chunkSize > 0 ? static_cast<std::size_t>(faults.chunkSize) : characters.size();
        std::int64_t at = start;
        std::int64_t end = start;
        for (std::size_t from = 0; from < characters.size(); from += chunk) {
            LineTransmission t;
            t.startNs = at;
            t.baudRate = baud;
            std::size_t to = std::min(characters.size(), from + chunk);
            t.characters.assign(characters.begin() + static_cast<std::ptrdiff_t>(from),
                                characters.begin() + static_cast<std::ptrdiff_t>(to));
            end = at + static_cast<std::int64_t>(to - from) * characterNs(baud);
            at = end + faults.chunkGapMs * nsPerMs;
            line.add(std::move(t));
        }
        keepQuietUntil(end + 33 * nsPerSecond / baud);
        SimFrame logged;
        logged.timeNs = end;
        logged.baudRate = baud;
        logged.fromMaster = false;
        logged.deviceIndex = index;
        logged.bytes = std::move(sent);
        log(answerLog, std::move(logged));
    }

    // A whole, intact master frame ended at endNs: every device that hears it
    // at the line rate reacts.
    void dispatch(const std::uint8_t* frame, int length, std::int64_t endNs) {
        SimFrame logged;
        logged.timeNs = endNs;
        logged.baudRate = lineBaudRate;
        logged.bytes.assign(frame, frame + length);
        log(masterLog, std::move(logged));
        lineReacts(frame, length, endNs);
        for (std::size_t i = 0; i < devices.size(); ++i) {
            SimDevice& device = devices[i];
            if (device.baudRate != lineBaudRate) continue;  // hears only noise
            SlaveReply reply = reactToFrame(device, lastTelegrams[i], frame, length, endNs);
            if (reply.answers && !device.faults.silent) sendReply(static_cast<int>(i), reply, endNs);
            if (reply.newBaudRate > 0) device.baudRate = reply.newBaudRate;
        }
    }

    // Finds the frames in the master's byte stream. Bytes that start no
    // intact frame (noise, a frame with a bad checksum) are dropped one by
    // one, as a slave's receiver hunting for a start character does.
    void parseMasterBytes(std::int64_t endNs) {
        std::vector<std::uint8_t>& b = masterBytes;
        std::size_t p = 0;
        while (p < b.size()) {
            std::size_t left = b.size() - p;
            const std::uint8_t* f = b.data() + p;
            if (f[0] == 0x10) {
                if (left < 5) break;
                if (f[4] == 0x16 && static_cast<std::uint8_t>(f[1] + f[2]) == f[3]) {
                    dispatch(f, 5, endNs);
                    p += 5;
                } else {
                    ++p;
                }
            } else if (f[0] == 0x68) {
                if (left < 4) break;
                if (f[1] != f[2] || f[3] != 0x68 || f[1] < 3) {
                    ++p;
                    continue;
                }
                std::size_t total = static_cast<std::size_t>(f[1]) + 6;
                if (left < total) break;
                std::uint8_t sum = 0;
                for (std::size_t i = 4; i < total - 2; ++i) sum = static_cast<std::uint8_t>(sum + f[i]);
                if (sum == f[total - 2] && f[total - 1] == 0x16) {
                    dispatch(f, static_cast<int>(total), endNs);
                    p += total;
                } else {
                    ++p;
                }
            } else {
                ++p;
            }
        }
        b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(p));
        if (b.size() > masterBufferLimit) b.clear();
    }
};

int frameCField(const SimFrame& f) {
    if (f.bytes.size() == 5 && f.bytes[0] == 0x10) return f.bytes[1];
    if (f.bytes.size() >= 9 && f.bytes[0] == 0x68) return f.bytes[4];
    return -1;
}

int frameAddress(const SimFrame& f) {
    if (f.bytes.size() == 5 && f.bytes[0] == 0x10) return f.bytes[2];
    if (f.bytes.size() >= 9 && f.bytes[0] == 0x68) return f.bytes[5];
    return -1;
}

int frameCi(const SimFrame& f) {
    if (f.bytes.size() >= 9 && f.bytes[0] == 0x68) return f.bytes[6];
    return -1;
}

bool isSelection(const SimFrame& f) { return frameCi(f) == 0x52 && (frameCField(f) & 0x0F) == 0x03; }

bool isReqUd2(const SimFrame& f) {
    int c = frameCField(f);
    return f.bytes.size() == 5 && c >= 0 && (c & 0xCF) == 0x4B;
}

bool isSndNke(const SimFrame& f) { return f.bytes.size() == 5 && frameCField(f) == 0x40; }

SimulatedBus::SimulatedBus() : state_(std::make_unique<State>()) {}

SimulatedBus::~SimulatedBus() = default;

int SimulatedBus::addDevice(SimDevice device) {
    std::lock_guard<std::mutex> lock(mutex_);
    int index = static_cast<int>(state_->devices.size());
    if (device.responseDelayBits <= 0) device.responseDelayBits = chosenDelayBits(device, index);
    if (device.model == SimModel::Meter && device.telegrams.empty()) device.telegrams.push_back({});
    if (!device.encryption.cipher) device.encryption.cipher = cipher_;
    state_->devices.push_back(std::move(device));
    state_->lastTelegrams.emplace_back();
    return index;
}

void SimulatedBus::setCipher(const AesCipher* cipher) {
    std::lock_guard<std::mutex> lock(mutex_);
    cipher_ = cipher;
    for (SimDevice& device : state_->devices) device.encryption.cipher = cipher;
}

int SimulatedBus::deviceCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(state_->devices.size());
}

SimDevice& SimulatedBus::device(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->devices[static_cast<std::size_t>(index)];
}

const SimDevice& SimulatedBus::device(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->devices[static_cast<std::size_t>(index)];
}

void SimulatedBus::setLineBaudRate(std::int32_t baudRate) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (baudRate > 0) state_->lineBaudRate = baudRate;
}

std::int32_t SimulatedBus::lineBaudRate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->lineBaudRate;
}

void SimulatedBus::sleep(int milliseconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!state_->realTime && milliseconds > 0) state_->now += milliseconds * nsPerMs;
}

std::int64_t SimulatedBus::nowNs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->now;
}

void SimulatedBus::setMasterWireTime(bool wireTime) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_->masterWireTime = wireTime;
}

void SimulatedBus::dropMaster() {
    std::lock_guard<std::mutex> lock(mutex_);
    State& s = *state_;
    s.masterLineFreeAt = std::min(s.masterLineFreeAt, s.now);
    s.lastMasterByteNs = std::min(s.lastMasterByteNs, s.now);
    s.masterBytes.clear();
    s.line.clear();
    s.received.clear();
}

void SimulatedBus::setRealTime(bool realTime) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_->realTime = realTime;
}

void SimulatedBus::setTimeNs(std::int64_t nowNs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (nowNs > state_->now) state_->now = nowNs;
}

std::int64_t SimulatedBus::nextArrivalNs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::int64_t answer = state_->line.nextByteTimeNs(state_->lineBaudRate);
    const std::int64_t noise = state_->nextIdleNoiseNs();
    if (answer < 0 && noise < 0) return -1;
    const std::int64_t next = answer < 0 ? noise : noise < 0 ? answer : std::min(answer, noise);
    return state_->packetEndNs(next);
}

void SimulatedBus::setLineFaults(SimLineFaults faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (faults.echoEvery < 0) faults.echoEvery = 0;
    if (faults.idleNoisePerSecond < 0) faults.idleNoisePerSecond = 0;
    state_->lineFaults = std::move(faults);
    // The noise starts now, not at bus time 0.
    if (state_->lineFaults.idleNoisePerSecond > 0) {
        state_->noiseSlot = 0;
        while (state_->noiseSlotNs(state_->noiseSlot) < state_->now) ++state_->noiseSlot;
    }
}

SimLineFaults SimulatedBus::lineFaults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->lineFaults;
}

int SimulatedBus::lineNoiseBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->lineNoiseBytes;
}

bool SimulatedBus::write(const std::uint8_t* bytes, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    State& s = *state_;
    s.lastFailure = s.failureNow();
    if (s.lastFailure != PortFailure::None) return false;
    s.addIdleNoise(s.now);
    for (int i = 0; i < count; ++i) {
        std::int64_t end = s.now;
        if (!s.realTime || s.masterWireTime) {
            end = std::max(s.now, s.masterLineFreeAt) + characterNs(s.lineBaudRate);
            s.masterLineFreeAt = end;
        }
        // A frame goes without pauses: after a silence a slave forgets the
        // start of a frame it was still waiting for the rest of.
        std::int64_t pause = end - s.lastMasterByteNs - characterNs(s.lineBaudRate);
        const bool afterSilence = pause > std::max(frameGapNs(s.lineBaudRate), minimumFrameGapNs);
        if (!s.masterBytes.empty() && afterSilence) s.masterBytes.clear();
        // The frame and the answer window after it keep the idle noise off.
        s.keepQuietUntil(end + (latestAnswerBits * nsPerSecond / s.lineBaudRate) + latestAnswerExtraMs * nsPerMs);
        const bool frameStarts = afterSilence || s.lastMasterByteNs == 0;
        if (!s.lineFaults.noiseBetween.empty() && frameStarts) {
            s.lineSends(std::max(end - characterNs(s.lineBaudRate), s.now), s.lineFaults.noiseBetween);
            s.lineNoiseBytes += static_cast<int>(s.lineFaults.noiseBetween.size());
        }
        if (s.lineFaults.strayEvery > 0 && frameStarts && ++s.masterFrameStarts % s.lineFaults.strayEvery == 0) {
            s.lineSends(std::max(end - characterNs(s.lineBaudRate), s.now), {0x00});
            s.lineNoiseBytes += 1;
        }
        s.lastMasterByteNs = end;
        s.masterBytes.push_back(bytes[i]);
        s.parseMasterBytes(end);
    }
    return true;
}

bool SimulatedBus::read(std::uint8_t* buffer, int capacity, int& count) {
    std::lock_guard<std::mutex> lock(mutex_);
    State& s = *state_;
    count = 0;
    s.lastFailure = s.failureNow();
    if (s.lastFailure != PortFailure::None) return false;
    s.addIdleNoise(s.now);
    s.line.receiveUpTo(s.packetStartNs(s.now), s.lineBaudRate, s.received);
    while (count < capacity && !s.received.empty()) {
        buffer[count++] = s.received.front();
        s.received.pop_front();
    }
    return true;
}

void SimulatedBus::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    state_->closed = true;
    state_->received.clear();
    state_->masterBytes.clear();
}

bool SimulatedBus::isClosed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->closed;
}

PortFailureInfo SimulatedBus::lastFailure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {state_->lastFailure, 0};
}

void SimulatedBus::setVanished(bool vanished) {
    // No lock: a frame observer, which runs under it, may pull the port.
    state_->vanished.store(vanished);
}

std::vector<SimFrame> SimulatedBus::masterFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->masterLog;
}

std::vector<SimFrame> SimulatedBus::deviceAnswers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->answerLog;
}

int SimulatedBus::countMasterFrames(const std::function<bool(const SimFrame&)>& which) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count_if(state_->masterLog.begin(), state_->masterLog.end(), which));
}

int SimulatedBus::selectionCount() const { return countMasterFrames(isSelection); }

int SimulatedBus::reqUd2Count() const { return countMasterFrames(isReqUd2); }

void SimulatedBus::clearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    state_->masterLog.clear();
    state_->answerLog.clear();
}

void SimulatedBus::setFrameObserver(std::function<void(const SimFrame&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_->observer = std::move(observer);
}
