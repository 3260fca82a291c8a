/*
 * Converts the list of recently read devices between memory and the settings file and keeps it
 * newest first without repeats. Loading passes each value through splitFields and one parser per
 * field, and a value that fails in any field is dropped whole. noteRecentDevice changes only the
 * list in memory, so a caller has to call storeRecentDevices for the change to last.
 */
#include "settings/recent_devices.h"

#include <cstdio>
#include <vector>

#include "mbus/core/fixed_text.h"
#include "mbus/core/secondary_address.h"
#include "mbus/link/setting_limits.h"
#include "settings/ini_file.h"

namespace {

std::vector<std::string_view> splitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        // With no ';' left, end is npos and substr takes the whole rest, so "a;;b" gives three
        // fields, the middle one empty. The views point into the caller's text and must not
        // outlive it.
        const std::size_t end = text.find(';');
        fields.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return fields;
        text.remove_prefix(end + 1);
    }
}

// Exactly `digits` decimal digits.
bool readDigits(std::string_view text, std::size_t digits, int& value) {
    if (text.size() != digits) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

int daysInMonth(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must be 1..12, since it indexes the table; parseTime checks that before it calls. 2028
    // has a 29 February; 2100, divisible by 100 but not by 400, has none.
    return month == 2 && leap ? 29 : days[month - 1];
}

// "2026-12-21 12:30".
bool parseTime(std::string_view text, ReadingTime& time) {
    // The length is tested first; the indexing and the substr calls below rely on all 16
    // characters being there.
    if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':') return false;
    if (!readDigits(text.substr(0, 4), 4, time.year) || !readDigits(text.substr(5, 2), 2, time.month) ||
        !readDigits(text.substr(8, 2), 2, time.day) || !readDigits(text.substr(11, 2), 2, time.hour) ||
        !readDigits(text.substr(14, 2), 2, time.minute))
        return false;
    if (time.year < 1970 || time.month < 1 || time.month > 12 || time.hour > 23 || time.minute > 59) return false;
    return time.day >= 1 && time.day <= daysInMonth(time.year, time.month);
}

// Empty (unknown), or 0..250 in decimal.
bool parsePrimary(std::string_view text, std::int32_t& primary) {
    primary = recentNoPrimaryAddress;
    if (text.empty()) return true;
    int value = 0;
    if (text.size() > 3 || !readDigits(text, text.size(), value) || value > maxPrimaryAddress) return false;
    primary = value;
    return true;
}

bool parseSecondary(std::string_view text, char (&address)[32]) {
    address[0] = '\0';
    // One byte is left for the terminating zero, so 31 characters are the most that fit.
    if (text.empty() || text.size() >= sizeof address) return false;
    char copy[sizeof address];
    // parseSecondaryAddress is given a zero-terminated copy, which a string_view does not promise
    // to be. Its parsed result serves only as a check; the text is kept as written.
    copyText(copy, std::string(text).c_str());
    SecondaryAddress parsed;
    if (!parseSecondaryAddress(copy, parsed)) return false;
    copyText(address, copy);
    return true;
}

}  // namespace

std::optional<RecentDevice> parseRecentDevice(std::string_view text) {
    const std::vector<std::string_view> fields = splitFields(text);
    if (fields.size() != 3) return std::nullopt;
    RecentDevice device;
    if (!parseSecondary(fields[0], device.secondaryAddress)) return std::nullopt;
    if (!parsePrimary(fields[1], device.primaryAddress)) return std::nullopt;
    if (!parseTime(fields[2], device.time)) return std::nullopt;
    return device;
}

std::string formatRecentDevice(const RecentDevice& device) {
    char time[32];
    formatText(time, "%04d-%02d-%02d %02d:%02d", device.time.year, device.time.month, device.time.day, device.time.hour,
               device.time.minute);
    std::string text = device.secondaryAddress;
    text += ';';
    // An unknown address leaves its field empty, giving ";;", which parsePrimary reads back as
    // recentNoPrimaryAddress.
    if (device.primaryAddress != recentNoPrimaryAddress) text += std::to_string(device.primaryAddress);
    text += ';';
    text += time;
    return text;
}

bool sameRecentDevice(const RecentDevice& a, const RecentDevice& b) {
    return sameSecondaryAddress(a.secondaryAddress, b.secondaryAddress);
}

void noteRecentDevice(RecentDevices& list, const RecentDevice& device) {
    int kept = 0;
    RecentDevice older[recentDeviceCapacity];
    // With ten entries and a new device, all ten are copied and the loop below stops after nine,
    // dropping the last; a device already in the list leaves nine, and no other entry is lost.
    for (int i = 0; i < list.count; ++i)
        if (!sameRecentDevice(list.entries[i], device)) older[kept++] = list.entries[i];
    list.entries[0] = device;
    list.count = 1;
    for (int i = 0; i < kept && list.count < recentDeviceCapacity; ++i) list.entries[list.count++] = older[i];
}

RecentDevices recentDevicesFromValues(const std::string* values, int count) {
    RecentDevices list;
    for (int i = 0; i < count && list.count < recentDeviceCapacity; ++i) {
        const std::optional<RecentDevice> device = parseRecentDevice(values[i]);
        if (!device) continue;
        bool repeated = false;
        for (int j = 0; j < list.count; ++j) repeated = repeated || sameRecentDevice(list.entries[j], *device);
        // When loading, values run from newest to oldest, so of two entries for one device the
        // newer stays. Skipped values leave no gap: if device2 is bad, device3 lands at position
        // 1.
        if (!repeated) list.entries[list.count++] = *device;
    }
    return list;
}

std::string recentDeviceKey(int position) { return "device" + std::to_string(position + 1); }

RecentDevices loadRecentDevices(const char* fileName) {
    std::string values[recentDeviceCapacity];
    for (int i = 0; i < recentDeviceCapacity; ++i)
        values[i] = readProfileText(fileName, recentSection, recentDeviceKey(i).c_str());
    return recentDevicesFromValues(values, recentDeviceCapacity);
}

void storeRecentDevices(const char* fileName, const RecentDevices& list) {
    for (int i = 0; i < recentDeviceCapacity; ++i) {
        const std::string value = i < list.count ? formatRecentDevice(list.entries[i]) : "";
        writeProfileText(fileName, recentSection, recentDeviceKey(i).c_str(), value.c_str());
    }
}
