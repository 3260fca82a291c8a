#pragma once
// The line's echo of a request: level converters and RS-485 adapters that
// hear the master's own bytes hand them back ahead of the slaves' answer.
// EchoFilter takes the exact bytes just sent off the front of what comes in;
// anything else passes on unchanged. A noise byte or two may come in ahead
// of the echo (the idle line just before the request went out): bytes that
// cannot begin an answer (no E5, no frame start 68) pass on without ending
// the hunt for the echo, so the echo is still taken off behind them.

#include <cstdint>
#include <cstring>

class EchoFilter {
public:
    EchoFilter(const std::uint8_t* tx, int txLength) : tx_(tx), txLength_(txLength > 0 ? txLength : 0) {
        if (txLength_ == 0) state_ = State::Passing;
    }

    // Writes the bytes of `in` that are not the echo to `out` (room for
    // count bytes plus the request's length) and returns how many. A byte
    // that departs from the request ends the hunt: the bytes held so far were
    // no echo and come out first. Before the echo's first byte, up to
    // noiseAhead bytes that no answer begins with pass on and the hunt goes on.
    int take(const std::uint8_t* in, int count, std::uint8_t* out) {
        int passed = 0;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t b = in[i];
            if (state_ == State::Matching) {
                if (b == tx_[matched_]) {
                    if (++matched_ == txLength_) state_ = State::Removed;
                    continue;
                }
                if (matched_ == 0 && ahead_ < noiseAhead && b != 0xE5 && b != 0x68) {
                    ++ahead_;
                    out[passed++] = b;
                    continue;
                }
                std::memcpy(out + passed, tx_, static_cast<std::size_t>(matched_));
                passed += matched_;
                state_ = State::Passing;
            }
            out[passed++] = b;
        }
        return passed;
    }

    // Still looking for the echo: what passed so far was noise ahead of it.
    bool hunting() const { return state_ == State::Matching; }
    // The whole request came back first and was dropped.
    bool removed() const { return state_ == State::Removed; }
    // Bytes are held as the start of an echo that is not complete yet.
    bool holding() const { return state_ == State::Matching && matched_ > 0; }
    // The held bytes (when the answer ends while holding, they were part of it).
    int held(std::uint8_t* out) const {
        if (!holding()) return 0;
        std::memcpy(out, tx_, static_cast<std::size_t>(matched_));
        return matched_;
    }

private:
    static constexpr int noiseAhead = 4;
    enum class State { Matching, Removed, Passing };
    const std::uint8_t* tx_;
    int txLength_;
    int matched_ = 0;
    int ahead_ = 0;  // noise bytes passed on ahead of the echo
    State state_ = State::Matching;
};
