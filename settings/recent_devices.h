#pragma once
// "Zuletzt verwendet": the last devices read, newest first, kept in
// "Quorvel.ini" (section "Recent", keys "device1" to "device10") so that a
// device can be read again without a new search. One entry a key:
//
//     device1=26120001-QLM-63-0;5;2026-12-21 12:30
//
// the secondary address text the device was read by (the window reads every
// device by its secondary address, after a selection), its primary address
// (empty when unknown) and the time of the reading. An entry that is not of
// this form is skipped; the others stay.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr int recentDeviceCapacity = 10;
inline constexpr char recentSection[] = "Recent";
inline constexpr std::int32_t recentNoPrimaryAddress = -1;

// Local time of the reading, to the minute.
struct ReadingTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    bool operator==(const ReadingTime&) const = default;
};

struct RecentDevice {
    char secondaryAddress[32] = {};                        // a whole secondary address text
    std::int32_t primaryAddress = recentNoPrimaryAddress;  // 0..250, or recentNoPrimaryAddress
    ReadingTime time{};
};

// The list, newest first; entries[0..count) are used.
struct RecentDevices {
    RecentDevice entries[recentDeviceCapacity];
    int count = 0;
};

// The entry of one key's value, or none when the value is not of the form
// above: an address that is missing or no whole secondary address, a primary
// address outside 0..250, a time that is no time, a field too many or too
// few.
std::optional<RecentDevice> parseRecentDevice(std::string_view text);
std::string formatRecentDevice(const RecentDevice& device);

// True when both name one device: the same secondary address (the one
// equality of secondary address texts).
bool sameRecentDevice(const RecentDevice& a, const RecentDevice& b);

// A device was read: it goes to the top; an older entry of the same device
// goes, and beyond the capacity the oldest entry goes.
void noteRecentDevice(RecentDevices& list, const RecentDevice& device);

// The list from the values of keys device1, device2, ... in that order:
// entries that cannot be read and repeats of a device already taken are
// skipped.
RecentDevices recentDevicesFromValues(const std::string* values, int count);

// The key of position i (from 0): "device1" for 0.
std::string recentDeviceKey(int position);

// Reads and writes the list in the settings file. Storing writes all ten
// keys (an unused one empty), so entries that fell off the end are gone.
RecentDevices loadRecentDevices(const char* fileName);
void storeRecentDevices(const char* fileName, const RecentDevices& list);
