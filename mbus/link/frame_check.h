#pragma once
// The judges of an answer, used by the exchange and by the fast timing's
// receive loop alike: the checks of a received RSP_UD long frame, and the
// note of a port that went away during a write or read.

#include <cstdint>

#include "mbus/link/link_transaction.h"

class CommandContext;

// Notes a port that is gone after a write or read that failed (in
// t.portLost); other failures (a read error the next read may not have)
// change nothing.
void notePortFailure(LinkTransaction& t, bool succeeded);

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
void logUd2Checks(const CommandContext& context, Ud2Checks checks);

// judgeUd2 on the transaction's answer, with its debug lines.
Ud2Checks checkUd2(const CommandContext& context, const LinkTransaction& t, Ud2Headers headers = Ud2Headers::Fixed);

// What the bytes answering a request that expects an acknowledge look like,
// with a stray byte told from a second device: one lone byte that is no E5
// may be noise or two overlapping acknowledges; one clean E5 beside a single
// other byte is one device and a stray byte (two devices would spoil both
// or give two E5).
enum class AckAnswer : std::uint8_t {
    Silence,    // nothing
    Single,     // one E5, alone or beside one stray byte
    StrayByte,  // one byte that is no E5
    Several,    // anything else: two answers at once, or noise
};

AckAnswer judgeAck(const std::uint8_t* rx, int length);
