#pragma once
// The timing rules of the poller, as plain functions of milliseconds so
// they can be checked without a clock.

#include <cstdint>
#include <vector>

// The slot after a reading that was due at dueMs: one interval later, so
// meters drift neither early nor late; when that slot has already passed
// (the reading, or the ones before it on the bus, overran) the next reading
// starts now instead: overruns shift the schedule, they never pile up.
std::int64_t nextSlot(std::int64_t dueMs, std::int64_t intervalMs, std::int64_t nowMs);

// The meter to read next on a bus: the one due first, the earlier in the
// configuration on a tie. -1 for an empty list.
int nextDueMeter(const std::vector<std::int64_t>& dueMs);

// The wait before the next attempt to open a line that failed: 1 s, then
// doubling with every failure up to 60 s; back to 1 s once it opens.
class ReconnectBackoff {
public:
    static constexpr std::int64_t firstMs = 1000;
    static constexpr std::int64_t longestMs = 60000;

    // The wait after one more failure.
    std::int64_t failed();
    void succeeded() { nextMs_ = firstMs; }

private:
    std::int64_t nextMs_ = firstMs;
};
