#include "mbus/link/fast_timing.h"

#include <chrono>
#include <cstring>

#include "mbus/link/command_context.h"
#include "mbus/link/echo_filter.h"
#include "mbus/link/frame_check.h"

namespace {

constexpr int maxAllowanceMs = 10000;
constexpr std::int32_t lowestRate = 300;
constexpr int bitsPerCharacter = 11;  // start, 8 data, even parity, stop
constexpr int answerBits = 330;       // a slave's latest answer: 330 bit times + 50 ms
constexpr int answerFixedMs = 50;
constexpr int idleBits = 33;  // the line idle between two frames
constexpr int shortestPollMs = 1;
constexpr int longestPollMs = 5;

// Milliseconds of a number of bit times at a rate, rounded up.
int bitTimesMs(std::int64_t bits, std::int32_t rate) { return static_cast<int>((bits * 1000 + rate - 1) / rate); }

// The time since the request went out, in whole ms. With a sleep sink
// installed the engine runs in the sink's time (the simulated bus's virtual
// clock), which only the engine's own pauses move on; without one the steady
// clock, so a pause that oversleeps is measured as it was.
class ExchangeClock {
public:
    explicit ExchangeClock(const CommandContext& context)
        : context_(context),
          virtual_(static_cast<bool>(context.sinks().sleep)),
          start_(std::chrono::steady_clock::now()) {}

    std::int64_t nowMs() const {
        if (virtual_) return sleptMs_;
        const auto since = std::chrono::steady_clock::now() - start_;
        return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    }

    void pause(int ms) {
        context_.sleep(ms);
        sleptMs_ += ms;
    }

private:
    const CommandContext& context_;
    bool virtual_;
    std::chrono::steady_clock::time_point start_;
    std::int64_t sleptMs_ = 0;
};

// Stores an answer as it comes, the way the classic loops store it: every
// byte of an acknowledge; for a long frame everything from the first
// 68 L L 68 on (noise before it is dropped, bytes after its end are kept).
// At most LinkTransaction::capacity bytes are stored, the rest is dropped.
class AnswerCollector {
public:
    AnswerCollector(LinkTransaction& t, bool data) : t_(t), data_(data) {}

    void take(const std::uint8_t* bytes, int count) {
        for (int i = 0; i < count; ++i) {
            if (!data_ || storing_)
                append(bytes[i]);
            else
                hunt(bytes[i]);
        }
    }

    // A long frame has started and not all of its L + 6 bytes are in yet.
    bool frameShort() const { return storing_ && t_.rxLength < t_.rx[1] + 6; }

private:
    void append(std::uint8_t b) {
        if (t_.rxLength < LinkTransaction::capacity) t_.rx[t_.rxLength++] = b;
    }

    // The last four bytes before storing starts, looked at for 68 L L 68.
    void hunt(std::uint8_t b) {
        if (seen_ < 4) {
            start_[seen_++] = b;
        } else {
            std::memmove(start_, start_ + 1, 3);
            start_[3] = b;
        }
        if (seen_ == 4 && start_[0] == 0x68 && start_[1] == start_[2] && start_[3] == 0x68) {
            storing_ = true;
            for (std::uint8_t s : start_) append(s);
        }
    }

    LinkTransaction& t_;
    bool data_;
    bool storing_ = false;
    std::uint8_t start_[4] = {};
    int seen_ = 0;
};

}  // namespace

int fastAllowanceMs(std::int32_t latencyMs) {
    if (latencyMs < 0) return 0;
    return latencyMs > maxAllowanceMs ? maxAllowanceMs : latencyMs;
}

int allowanceSpreadMs(std::int32_t latencyMs) {
    const int allowance = fastAllowanceMs(latencyMs);
    const int spread = allowanceMarginMs + allowance / 4;
    return spread < allowance ? spread : allowance;
}

int allowanceFromDelay(std::int32_t baudRate, std::int32_t delayMs) {
    // A slave takes 11 bit times at least: what the answer took beyond that
    // is the transport's (an adapter, a gateway's round trip).
    const std::int32_t rate = baudRate < lowestRate ? lowestRate : baudRate;
    const int transport = delayMs - bitTimesMs(bitsPerCharacter, rate);
    return transport > 0 ? transport + allowanceMarginMs + transport / 4 : allowanceMarginMs;
}

FastWaits fastWaits(std::int32_t baudRate, int txBytes, std::int32_t latencyMs, FirstByteBound bound) {
    const std::int32_t rate = baudRate < lowestRate ? lowestRate : baudRate;
    const int allowance = fastAllowanceMs(latencyMs);
    if (txBytes < 0) txBytes = 0;
    if (txBytes > LinkTransaction::capacity) txBytes = LinkTransaction::capacity;

    FastWaits w{};
    w.sendMs = bitTimesMs(std::int64_t{txBytes} * bitsPerCharacter, rate);
    const int enWindow = bitTimesMs(answerBits, rate) + answerFixedMs;
    const int answerWindow = enWindow + allowance;
    const bool holds = bound == FirstByteBound::WindowHoldsAllowance;
    // Held in the window, the allowance (the quickest answer and a margin)
    // gets its spread once more for slaves slower than the quickest one and
    // for what the way varies.
    const int held = allowance + allowanceSpreadMs(latencyMs);
    w.firstByteMs = w.sendMs + (holds ? (held > enWindow ? held : enWindow) : answerWindow);
    // Where the window holds the allowance, a slave slower than the bound
    // is left to the next exchange anyway: the quiet after bytes heard needs
    // only what varies on the way.
    w.quietMs = bitTimesMs(idleBits, rate) + (holds ? allowanceSpreadMs(latencyMs) : allowance);
    w.settledMs = bitTimesMs(idleBits, rate) + allowanceSpreadMs(latencyMs);
    // Characters of one frame follow each other without a pause; a frame
    // that stops short of its length may still be on its way through an
    // adapter or a gateway, so it gets as long as a first byte.
    w.frameGapMs = answerWindow;
    // Nothing comes back, but the slaves act on the frame (a link reset, a
    // new address or rate): the idle between frames, and the 50 ms any slave
    // may take to handle a frame, so a slow slave listens again when the
    // next request comes. The next request takes the same way as this one:
    // its delay keeps the idle between them on the line, only its spread
    // can take from it.
    w.noAnswerMs = w.sendMs + bitTimesMs(idleBits, rate) + answerFixedMs + allowanceSpreadMs(latencyMs);
    w.limitMs =
        w.firstByteMs + bitTimesMs(std::int64_t{LinkTransaction::capacity} * bitsPerCharacter, rate) + w.frameGapMs;
    const int characterMs = bitsPerCharacter * 1000 / rate;
    w.pollMs = characterMs < shortestPollMs  ? shortestPollMs
               : characterMs > longestPollMs ? longestPollMs
                                             : characterMs;
    return w;
}

FirstByteBound firstByteBound(const LinkTransaction& t) {
    const LearnedAllowance& learned = t.learned;
    const bool shown = learned.learning && learned.samples >= allowanceSamples && learned.raised == 0 &&
                       learned.shortestMs >= 0 && t.latencyMs == allowanceFromDelay(t.baudRate, learned.shortestMs);
    return t.watchesLateAnswers && shown ? FirstByteBound::WindowHoldsAllowance : FirstByteBound::AllowanceOnTop;
}

bool receiveFast(const CommandContext& context, LinkTransaction& t, int txLength, EchoFilter& echo) {
    const FastWaits w = fastWaits(t.baudRate, txLength, t.latencyMs, firstByteBound(t));
    ExchangeClock clock(context);
    if (t.expect == AnswerKind::None) {
        // The starting allowance of a line still to be learned is a guess
        // at the way's delay, which the idle does not need: its spread is
        // at most the serial allowance's until an answer has shown the line.
        const bool guessed = t.learned.learning && t.learned.samples == 0 && t.learned.raised == 0;
        const std::int32_t idleAllowance = guessed && t.latencyMs > serialLatencyMs ? serialLatencyMs : t.latencyMs;
        clock.pause(w.noAnswerMs - allowanceSpreadMs(t.latencyMs) + allowanceSpreadMs(idleAllowance));
        t.lastShortAnswer = AnswerKind::None;
        return false;
    }

    const bool data = t.expect == AnswerKind::Data;
    context.log("timeout = %d ms\n", w.firstByteMs);
    context.log(data ? "RX: ANSWER DATA" : "RX: ANSWER ACK");

    // Every read takes what has arrived. Reading goes on at least until the
    // first-byte time-out: any slave may answer that late, and a second
    // device that does must land in this answer (one clean E5 is one device,
    // anything else a collision), not in the answer to the next request.
    // After that the answer ends once the line has been quiet long enough
    // after the last byte, so bytes trailing a frame are stored too.
    // A data request goes to one device (a primary or a selected address):
    // once a complete, valid RSP_UD is in, nothing else belongs in this
    // answer, so the quiet alone ends it. A second device answering there is
    // an address fault that the line check reports, not something each
    // reading waits for; bytes that still follow within the quiet spoil the
    // frame and the exchange waits to the time-out as before.
    // A lone clean E5 to a request for one known device (a complete
    // secondary address, a primary address) is its whole answer as well: a
    // second device there would have garbled it. A complete answer ends
    // after the settled quiet; its allowance is the one this very answer
    // shows while the line's is still to be learned, so the first exchanges
    // do not pay the starting allowance once a device has answered.
    AnswerCollector collector(t, data);
    std::uint8_t chunk[PortHandle::readChunk];
    std::uint8_t passed[PortHandle::readChunk + LinkTransaction::capacity];
    std::int64_t lastByteAt = -1;
    bool complete = false;
    int settledMs = w.settledMs;
    // An echo that ends after the send time (an adapter or gateway passing
    // it on late) moves both bounds on by as much.
    int firstByteMs = w.firstByteMs;
    int limitMs = w.limitMs;
    for (;;) {
        int count = 0;
        notePortFailure(t, t.port.read(chunk, count));
        if (portGone(t)) break;
        const std::int64_t now = clock.nowMs();
        if (count > 0) {
            const bool wasRemoved = echo.removed();
            const int answer = echo.take(chunk, count, passed);
            collector.take(passed, answer);
            t.bytesHeard += answer;
            if (answer > 0 || echo.holding()) lastByteAt = now;
            if (!wasRemoved && echo.removed() && now > w.sendMs) {
                const int late = static_cast<int>(now - w.sendMs);
                firstByteMs = w.firstByteMs + late;
                limitMs = w.limitMs + late;
            }
            // Noise ahead of the echo is no answer: it shows no delay.
            if (answer > 0 && t.answerDelayMs < 0 && !echo.hunting()) {
                const std::int64_t requestEnd = w.sendMs + (firstByteMs - w.firstByteMs);
                t.answerDelayMs = static_cast<std::int32_t>(now > requestEnd ? now - requestEnd : 0);
                if (t.learned.learning && t.learned.samples == 0 && t.learned.raised == 0) {
                    const int shown = allowanceFromDelay(t.baudRate, t.answerDelayMs);
                    if (shown < t.latencyMs)
                        settledMs = w.settledMs - allowanceSpreadMs(t.latencyMs) + allowanceSpreadMs(shown);
                }
            }
            complete = data ? judgeUd2(t.rx, t.rxLength, Ud2Headers::AnyData).passed()
                            : t.singleDevice && t.bytesHeard == 1 && t.rxLength == 1 && t.rx[0] == 0xE5;
        }
        if (complete && now - lastByteAt >= settledMs) break;
        if (now >= firstByteMs && !complete) {
            if (lastByteAt < 0) break;
            if (now - lastByteAt >= (collector.frameShort() ? w.frameGapMs : w.quietMs)) break;
        }
        if (now >= limitMs) break;
        clock.pause(w.pollMs);
    }
    // The start of an echo that never completed was part of the answer.
    collector.take(passed, echo.held(passed));
    t.lastShortAnswer = t.rxLength == 0 || collector.frameShort() ? t.expect : AnswerKind::None;
    return true;
}

namespace {

// The answer is devices' own: clean E5 only (one device, or several apart),
// or a valid telegram. Only such an answer shows the way's delay; the first
// byte of noise or of a damaged echo came at no time an answer would.
bool cleanAnswer(const LinkTransaction& t) {
    if (t.expect == AnswerKind::Ack) {
        if (t.rxLength < 1 || t.bytesHeard != t.rxLength) return false;
        for (int i = 0; i < t.rxLength; ++i)
            if (t.rx[i] != 0xE5) return false;
        return true;
    }
    return t.expect == AnswerKind::Data && judgeUd2(t.rx, t.rxLength, Ud2Headers::AnyData).passed();
}

}  // namespace

void learnAllowance(const CommandContext& context, LinkTransaction& t, bool afterWhole) {
    LearnedAllowance& learned = t.learned;
    if (!learned.learning || t.answerDelayMs < 0 || !cleanAnswer(t)) return;
    const bool telegramAfterWhole = afterWhole && t.expect == AnswerKind::Data;
    if (telegramAfterWhole) learned.confirmed = true;
    if (learned.samples >= allowanceSamples) {
        if (!telegramAfterWhole) return;
        const bool quicker = learned.shortestMs < 0 || t.answerDelayMs < learned.shortestMs;
        if (!quicker) return;
    }
    if (learned.shortestMs < 0 || t.answerDelayMs < learned.shortestMs) learned.shortestMs = t.answerDelayMs;
    if (++learned.samples < allowanceSamples) return;
    const int allowance = allowanceFromDelay(t.baudRate, learned.shortestMs);
    // Learning only brings the allowance down to what the line shows; a
    // late answer may have raised it already.
    if (allowance < t.latencyMs && learned.raised == 0) {
        if (learned.beforeMs < 0) learned.beforeMs = t.latencyMs;
        t.latencyMs = allowance;
        context.log("allowance learned: %d ms (answers after %d ms at the shortest)", allowance, learned.shortestMs);
    }
}

void takeLateBytes(const CommandContext& context, LinkTransaction& t) {
    std::uint8_t chunk[PortHandle::readChunk];
    int total = 0;
    bool answerLike = false;  // an acknowledge, or a long frame's start
    for (int count = 1; count > 0;) {
        count = 0;
        notePortFailure(t, t.port.read(chunk, count));
        if (portGone(t)) return;
        total += count;
        const std::uint8_t looked = t.lastShortAnswer == AnswerKind::Data ? 0x68 : 0xE5;
        for (int i = 0; i < count; ++i) answerLike = answerLike || chunk[i] == looked;
    }
    if (total == 0) return;
    const bool late = t.lastShortAnswer != AnswerKind::None && answerLike;
    t.lastShortAnswer = AnswerKind::None;
    if (!late) {
        context.log("%d byte(s) of line noise before the request dropped", total);
        return;
    }
    context.log("late answer: %d byte(s) after the exchange had ended", total);
    raiseAllowance(context, t);
}

void listenAfterLastExchange(const CommandContext& context, LinkTransaction& t) {
    if (t.timing != TimingProfile::Fast || t.lastShortAnswer == AnswerKind::None ||
        firstByteBound(t) != FirstByteBound::WindowHoldsAllowance)
        return;
    const FastWaits held = fastWaits(t.baudRate, t.txLength, t.latencyMs, FirstByteBound::WindowHoldsAllowance);
    const FastWaits onTop = fastWaits(t.baudRate, t.txLength, t.latencyMs, FirstByteBound::AllowanceOnTop);
    if (onTop.firstByteMs > held.firstByteMs) context.sleep(onTop.firstByteMs - held.firstByteMs);
    takeLateBytes(context, t);
}

void quietBeforeRestart(const CommandContext& context, LinkTransaction& t) {
    if (t.timing != TimingProfile::Fast) return;
    const FastWaits w = fastWaits(t.baudRate, t.txLength, t.latencyMs, FirstByteBound::AllowanceOnTop);
    context.sleep(w.firstByteMs - w.sendMs);
    std::uint8_t chunk[PortHandle::readChunk];
    int total = 0;
    for (int count = 1; count > 0;) {
        count = 0;
        notePortFailure(t, t.port.read(chunk, count));
        if (portGone(t)) return;
        total += count;
    }
    if (total > 0) context.log("%d byte(s) still on their way dropped before starting over", total);
    t.lastShortAnswer = AnswerKind::None;
}

void raiseAllowance(const CommandContext& context, LinkTransaction& t) {
    // A late answer before any telegram came inside the learned allowance
    // may have been what taught it (a late answer landing early in the
    // exchange after): the raise goes back to where the line began at least.
    const LearnedAllowance& learned = t.learned;
    int raised = t.latencyMs * 2 > t.latencyMs + 50 ? t.latencyMs * 2 : t.latencyMs + 50;
    const bool untrusted = learned.raised == 0 && !learned.confirmed;
    if (untrusted && learned.beforeMs > raised) raised = learned.beforeMs;
    t.latencyMs = fastAllowanceMs(raised);
    ++t.learned.raised;
    ++t.lateAnswers;
    context.log("allowance raised to %d ms", t.latencyMs);
}
