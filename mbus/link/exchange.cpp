#include "mbus/link/exchange.h"

#include <cstring>

#include "mbus/core/baud_rates.h"
#include "mbus/core/hex_line.h"
#include "mbus/decode/data_header.h"
#include "mbus/link/command_context.h"
#include "mbus/link/echo_filter.h"
#include "mbus/link/fast_timing.h"
#include "mbus/link/frames.h"

namespace {

constexpr int maxReads = 10;
constexpr int ackAnswerLength = 1;
constexpr int dataAnswerLength = 261;  // the longest long frame

// Writes the bytes as "%02X " each, all on one line without a line end.
void debugHexDump(const CommandContext& context, const std::uint8_t* bytes, int count) {
    if (count > LinkTransaction::capacity) count = LinkTransaction::capacity;
    context.log("%s", hexBytes(bytes, count).c_str());
}

void appendToRx(LinkTransaction& t, const std::uint8_t* bytes, int count) {
    // rx holds one answer of at most 512 bytes; the rest of a device that
    // keeps sending is read and dropped.
    const int room = LinkTransaction::capacity - t.rxLength;
    const int taken = count < room ? count : room;
    if (taken <= 0) return;
    std::memcpy(t.rx + t.rxLength, bytes, static_cast<std::size_t>(taken));
    t.rxLength += taken;
}

// Collects an acknowledge: every byte counts (the line's echo of the
// request aside); the first empty read after a byte ends the answer.
void receiveAck(const CommandContext& context, LinkTransaction& t, EchoFilter& echo, int pauseMs) {
    std::uint8_t chunk[PortHandle::readChunk];
    std::uint8_t passed[PortHandle::readChunk + LinkTransaction::capacity];
    for (int read = 1; read <= maxReads; ++read) {
        context.log("RX: ANSWER ACK");
        int count = 0;
        notePortFailure(t, t.port.read(chunk, count));
        const int answer = echo.take(chunk, count, passed);
        t.bytesHeard += answer;
        appendToRx(t, passed, answer);
        if (count == 0 && t.rxLength > 0) return;
        if (read < maxReads) context.sleep(pauseMs);
    }
    // The start of an echo that never completed was part of the answer.
    appendToRx(t, passed, echo.held(passed));
}

// The position of the first frame start 68 L L 68 in bytes[0..count), or -1.
int findFrameStart(const std::uint8_t* bytes, int count) {
    for (int i = 0; i + 3 < count; ++i)
        if (bytes[i] == 0x68 && bytes[i + 1] == bytes[i + 2] && bytes[i + 3] == 0x68) return i;
    return -1;
}

// Collects a long frame. Noise before the start 68 L L 68 is dropped; the
// four start bytes may arrive split over several reads (a late answer at a
// slow rate), so up to three bytes of the previous reads are kept and looked
// at again with the next chunk. Once storing has started every byte is kept,
// also bytes after the frame's end. A 16 as the last stored byte followed by
// an empty read ends the answer.
void receiveData(const CommandContext& context, LinkTransaction& t, EchoFilter& echo, int pauseMs) {
    constexpr int keep = 3;
    std::uint8_t chunk[PortHandle::readChunk];
    std::uint8_t window[keep + PortHandle::readChunk + LinkTransaction::capacity];
    int pending = 0;  // bytes of earlier reads at the front of window
    bool storing = false;

    for (int read = 1; read <= maxReads; ++read) {
        context.log("RX: ANSWER DATA");
        int received = 0;
        notePortFailure(t, t.port.read(chunk, received));
        // The line's echo of the request is taken off before the frame is
        // looked for; an empty read still counts as one.
        const int count = echo.take(chunk, received, window + pending);
        t.bytesHeard += count;
        if (received == 0 && count == 0 && storing && t.rxLength > 0 && t.rx[t.rxLength - 1] == 0x16) return;

        if (storing) {
            appendToRx(t, window + pending, count);
        } else if (count > 0) {
            const int scanned = pending + count;
            const int start = findFrameStart(window, scanned);
            if (start >= 0) {
                storing = true;
                appendToRx(t, window + start, scanned - start);
                pending = 0;
            } else {
                pending = scanned < keep ? scanned : keep;
                std::memmove(window, window + scanned - pending, static_cast<std::size_t>(pending));
            }
        }
        if (read < maxReads) context.sleep(pauseMs);
    }
}

// The RX lines of an answer: its length and hex dump in the debug protocol,
// the raw-data line (no bytes at all when nothing arrived).
void logAnswer(const CommandContext& context, const LinkTransaction& t) {
    // "readed" is part of the fixed protocol line and kept on purpose.
    context.log("RX: %d Bytes readed from MBus", t.rxLength);
    if (t.rxLength > 0) debugHexDump(context, t.rx, t.rxLength);
    context.rawData("RX:  ", t.rx, t.rxLength);
}

// Records an echo taken off this exchange's answer; the debug protocol
// names it once per command.
void noteEcho(const CommandContext& context, LinkTransaction& t, const EchoFilter& echo) {
    t.echoRemoved = echo.removed();
    if (!t.echoRemoved || t.echoNoted) return;
    t.echoNoted = true;
    context.log("echo of the request removed");
}

}  // namespace

int responseTimeout(const CommandContext& context, std::int32_t baudRate, int answerLength) {
    int timeout = 0;
    switch (baudTiming(baudRate)) {
        case BaudTiming::Medium:
            timeout = answerLength * 46 / 10 + 187;
            break;
        case BaudTiming::Fast:
            timeout = answerLength * 12 / 10 + 85;
            break;
        case BaudTiming::Slow:
            timeout = answerLength * 366 / 10 + 1150;
            break;
    }
    context.log("timeout = %d ms\n", timeout);
    return timeout;
}

int settleDelayMs(std::int32_t baudRate) { return baudTiming(baudRate) == BaudTiming::Fast ? 500 : 1000; }

void settleDelay(const CommandContext& context, std::int32_t baudRate) { context.sleep(settleDelayMs(baudRate)); }

void transact(const CommandContext& context, LinkTransaction& t) {
    std::memset(t.rx, 0, sizeof t.rx);
    t.rxLength = 0;

    int txLength = t.txLength;
    if (txLength < 0) txLength = 0;
    if (txLength > LinkTransaction::capacity) txLength = LinkTransaction::capacity;

    // The fast profile's answers end at bounds; whatever is waiting now
    // came after the last one had ended (a late answer or noise).
    // Whether the exchange before ended whole: only then can a quick answer
    // to this one teach the allowance.
    const bool afterWhole = t.lastShortAnswer == AnswerKind::None;
    if (t.timing == TimingProfile::Fast) {
        takeLateBytes(context, t);
        if (portGone(t)) return;
    }
    notePortFailure(t, t.port.write(t.tx, txLength));
    context.log("TX: %d Bytes written\n", t.txLength);
    debugHexDump(context, t.tx, txLength);
    context.rawData("TX:  ", t.tx, txLength);

    // The line may hand the request back first (an echoing converter); it
    // is taken off whatever comes in, exchange by exchange.
    EchoFilter echo(t.tx, txLength);
    t.echoRemoved = false;
    t.answerDelayMs = -1;
    t.bytesHeard = 0;

    if (t.timing == TimingProfile::Fast) {
        if (receiveFast(context, t, txLength, echo)) {
            noteEcho(context, t, echo);
            logAnswer(context, t);
            learnAllowance(context, t, afterWhole);
        }
        return;
    }

    if (t.expect == AnswerKind::None) {
        settleDelay(context, t.baudRate);
        return;
    }

    const bool data = t.expect == AnswerKind::Data;
    const int timeout = responseTimeout(context, t.baudRate, data ? dataAnswerLength : ackAnswerLength);
    settleDelay(context, t.baudRate);
    if (data)
        receiveData(context, t, echo, timeout / 10);
    else
        receiveAck(context, t, echo, timeout / 10);

    noteEcho(context, t, echo);
    logAnswer(context, t);
}

AnswerClass classifyAnswer(const LinkTransaction& t) {
    if (t.rxLength == 1 && t.rx[0] == 0xE5) return AnswerClass::Ack;
    if (t.rxLength == 0) return AnswerClass::None;
    return AnswerClass::Garbled;
}

namespace {

// A whole valid telegram followed by an E5: an acknowledge that came after
// its exchange had ended, landing behind the telegram of this one.
bool acknowledgeBehindTelegram(const LinkTransaction& t, Ud2Headers headers) {
    if (t.rxLength < 7) return false;
    const int frameLength = t.rx[1] + 6;
    if (frameLength >= t.rxLength || !judgeUd2(t.rx, frameLength, headers).passed()) return false;
    for (int i = frameLength; i < t.rxLength; ++i)
        if (t.rx[i] == 0xE5) return true;
    return false;
}

// The answer is one whole valid telegram and then the same bytes again (a
// copy or more, the last maybe cut short): the device's answers to a data
// request and to its repeats (the same FCB: the same telegram) that came
// late and piled up in one window. Keeps the first copy.
bool takeFirstOfRepeatedTelegram(LinkTransaction& t, Ud2Headers headers) {
    if (t.rxLength < 7 || t.rx[0] != 0x68) return false;
    const int frameLength = t.rx[1] + 6;
    if (frameLength >= t.rxLength || !judgeUd2(t.rx, frameLength, headers).passed()) return false;
    for (int i = frameLength; i < t.rxLength; ++i)
        if (t.rx[i] != t.rx[i - frameLength]) return false;
    std::memset(t.rx + frameLength, 0, static_cast<std::size_t>(t.rxLength - frameLength));
    t.rxLength = frameLength;
    return true;
}

}  // namespace

Ud2Checks requestData(const CommandContext& context, LinkTransaction& t, Ud2Headers headers) {
    bool lateBehind = false;
    for (int repeat = 0;; ++repeat) {
        transact(context, t);
        if (portGone(t)) {
            Ud2Checks none;
            none.add(Ud2Check::NoTelegram);
            return none;
        }
        // Late answers piled up (fast timing): the telegram is taken once,
        // and the allowance raised so the next answers come in their own
        // windows.
        if (t.timing == TimingProfile::Fast && takeFirstOfRepeatedTelegram(t, headers)) {
            context.log(
                "the same telegram came more than once in one answer: late answers to the request and its "
                "repeats");
            raiseAllowance(context, t);
        }
        const Ud2Checks checks = checkUd2(context, t, headers);
        // The telegram came again without the E5 behind it: that was a late
        // acknowledge to an earlier request (fast timing), not part of it.
        if (checks.passed() && lateBehind) {
            context.log("an acknowledge behind the telegram was not repeated: a late answer to an earlier request");
            raiseAllowance(context, t);
        }
        if (checks.passed() || repeat == dataRequestRepeats) return checks;
        lateBehind = t.timing == TimingProfile::Fast && acknowledgeBehindTelegram(t, headers);
        context.log("REQ_UD2 repeated (%d of %d)", repeat + 1, dataRequestRepeats);
    }
}

Presence requestPresence(const CommandContext& context, LinkTransaction& t) {
    for (int attempt = 0;; ++attempt) {
        transact(context, t);
        if (portGone(t)) return Presence::None;
        const AckAnswer answer = judgeAck(t.rx, t.rxLength);
        if (answer == AckAnswer::Silence) return Presence::None;
        if (answer == AckAnswer::Single) return Presence::One;
        if (answer == AckAnswer::Several) return Presence::Several;
        if (attempt == 1) return Presence::Unclear;
        context.log("request repeated after a lone byte that is no acknowledge");
    }
}

int cleanAcknowledges(const LinkTransaction& t) {
    int count = 0;
    for (int i = 0; i < t.rxLength; ++i) count += t.rx[i] == 0xE5;
    return count;
}

AnswerMarks answerMarks(const LinkTransaction& t) {
    const int length = t.rxLength < LinkTransaction::capacity ? t.rxLength : LinkTransaction::capacity;
    return {cleanAcknowledges(t), findFrameStart(t.rx, length) >= 0};
}

bool lostInRepeat(const AnswerMarks& first, const AnswerMarks& repeat) {
    return first.acknowledges > repeat.acknowledges || (first.frameStart && !repeat.frameStart);
}
