#include "poll/schedule.h"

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
    nextMs_ = nextMs_ * 2 > longestMs ? longestMs : nextMs_ * 2;
    return wait;
}
