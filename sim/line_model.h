#pragma once
// The wire between the slaves and the master's UART, bit by bit.
//
// A slave sends a character as 11 bits (start 0, eight data bits LSB first,
// even parity, stop 1) by drawing current for every 0 ("space"). When several
// slaves send at once the master sees a space whenever any of them draws
// current: the line carries the AND of their bit streams. The master's UART
// waits for a space, samples every bit in its middle at its own rate and
// hands over the eight data bits after sampling the stop bit (a parity or
// framing error does not stop the byte, as with a port that does not check
// parity). So one sender arrives clean, and overlapping senders arrive as
// whatever their combined bits spell.

#include <cstdint>
#include <deque>
#include <vector>

struct LineTransmission {
    std::int64_t startNs = 0;      // leading edge of the first start bit
    std::int32_t baudRate = 2400;  // the sender's rate
    // Characters sent back to back; -1 is a slot where the line stays idle
    // (a byte that was lost on the way).
    std::vector<std::int16_t> characters;
};

class LineReceiver {
public:
    void add(LineTransmission transmission);

    // Appends to `out` every byte whose stop bit the master has sampled by
    // nowNs, reading at masterBaudRate.
    void receiveUpTo(std::int64_t nowNs, std::int32_t masterBaudRate, std::deque<std::uint8_t>& out);

    // Time at which the next byte will be complete if nothing else is sent,
    // -1 when the line stays idle.
    std::int64_t nextByteTimeNs(std::int32_t masterBaudRate) const;

    bool idle() const { return transmissions_.empty(); }
    void clear();

private:
    struct Received {
        bool complete;  // false: nothing (more) to read
        bool isByte;    // false: a glitch shorter than half a bit
        std::uint8_t value;
        std::int64_t readyNs;  // stop bit sampled (or glitch sample)
    };
    Received decodeNext(std::int64_t fromNs, std::int32_t masterBaudRate) const;
    int levelAt(std::int64_t timeNs) const;
    std::int64_t nextEdgeAfter(std::int64_t timeNs) const;

    std::vector<LineTransmission> transmissions_;
    std::int64_t cursorNs_ = 0;  // the UART has read everything before this time
};
