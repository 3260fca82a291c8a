#pragma once
// The request/answer record of one exchange on the line (LinkTransaction),
// what a request expects back and how the engine waits for it.

#include <cstdint>

#include "mbus/core/port_handle.h"

// What a request expects back.
enum class AnswerKind : std::int32_t {
    None = 0,  // nothing is read after sending
    Ack = 1,   // a single character E5
    Data = 2,  // a long frame
};

// What came back for a request that expects an acknowledge.
enum class AnswerClass : std::int32_t {
    None,     // nothing
    Ack,      // exactly one E5
    Garbled,  // anything else: several devices at once (collision), noise, a frame
};

// How the engine waits for answers. Classic: the fixed settle delay and read
// pauses of the rate. Fast: the EN 13757-2 bounds (send time + 330 bit times
// + 50 ms for the first byte, 33 bit times of quiet for the end), each with a
// transport allowance for adapters and the system's timer.
enum class TimingProfile : std::int32_t {
    Classic = 0,
    Fast = 1,
};

// The allowance of the fast profile when the launcher names none.
inline constexpr std::int32_t serialLatencyMs = 20;
inline constexpr std::int32_t tcpLatencyMs = 150;

// The fast profile's allowance as the engine learns it for one line: the
// shortest answer seen of the first answers (less the fastest a slave may
// answer) plus a margin, raised whenever an answer turns up after its
// exchange had ended. It lives in the engine from command to command while
// the line (port and rate) stays the same.
struct LearnedAllowance {
    bool learning = false;         // the launcher named no allowance: learn it
    std::int32_t samples = 0;      // answers measured so far
    std::int32_t shortestMs = -1;  // the shortest answer delay measured
    std::int32_t raised = 0;       // times a late answer raised the allowance
    // The allowance before the first answers brought it down (-1: they did
    // not), and whether a valid telegram has since come inside the learned
    // one: until then the first answer may have been a late one to the
    // request before, landing early, and a late answer raises back to it.
    std::int32_t beforeMs = -1;
    bool confirmed = false;
};

// One request and the answer to it. The engine keeps one for the whole
// command and reuses it for every request.
struct LinkTransaction {
    static constexpr int capacity = 512;

    PortHandle port;
    std::int32_t baudRate = 0;
    AnswerKind expect = AnswerKind::None;
    TimingProfile timing = TimingProfile::Classic;  // how transact waits for the answer
    std::int32_t latencyMs = serialLatencyMs;       // the fast profile's transport allowance
    std::uint8_t tx[capacity] = {};
    std::int32_t txLength = 0;
    std::uint8_t rx[capacity] = {};
    std::int32_t rxLength = 0;
    // Kind Gone once a write or read found the port gone (a converter pulled
    // out, a connection closed): the command ends after this exchange.
    PortFailureInfo portLost;
    // The answer of this exchange began with the line's echo of the request,
    // which was taken off (set by every exchange that reads an answer).
    bool echoRemoved = false;
    // The debug protocol has named an echo in this command already.
    bool echoNoted = false;
    // Fast timing: ms from the request's end on the line (its echo's end
    // when one came later) to the read that brought the first answer byte;
    // -1 when none came or the classic waits were used.
    std::int32_t answerDelayMs = -1;
    // Bytes that came in for this exchange, the echo aside, whether stored
    // in rx or not (noise before a frame start is not stored).
    std::int32_t bytesHeard = 0;
    // Fast timing: the allowance as learned on this line (latencyMs is the
    // value in use); answers that came after their exchange had ended.
    LearnedAllowance learned;
    std::int32_t lateAnswers = 0;
    // The requests address one known device (a complete secondary address,
    // a primary address), set by the reading: under the fast timing a lone
    // clean E5 is their whole answer.
    bool singleDevice = false;
    // The requests belong to a search or scan that starts over when an
    // answer turns up late (set per command by the engine): under the fast
    // timing a learned allowance need not come on top of the EN window.
    bool watchesLateAnswers = false;
    // What the last exchange expected when it ended without a whole answer
    // (nothing, or a long frame short of its length); None when it ended
    // whole or expected nothing.
    AnswerKind lastShortAnswer = AnswerKind::None;
};

// The port of the transaction is gone.
inline bool portGone(const LinkTransaction& t) { return t.portLost.kind == PortFailure::Gone; }

// Clears the whole record (port, rate, request and answer).
void clearTransaction(LinkTransaction& transaction);
