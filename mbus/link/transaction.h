#pragma once
// One request and its answer: send, settle, collect the answer in a bounded
// series of non-blocking reads, and judge it.

#include <cstdint>

#include "mbus/link/bus_command.h"

class CommandContext;

// Milliseconds to wait for an answer of n bytes at a baud rate; writes the
// "timeout = %d ms" debug line.
int responseTimeout(const CommandContext& engine, std::int32_t baudRate, int answerLength);

// Milliseconds of the settle delay at a baud rate (500 at 9600 and above, else 1000).
int settleDelayMs(std::int32_t baudRate);

// Waits the settle delay.
void settleDelay(const CommandContext& engine, std::int32_t baudRate);

// Notes a port that is gone after a write or read that failed (in
// t.portLost); other failures (a read error the next read may not have)
// change nothing.
void notePortFailure(LinkTransaction& t, bool succeeded);

// Sends tx and fills rx/rxLength with the answer, waiting as t.timing says
// (the fast profile: mbus/link/fast_timing.h).
void transact(const CommandContext& engine, LinkTransaction& t);

AnswerClass classifyAnswer(const LinkTransaction& t);

// The checks of a received RSP_UD long frame.
enum class Ud2Check : std::uint8_t {
    NoTelegram = 1,  // nothing was received (no other check is made then)
    Header = 2,      // 68 L L 68, C 08/18/28/38, a data CI and an L with room for its header (15 for CI 72)
    Checksum = 4,
    EndByte = 8,  // the last byte is 16
    Length = 16,  // L + 6 bytes, at most 255
};

// The set of failed checks; empty when the frame is one valid RSP_UD.
struct Ud2Checks {
    std::uint8_t failed = 0;

    bool passed() const { return failed == 0; }
    bool has(Ud2Check check) const { return (failed & static_cast<std::uint8_t>(check)) != 0; }
    void add(Ud2Check check) { failed = static_cast<std::uint8_t>(failed | static_cast<std::uint8_t>(check)); }
};

// Which data headers a long frame may carry: the search and the primary
// scan take only CI 72 (the fixed header with the identification); the data
// readout also CI 78, 7A, 70 and 71.
enum class Ud2Headers : std::uint8_t { Fixed, AnyData };

// Judges received bytes (at most LinkTransaction::capacity are looked at).
Ud2Checks judgeUd2(const std::uint8_t* rx, int length, Ud2Headers headers = Ud2Headers::Fixed);

// The debug lines of a judgement: one "CHECK_UD2: " line per failed check,
// then the summary line when a telegram came with errors.
void logUd2Checks(const CommandContext& engine, Ud2Checks checks);

// judgeUd2 on the transaction's answer, with its debug lines.
Ud2Checks checkUd2(const CommandContext& engine, const LinkTransaction& t, Ud2Headers headers = Ud2Headers::Fixed);

// A data request may be repeated this often when no answer or a damaged one came.
inline constexpr int dataRequestRepeats = 2;

// Sends the data request (REQ_UD2) built in t and judges the answer; with no
// answer or a damaged one the same frame goes again (the FCB unchanged, so
// the device sends the same telegram), up to dataRequestRepeats times, each
// with a "REQ_UD2 repeated (n of 2)" line. When the port is gone no judgement
// is made (NoTelegram, no lines). headers says which data headers pass, as
// for checkUd2.
Ud2Checks requestData(const CommandContext& engine, LinkTransaction& t, Ud2Headers headers = Ud2Headers::Fixed);
