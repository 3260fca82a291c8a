#pragma once
// One exchange on the line: send a request, settle, collect the answer in a
// bounded series of non-blocking reads (classic waits) or by the fast
// profile's bounds, and repeat a data request whose answer was missing or
// damaged. The judges of what arrived live in mbus/link/frame_check.h.

#include <cstdint>

#include "mbus/link/bus_command.h"
#include "mbus/link/frame_check.h"

class CommandContext;

// Milliseconds to wait for an answer of n bytes at a baud rate; writes the
// "timeout = %d ms" debug line.
int responseTimeout(const CommandContext& context, std::int32_t baudRate, int answerLength);

// Milliseconds of the settle delay at a baud rate (500 at 9600 and above, else 1000).
int settleDelayMs(std::int32_t baudRate);

// Waits the settle delay.
void settleDelay(const CommandContext& context, std::int32_t baudRate);

// Sends tx and fills rx/rxLength with the answer, waiting as t.timing says
// (the fast profile: mbus/link/fast_timing.h).
void transact(const CommandContext& context, LinkTransaction& t);

AnswerClass classifyAnswer(const LinkTransaction& t);

// A data request may be repeated this often when no answer or a damaged one came.
inline constexpr int dataRequestRepeats = 2;

// Sends the data request (REQ_UD2) built in t and judges the answer; with no
// answer or a damaged one the same frame goes again (the FCB unchanged, so
// the device sends the same telegram), up to dataRequestRepeats times, each
// with a "REQ_UD2 repeated (n of 2)" line. When the port is gone no judgement
// is made (NoTelegram, no lines). headers says which data headers pass, as
// for checkUd2.
Ud2Checks requestData(const CommandContext& context, LinkTransaction& t, Ud2Headers headers = Ud2Headers::Fixed);

// How the devices a request addresses (a selection mask, a primary address)
// answered it, judged the way a search needs it.
enum class Presence : std::uint8_t {
    None,     // nobody
    One,      // one device acknowledged
    Unclear,  // a lone byte that is no E5, twice: noise, or two acknowledges that overlapped
    Several,  // several devices (a collision)
};

// Sends the request built in t (a selection or SND_NKE) and judges the
// acknowledge. An answer that is one lone byte but no E5 (an acknowledge
// spoilt by noise, a stray byte, or two acknowledges on top of each other)
// is sent again once: noise spoils one answer, two devices spoil both. Two
// or more bytes that are not one E5 beside a stray byte are several devices
// at once. The port may be gone afterwards (then None).
Presence requestPresence(const CommandContext& context, LinkTransaction& t);

// The clean E5 bytes in the answer to a request that expects an
// acknowledge (several devices answering apart each leave one).
int cleanAcknowledges(const LinkTransaction& t);

// What marks an answer to a request that expects an acknowledge as coming
// from devices: its clean E5 and a long frame's start 68 L L 68 in it (a
// telegram to an earlier data request). Noise marks neither, seldom.
struct AnswerMarks {
    int acknowledges = 0;
    bool frameStart = false;
};
AnswerMarks answerMarks(const LinkTransaction& t);

// The request went once more and its answer lost what marked the first as
// answers (a clean E5 more, a frame start): the first held a late answer to
// an earlier request. The first held only noise beside the repeated answers
// when it lost nothing.
bool lostInRepeat(const AnswerMarks& first, const AnswerMarks& repeat);
