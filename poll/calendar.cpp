#include "poll/calendar.h"

#include <ctime>

namespace {

constexpr std::int64_t secondsPerDay = 86400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const int shiftedMonth = month > 2 ? month - 3 : month + 9;
    const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool localTime(std::int64_t epochSeconds, std::tm& out) {
    const std::time_t t = static_cast<std::time_t>(epochSeconds);
#ifdef _WIN32
    return localtime_s(&out, &t) == 0;
#else
    return localtime_r(&t, &out) != nullptr;
#endif
}

// The local clock at an instant, read as if it were UTC: seconds since 1970.
std::int64_t localWallSeconds(std::int64_t epochSeconds) {
    std::tm tm{};
    if (!localTime(epochSeconds, tm)) return epochSeconds;
    return daysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) * secondsPerDay + tm.tm_hour * 3600 +
           tm.tm_min * 60 + tm.tm_sec;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The instant at which the local clock shows `wall` (seconds since 1970 as
// if the local clock were UTC): the earlier one when the clock shows it
// twice; the end of the gap when it skips it.
std::int64_t instantOfWall(std::int64_t wall) {
    // Every offset in use lies within 14 hours of UTC, so the offsets half a
    // day either side are the ones in force before and after any change near it.
    const std::int64_t before = localOffsetSeconds(wall - 14 * 3600);
    const std::int64_t after = localOffsetSeconds(wall + 14 * 3600);
    const std::int64_t first = wall - (before > after ? before : after);
    const std::int64_t second = wall - (before > after ? after : before);
    if (localWallSeconds(first) == wall) return first;
    if (localWallSeconds(second) == wall) return second;
    // A gap: the clock jumps over `wall`. The first instant whose clock is
    // past it is the change itself; it lies between the two candidates.
    std::int64_t low = second < first ? second : first;
    std::int64_t high = second < first ? first : second;
    while (localWallSeconds(high) < wall) high += 3600;  // a change of more than the two offsets' difference
    while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        if (localWallSeconds(middle) >= wall)
            high = middle;
        else
            low = middle;
    }
    return high;
}

}  // namespace

std::optional<int> parseClockTime(const std::string& text) {
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    for (int i : {0, 1, 3, 4})
        if (text[static_cast<std::size_t>(i)] < '0' || text[static_cast<std::size_t>(i)] > '9') return std::nullopt;
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    if (hours > 23 || minutes > 59) return std::nullopt;
    return hours * 60 + minutes;
}

std::int64_t localOffsetSeconds(std::int64_t epochSeconds) { return localWallSeconds(epochSeconds) - epochSeconds; }

std::int64_t nextClockSlot(const std::vector<int>& minutesOfDay, std::int64_t afterMs) {
    const std::int64_t afterSeconds = floorDiv(afterMs, 1000);
    // The local day of `after`, and the days around it: each time of the
    // list comes once a local day, so the next slot lies in one of them.
    const std::int64_t today = floorDiv(localWallSeconds(afterSeconds), secondsPerDay);
    std::int64_t best = 0;
    bool found = false;
    for (std::int64_t day = today - 1; day <= today + 2; ++day) {
        for (int minute : minutesOfDay) {
            const std::int64_t ms = instantOfWall(day * secondsPerDay + minute * 60) * 1000;
            if (ms > afterMs && (!found || ms < best)) {
                best = ms;
                found = true;
            }
        }
    }
    return best;
}
