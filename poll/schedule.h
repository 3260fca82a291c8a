#pragma once
// The timing rules of the poller, as plain functions of milliseconds so
// they can be checked without a clock.

#include <cstdint>
#include <optional>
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

// The schedule of one meter: every interval, or at times of the local clock
// (`at`), and never again within min_gap of a reading's start. Interval
// slots and the gap run on the worker's steady clock (ms since it
// started), which no one sets; clock times on the wall clock (ms since
// 1970), read anew at every wait, so a clock set by NTP after a boot moves
// them with it.
class MeterSchedule {
public:
    MeterSchedule(std::int64_t intervalMs, std::vector<int> atMinutes, std::int64_t minGapMs);

    // The first reading of this worker: an interval meter at once, a meter
    // with clock times at the next of them. lastStartSteady: when the meter
    // was last read before (a reload), on the steady clock (so below 0).
    void begin(std::int64_t nowSteady, std::int64_t nowWall, std::optional<std::int64_t> lastStartSteady);

    // Looks at the clocks before each wait. When the wall clock was set
    // (it moved more than a minute against the steady clock: NTP after a
    // boot without a clock battery, an operator) the next clock time is
    // counted from the new time, so a time that only seemed to pass is not
    // read at once.
    void observeClocks(std::int64_t nowSteady, std::int64_t nowWall);

    // When it is due, on the steady clock, with the clocks as they are now.
    std::int64_t dueSteady(std::int64_t nowSteady, std::int64_t nowWall) const;

    // A reading began at startSteady and has just ended.
    void read(std::int64_t startSteady, std::int64_t nowSteady, std::int64_t nowWall);

    bool byClock() const { return !atMinutes_.empty(); }

private:
    std::int64_t intervalMs_;
    std::vector<int> atMinutes_;
    std::int64_t minGapMs_;
    std::int64_t slotSteady_ = 0;  // the interval slot
    std::int64_t slotWall_ = 0;    // the next clock time
    std::optional<std::int64_t> lastStartSteady_;
    std::int64_t wallMinusSteady_ = 0;  // the clocks' difference when last observed
};
