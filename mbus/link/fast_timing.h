#pragma once
// The fast timing profile: the waits of one exchange taken from the EN 13757-2
// link-layer bounds instead of the classic fixed settle delay and read pauses.
//
// A slave answers between 11 bit times and 330 bit times + 50 ms after the end
// of the request; the characters of one frame follow each other without a
// pause, and the line is idle for at least 33 bit times between frames. An
// answer is read until the latest moment a slave may begin (so a second
// device answering late still makes a collision) and then until the line is
// quiet, or longer while a long frame is short of its L field; a complete,
// valid RSP_UD to a data request ends at the quiet without waiting for that
// latest moment (a data request addresses one device), and so does a lone
// clean E5 to a request that addresses one known device (a second device
// there would have garbled it). Each bound that waits for a first byte gets
// the transport allowance on top (a USB adapter's latency timer, a TCP
// gateway's packets, the system's timer), so a late answer is not cut off;
// only a search or scan on a line whose answers showed its delay waits the
// later of the EN window and the allowance (with its spread) instead, and sees a slave slower
// than that as a late answer in the exchange after.
// The way's delay moves a whole answer, and the next request, by as much:
// the waits that follow bytes already heard, and the idle after a request
// that expects nothing, need only what varies on the way (the spread: a
// margin and a quarter of the allowance).

#include <cstdint>

#include "mbus/link/bus_command.h"

class CommandContext;

// The waits of one exchange in whole milliseconds, each rounded up; every
// time counts from the moment the request has been handed to the port.
struct FastWaits {
    int sendMs;       // the request on the wire: bytes x 11 bits / rate
    int firstByteMs;  // send time + 330 bit times + 50 ms + allowance (or the later of the two, see
                      // FirstByteBound): every slave has begun by then; no byte by then = no answer
    int quietMs;      // 33 bit times + allowance (its spread where the window holds it) of silence
                      // after the last byte end the answer
    int settledMs;    // 33 bit times + spread of silence end an answer that is complete already
    int frameGapMs;   // 330 bit times + 50 ms + allowance: a long frame still short of its L field waits this long
    int noAnswerMs;   // a request that expects no answer: send time + 33 bit times + 50 ms + spread
    int limitMs;      // no exchange reads longer: the first byte, a full 512-byte answer, one frame gap
    int pollMs;       // the pause between two reads: one character time, 1..5 ms
};

// The allowance actually used for a BusCommand::latencyMs (0..10000 ms).
int fastAllowanceMs(std::int32_t latencyMs);

// The part of an allowance that varies from answer to answer: a margin and
// a quarter of it, never more than the allowance itself.
int allowanceSpreadMs(std::int32_t latencyMs);

// Where the allowance goes in the first-byte bound.
enum class FirstByteBound {
    // On top of the EN window: a slave as slow as the link layer allows,
    // behind the way's whole delay (a forced, guessed or raised allowance).
    AllowanceOnTop,
    // The later of the EN window and the allowance with its spread once
    // more (slaves slower than the quickest one): the line has shown its
    // delay with its quickest answers, and a search or scan that starts over
    // on a late answer takes the EN window's 50 ms as the room for the way
    // (a slave slower than that lands in the next exchange, which sees it).
    WindowHoldsAllowance,
};

// The waits for a request of txBytes bytes at a baud rate (rates below 300
// take 300).
FastWaits fastWaits(std::int32_t baudRate, int txBytes, std::int32_t latencyMs,
                    FirstByteBound bound = FirstByteBound::AllowanceOnTop);

// The first-byte bound an exchange of t gets: WindowHoldsAllowance for the
// requests of a search or scan that watches for late answers, once the
// allowance in use is the one the line's answers showed (learned, never
// raised by a late answer); AllowanceOnTop otherwise.
FirstByteBound firstByteBound(const LinkTransaction& t);

// Waits for and collects the answer to t.tx (already written, txLength bytes)
// under the fast profile, with the "timeout = %d ms" line (the first-byte
// time-out) and one "RX: ANSWER ACK|DATA" line. The answer is stored exactly
// as the classic loops store it: every byte for Ack, from the first 68 L L 68
// on for Data. Returns false for a request that expects no answer (nothing is
// read then). The line's echo of the request is taken off by `echo` before
// the answer is stored; it counts as the request's end on the line: the
// first-byte time-out runs from the echo's last byte when that came later
// than the send time.
class EchoFilter;
bool receiveFast(const CommandContext& context, LinkTransaction& t, int txLength, EchoFilter& echo);

// How many answers the allowance is first learned from (the first: a
// reading has few), and the margin it keeps on top of the transport delay
// they show.
inline constexpr int allowanceSamples = 1;
inline constexpr int allowanceMarginMs = 5;

// The allowance an answer that came delayMs after its request's end shows
// at a rate: its delay less the fastest a slave may answer (11 bit times),
// plus the margin and a quarter of that transport delay.
int allowanceFromDelay(std::int32_t baudRate, std::int32_t delayMs);

// Takes the answer delay of the exchange just made into the line's learned
// allowance (fast profile, learning on) when the answer was devices' own
// (clean E5 only, a valid telegram); after allowanceSamples answers the
// allowance becomes the transport delay they showed plus a margin. Later a
// valid data telegram that answered sooner brings it further down (a
// slave's own response delay is part of every answer delay; the shortest
// comes closest to the way's): only one whose exchange followed one that
// ended whole, so a late answer to the request before cannot pass for a
// quick one. afterWhole: the exchange before this one ended whole.
void learnAllowance(const CommandContext& context, LinkTransaction& t, bool afterWhole);

// Before a request is sent: bytes already waiting came after the exchange
// before had ended. After an exchange that ended short of its answer they
// are that late answer: the allowance is raised (learning or not) and
// t.lateAnswers counted; otherwise they are line noise. Either way they are
// dropped, so they cannot pass for the answer to this request.
void takeLateBytes(const CommandContext& context, LinkTransaction& t);

// After the last exchange of a search or scan that ended short of an answer
// under WindowHoldsAllowance: waits out the rest of the bound with the
// allowance on top, so a slave that slow is heard, and takes what came as
// takeLateBytes does (a late answer raises the allowance).
void listenAfterLastExchange(const CommandContext& context, LinkTransaction& t);

// Before a search or scan starts over after a late answer: waits one answer
// window with the raised allowance on top and drops what came in it, so the
// answers still on their way to the requests just made cannot land in the
// first exchange of the new run.
void quietBeforeRestart(const CommandContext& context, LinkTransaction& t);

// An answer came too late for its exchange (seen before the next request,
// or inferred by the caller): the allowance is doubled, by 50 ms at least,
// and t.lateAnswers counted. Before a valid telegram has come inside a
// learned allowance, the raise goes back to the allowance the line began
// with at least: the first answer that taught it may itself have been a late
// one.
void raiseAllowance(const CommandContext& context, LinkTransaction& t);
