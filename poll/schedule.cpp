/*
 * Works out when each meter is read next from the millisecond values passed in. A MeterSchedule is
 * set up by begin; before a wait, observeClocks corrects a clock-time slot and dueSteady turns the
 * slot into a moment on the steady clock, and read moves the slot on once a reading has ended.
 * nextDueMeter picks the smallest of such due times, and ReconnectBackoff spaces the attempts on a
 * failed line.
 */
#include "poll/schedule.h"

#include <algorithm>

#include "poll/calendar.h"

std::int64_t nextSlot(std::int64_t dueMs, std::int64_t intervalMs, std::int64_t nowMs) {
    const std::int64_t next = dueMs + intervalMs;
    return next > nowMs ? next : nowMs;
}

int nextDueMeter(const std::vector<std::int64_t>& dueMs) {
    int best = -1;
    for (std::size_t i = 0; i < dueMs.size(); ++i)
        if (best < 0 || dueMs[i] < dueMs[static_cast<std::size_t>(best)]) best = static_cast<int>(i);
    return best;
}

std::int64_t ReconnectBackoff::failed() {
    const std::int64_t wait = nextMs_;
    // The waits run 1000, 2000, 4000 and so on to 32000, then 60000, because 64000 is over the
    // cap.
    nextMs_ = nextMs_ * 2 > longestMs ? longestMs : nextMs_ * 2;
    return wait;
}

MeterSchedule::MeterSchedule(std::int64_t intervalMs, std::vector<int> atMinutes, std::int64_t minGapMs)
    : intervalMs_(intervalMs), atMinutes_(std::move(atMinutes)), minGapMs_(minGapMs) {}

void MeterSchedule::begin(std::int64_t nowSteady, std::int64_t nowWall, std::optional<std::int64_t> lastStartSteady) {
    lastStartSteady_ = lastStartSteady;
    slotSteady_ = nowSteady;
    wallMinusSteady_ = nowWall - nowSteady;
    if (byClock()) slotWall_ = nextClockSlot(atMinutes_, nowWall);
}

void MeterSchedule::observeClocks(std::int64_t nowSteady, std::int64_t nowWall) {
    constexpr std::int64_t clockSetMs = 60 * 1000;
    const std::int64_t difference = nowWall - nowSteady;
    const std::int64_t moved =
        difference > wallMinusSteady_ ? difference - wallMinusSteady_ : wallMinusSteady_ - difference;
    // Stored on every call, so slow drift does not add up to a clock set; a jump has to happen
    // between two calls.
    wallMinusSteady_ = difference;
    if (moved > clockSetMs && byClock()) slotWall_ = nextClockSlot(atMinutes_, nowWall);
}

std::int64_t MeterSchedule::dueSteady(std::int64_t nowSteady, std::int64_t nowWall) const {
    // With nowSteady 5000 and a slot 2000 ms ahead on the wall clock this gives 7000.
    std::int64_t due = byClock() ? nowSteady + (slotWall_ - nowWall) : slotSteady_;
    if (minGapMs_ > 0 && lastStartSteady_) due = std::max(due, *lastStartSteady_ + minGapMs_);
    return due;
}

void MeterSchedule::read(std::int64_t startSteady, std::int64_t nowSteady, std::int64_t nowWall) {
    lastStartSteady_ = startSteady;
    if (byClock())
        // After the slot just taken, also when the clock was set back since.
        slotWall_ = nextClockSlot(atMinutes_, std::max(slotWall_, nowWall));
    else
        slotSteady_ = nextSlot(slotSteady_, intervalMs_, nowSteady);
}
