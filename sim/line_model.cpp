/*
 * Turns overlapping transmissions back into the bytes one UART would read from them. add() queues
 * a transmission, and receiveUpTo() runs decodeNext() from cursorNs_ again and again, moving the
 * cursor past each byte or glitch and dropping transmissions that end before it. nextByteTimeNs()
 * runs the same decoder on a copy of the cursor, so asking changes nothing. Levels are computed
 * from the start times on demand; no bit stream is stored.
 */
#include "sim/line_model.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::int64_t nsPerSecond = 1'000'000'000LL;
constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();
constexpr int bitsPerCharacter = 11;

std::int64_t boundary(const LineTransmission& t, std::int64_t bit) {
    // Multiplying before dividing keeps rounding from adding up: at 2400 baud bit 1 starts after
    // 416666 ns and bit 3 after exactly 1250000.
    return t.startNs + bit * nsPerSecond / t.baudRate;
}

std::int64_t bitCount(const LineTransmission& t) {
    return static_cast<std::int64_t>(t.characters.size()) * bitsPerCharacter;
}

// Index of the bit under way at timeNs (may be < 0 or >= bitCount).
std::int64_t bitIndexAt(const LineTransmission& t, std::int64_t timeNs) {
    if (timeNs < t.startNs) return -1;
    // Both divisions round down, so k can be one off against boundary(); the loops below settle
    // it.
    std::int64_t k = (timeNs - t.startNs) * t.baudRate / nsPerSecond;
    while (boundary(t, k + 1) <= timeNs) ++k;
    while (k > 0 && boundary(t, k) > timeNs) --k;
    return k;
}

int senderLevel(const LineTransmission& t, std::int64_t timeNs) {
    std::int64_t k = bitIndexAt(t, timeNs);
    if (k < 0 || k >= bitCount(t)) return 1;
    int c = t.characters[static_cast<std::size_t>(k / bitsPerCharacter)];
    if (c < 0) return 1;
    int bit = static_cast<int>(k % bitsPerCharacter);
    if (bit == 0) return 0;
    if (bit <= 8) return (c >> (bit - 1)) & 1;
    if (bit == 9) return __builtin_popcount(static_cast<unsigned>(c)) & 1;  // even parity
    return 1;
}

}  // namespace

void LineReceiver::add(LineTransmission transmission) {
    if (transmission.characters.empty() || transmission.baudRate <= 0) return;
    // A sender that began a moment ago (an echo of bytes that came in
    // without wire time) is still read whole when nothing else is under way.
    if (transmissions_.empty() && transmission.startNs < cursorNs_) cursorNs_ = transmission.startNs;
    transmissions_.push_back(std::move(transmission));
}

void LineReceiver::clear() { transmissions_.clear(); }

int LineReceiver::levelAt(std::int64_t timeNs) const {
    for (const LineTransmission& t : transmissions_) {
        if (senderLevel(t, timeNs) == 0) return 0;
    }
    return 1;
}

std::int64_t LineReceiver::nextEdgeAfter(std::int64_t timeNs) const {
    std::int64_t next = never;
    for (const LineTransmission& t : transmissions_) {
        std::int64_t candidate;
        if (timeNs < t.startNs) {
            candidate = t.startNs;
        } else {
            std::int64_t k = bitIndexAt(t, timeNs) + 1;
            // k == bitCount is still an edge, the end of the last stop bit; beyond it this sender
            // has none left.
            if (k > bitCount(t)) continue;
            candidate = boundary(t, k);
        }
        next = std::min(next, candidate);
    }
    return next;
}

LineReceiver::Received LineReceiver::decodeNext(std::int64_t fromNs, std::int32_t baudRate) const {
    Received none{false, false, 0, 0};
    if (baudRate <= 0) return none;
    // Wait for a space.
    std::int64_t start = fromNs;
    while (levelAt(start) != 0) {
        start = nextEdgeAfter(start);
        if (start == never) return none;
    }
    // The middle of a bit is (2 * bit + 1) half bits after the start: at 2400 baud bit 0 is
    // sampled after 208333 ns.
    auto sample = [&](int bit) { return start + (2 * bit + 1) * nsPerSecond / (2 * baudRate); };
    if (levelAt(sample(0)) != 0) return {true, false, 0, sample(0)};
    int value = 0;
    for (int bit = 1; bit <= 8; ++bit) value |= levelAt(sample(bit)) << (bit - 1);
    return {true, true, static_cast<std::uint8_t>(value), sample(10)};
}

void LineReceiver::receiveUpTo(std::int64_t nowNs, std::int32_t baudRate, std::deque<std::uint8_t>& out) {
    // Senders only ever start later than "now", so everything sampled up to
    // now is final.
    while (true) {
        Received r = decodeNext(cursorNs_, baudRate);
        if (!r.complete || r.readyNs > nowNs) break;
        if (r.isByte) out.push_back(r.value);
        // The next search begins in the middle of the stop bit, so a start bit that follows
        // directly is found.
        cursorNs_ = r.readyNs;
    }
    transmissions_.erase(
        std::remove_if(transmissions_.begin(), transmissions_.end(),
                       [this](const LineTransmission& t) { return boundary(t, bitCount(t)) <= cursorNs_; }),
        transmissions_.end());
    // With nothing queued the idle time counts as read.
    if (transmissions_.empty() && cursorNs_ < nowNs) cursorNs_ = nowNs;
}

std::int64_t LineReceiver::nextByteTimeNs(std::int32_t baudRate) const {
    std::int64_t from = cursorNs_;
    while (true) {
        Received r = decodeNext(from, baudRate);
        if (!r.complete) return -1;
        if (r.isByte) return r.readyNs;
        from = r.readyNs;
    }
}
