// "Zuletzt verwendet" in Quorvel.ini: an entry's text form, corrupt entries,
// the order of the list (newest first, no device twice, ten at most) and the
// file's keys.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "mbus/core/fixed_text.h"
#include "settings/ini_file.h"
#include "settings/recent_devices.h"

namespace {

RecentDevice bySecondary(const char* address, int primary, int minute) {
    RecentDevice device;
    copyText(device.secondaryAddress, address);
    device.primaryAddress = primary;
    device.time = {2026, 12, 21, 12, minute};
    return device;
}

TEST(RecentDevices, EntriesReadBackFromTheirText) {
    const RecentDevice converter = bySecondary("26120001-QLM-63-0", 5, 30);
    EXPECT_EQ(formatRecentDevice(converter), "26120001-QLM-63-0;5;2026-12-21 12:30");
    RecentDevice meter = bySecondary("71543210-ABC-1-4", recentNoPrimaryAddress, 0);
    meter.time = {2027, 1, 2, 0, 5};
    EXPECT_EQ(formatRecentDevice(meter), "71543210-ABC-1-4;;2027-01-02 00:05");

    for (const RecentDevice& device : {converter, meter}) {
        const auto back = parseRecentDevice(formatRecentDevice(device));
        ASSERT_TRUE(back) << formatRecentDevice(device);
        EXPECT_STREQ(back->secondaryAddress, device.secondaryAddress);
        EXPECT_EQ(back->primaryAddress, device.primaryAddress);
        EXPECT_EQ(back->time, device.time);
    }
    EXPECT_TRUE(parseRecentDevice("26120001-QLM-63-0;250;2028-02-29 23:59")) << "a leap day, the last address";
}

TEST(RecentDevices, CorruptEntriesAreNone) {
    const char* corrupt[] = {
        "",
        "26120001-QLM-63-0",
        "26120001-QLM-63-0;5",
        "26120001-QLM-63-0;5;2026-12-21 12:30;more",
        ";5;2026-12-21 12:30",                     // no address
        "2612000-QLM-63-0;5;2026-12-21 12:30",     // seven digits
        "26120001-QLM-630;5;2026-12-21 12:30",     // no medium
        "26120001-qlm-63-0;5;2026-12-21 12:30",    // no manufacturer letters
        "26120001-QLM-63-256;5;2026-12-21 12:30",  // medium beyond a byte
        "26120001-QLM-63-0;251;2026-12-21 12:30",  // no primary address
        "26120001-QLM-63-0;-1;2026-12-21 12:30",
        "26120001-QLM-63-0;5x;2026-12-21 12:30",
        "26120001-QLM-63-0;0005;2026-12-21 12:30",
        "26120001-QLM-63-0;5;2026-13-21 12:30",  // month 13
        "26120001-QLM-63-0;5;2026-02-30 12:30",  // 30 February
        "26120001-QLM-63-0;5;2026-12-21 24:00",
        "26120001-QLM-63-0;5;2026-12-21 12:60",
        "26120001-QLM-63-0;5;21.12.2026 12:30",
        "26120001-QLM-63-0;5;2026-12-21",
        "26120001-QLM-63-0;5;2026-12-21 12:30\r",
    };
    for (const char* text : corrupt) EXPECT_FALSE(parseRecentDevice(text)) << '"' << text << '"';
}

TEST(RecentDevices, NewestFirstEachDeviceOnceTenAtMost) {
    RecentDevices list;
    noteRecentDevice(list, bySecondary("2612000A-QLM-63-0", 5, 1));
    noteRecentDevice(list, bySecondary("71543210-ABC-1-4", 7, 2));
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list.entries[0].secondaryAddress, "71543210-ABC-1-4");
    EXPECT_STREQ(list.entries[1].secondaryAddress, "2612000A-QLM-63-0");

    // The converter read again (its text with a lower-case hex digit is the
    // same address): it moves to the top with its new time, and is there
    // once.
    noteRecentDevice(list, bySecondary("2612000a-QLM-63-0", 5, 3));
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list.entries[0].secondaryAddress, "2612000a-QLM-63-0");
    EXPECT_EQ(list.entries[0].time.minute, 3);
    EXPECT_STREQ(list.entries[1].secondaryAddress, "71543210-ABC-1-4");

    for (int i = 0; i < 12; ++i) {
        char address[32];
        formatText(address, "%08d-ABC-1-7", 10000000 + i);
        noteRecentDevice(list, bySecondary(address, i, i));
    }
    ASSERT_EQ(list.count, recentDeviceCapacity);
    EXPECT_STREQ(list.entries[0].secondaryAddress, "10000011-ABC-1-7");
    EXPECT_STREQ(list.entries[9].secondaryAddress, "10000002-ABC-1-7");
}

TEST(RecentDevices, TheListFromTheKeysSkipsCorruptEntriesAndRepeats) {
    const std::string values[] = {
        "26120001-QLM-63-0;5;2026-12-21 12:30", "garbage", "", "71543210-ABC-1-4;;2026-12-21 12:20",
        "26120001-QLM-63-0;5;2026-12-20 08:00",  // an older repeat
        "71543298-ABC-1-7;9;2026-12-20 07:00",
    };
    const RecentDevices list = recentDevicesFromValues(values, 6);
    ASSERT_EQ(list.count, 3);
    EXPECT_STREQ(list.entries[0].secondaryAddress, "26120001-QLM-63-0");
    EXPECT_EQ(list.entries[0].time.hour, 12);
    EXPECT_STREQ(list.entries[1].secondaryAddress, "71543210-ABC-1-4");
    EXPECT_STREQ(list.entries[2].secondaryAddress, "71543298-ABC-1-7");
    EXPECT_EQ(list.entries[2].primaryAddress, 9);
}

// Through the settings file (the Win32 profile calls in the Windows build):
// the list comes back as stored, a shorter list leaves no stale keys behind,
// and the rest of the file stays.
TEST(RecentDevices, StoredInTheSettingsFile) {
    char directory[settingsPathCapacity];
    settingsFilePath(directory);
    std::string full(directory);
    const std::string path = full.substr(0, full.size() - std::string(settingsFileName).size()) + "recent_test.ini";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << "[COM]\r\nport=3\r\n";
    }
    RecentDevices list;
    for (int i = 0; i < 3; ++i) {
        char address[32];
        formatText(address, "%08d-ABC-1-7", 10000000 + i);
        noteRecentDevice(list, bySecondary(address, i, i));
    }
    storeRecentDevices(path.c_str(), list);
    RecentDevices back = loadRecentDevices(path.c_str());
    ASSERT_EQ(back.count, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(formatRecentDevice(back.entries[i]), formatRecentDevice(list.entries[i])) << i;

    RecentDevices shorter;
    noteRecentDevice(shorter, list.entries[2]);
    storeRecentDevices(path.c_str(), shorter);
    back = loadRecentDevices(path.c_str());
    ASSERT_EQ(back.count, 1);
    EXPECT_STREQ(back.entries[0].secondaryAddress, list.entries[2].secondaryAddress);
    EXPECT_EQ(readProfileInt(path.c_str(), "COM", "port", 0), 3);
    std::remove(path.c_str());
}

}  // namespace
