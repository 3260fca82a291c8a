#pragma once
// Readings at times of the local clock (`at = "23:30"`), for battery meters
// that are read once or twice a day. The clock is the system's local time
// zone: on the day the clocks go forward a time that does not exist (02:30
// in Central Europe) comes once, at the first moment after the gap (03:00);
// on the day they go back a time that is shown twice comes once, the first
// time. Instants are milliseconds since 1970 (UTC), so the functions can be
// checked without a clock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// "HH:MM" (00:00 .. 23:59) as minutes after midnight; nullopt for anything else.
std::optional<int> parseClockTime(const std::string& text);

// The local clock's offset from UTC at an instant, in seconds (east of
// Greenwich positive: 3600 for CET, 7200 for CEST).
std::int64_t localOffsetSeconds(std::int64_t epochSeconds);

// The first instant after afterMs at which the local clock shows one of the
// times (minutes after midnight), under the rules above. The list must not
// be empty.
std::int64_t nextClockSlot(const std::vector<int>& minutesOfDay, std::int64_t afterMs);
