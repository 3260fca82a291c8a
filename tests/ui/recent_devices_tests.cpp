// "Datei > Zuletzt verwendet": the devices read, newest first and each once,
// kept in Quorvel.ini, and a reading from the list without a new search,
// also after the next start of the program.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/command_launch.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "mbus/core/fixed_text.h"
#include "resources/resource.h"
#include "settings/ini_file.h"
#include "settings/port_settings.h"
#include "settings/recent_devices.h"
#include "sim/simulated_bus.h"
#include "tests/support/sim_address.h"
#include "tests/support/sleep_gate.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/ui_helpers.h"
#include "tests/support/window_picture.h"

namespace {

class RecentDevicesMenu : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        converter = bus->addDevice(temperatureConverter(0x26120001, 1));
        meter = bus->addDevice(waterMeter(0x71543298, 11));
        start();
    }

    // The end of one start of the program, as the title bar's close button
    // makes it; start() makes the next in the same folder.
    void stop() {
        HWND window = mainWindow().window;
        if (window && IsWindow(window)) {
            EXPECT_TRUE(idle());
            SendMessageA(window, WM_CLOSE, 0, 0);
        }
        pumpPending();
        mainWindow().window = nullptr;
        UnregisterClassA("TESTBOX", GetModuleHandleA(nullptr));
        resetPortSettings();
    }

    static bool idle() {
        return pumpUntil([] { return !workerActive() && !mainWindow().commandRunning; });
    }

    void command(int id) { SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

    void search() {
        command(IDC_SEARCH_START);
        ASSERT_TRUE(idle());
    }

    // A click on the device's row of the search list, and its reading.
    void readRowOf(int device) {
        HWND list = mainWindow().searchList;
        const std::string address = secondaryAddressOf(bus->device(device));
        for (int row = 0; row < rowCount(list); ++row) {
            if (cellText(list, row, 0) != address) continue;
            LVITEMA state{};
            state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
            state.state = LVIS_FOCUSED | LVIS_SELECTED;
            SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
            ASSERT_TRUE(idle());
            return;
        }
        FAIL() << "no row for " << address;
    }

    // The submenu "Zuletzt verwendet" of "Datei", as it is when opened.
    HMENU recentMenu() {
        HMENU file = GetSubMenu(GetMenu(mainWindow().window), 0);
        for (int i = 0; i < GetMenuItemCount(file); ++i) {
            if (menuText(file, i, MF_BYPOSITION) != "&Zuletzt verwendet") continue;
            HMENU popup = GetSubMenu(file, i);
            SendMessageA(mainWindow().window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), i);
            return popup;
        }
        return nullptr;
    }

    // The secondary address of the menu's entry at the position.
    std::string entryAddress(HMENU menu, int position) {
        const std::string text = menuText(menu, position, MF_BYPOSITION);
        const std::size_t start = text.find("  ");
        if (start == std::string::npos) return text;
        return text.substr(start + 2, text.find("  ", start + 2) - start - 2);
    }

    // Data answers the device sent since the log was cleared.
    int dataAnswersOf(int device) {
        int answers = 0;
        for (const SimFrame& frame : bus->deviceAnswers())
            answers += frame.deviceIndex == device && !frame.bytes.empty() && frame.bytes[0] == 0x68;
        return answers;
    }

    int converter = 0;
    int meter = 0;
};

TEST_F(RecentDevicesMenu, ListsTheDevicesReadNewestFirstAndReadsOneWithoutASearch) {
    HMENU menu = recentMenu();
    ASSERT_TRUE(menu) << "Datei has \"Zuletzt verwendet\"";
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    EXPECT_EQ(menuText(menu, 0, MF_BYPOSITION), "(noch &kein Gerät ausgelesen)");
    EXPECT_TRUE(GetMenuState(menu, 0, MF_BYPOSITION) & MF_GRAYED);

    search();
    readRowOf(converter);
    readRowOf(meter);
    readRowOf(converter);  // read again: to the top, and once

    const std::string converterAddress = secondaryAddressOf(bus->device(converter));
    const std::string meterAddress = secondaryAddressOf(bus->device(meter));
    menu = recentMenu();
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    EXPECT_EQ(entryAddress(menu, 0), converterAddress);
    EXPECT_EQ(entryAddress(menu, 1), meterAddress);
    // Address, type and time: "&1  26120001-...  T/M-Converter\t21.12.2026 12:30".
    SYSTEMTIME today;
    GetLocalTime(&today);
    char date[16];
    formatText(date, "\t%02u.%02u.%04u ", today.wDay, today.wMonth, today.wYear);
    const std::string first = menuText(menu, 0, MF_BYPOSITION);
    EXPECT_EQ(first.rfind("&1  " + converterAddress + "  T/M-Converter\t", 0), 0u) << first;
    EXPECT_NE(first.find(date), std::string::npos) << first;
    const std::string second = menuText(menu, 1, MF_BYPOSITION);
    EXPECT_EQ(second.rfind("&2  " + meterAddress + "  Fremdgerät\t", 0), 0u) << second;
    EXPECT_FALSE(GetMenuState(menu, 0, MF_BYPOSITION) & MF_GRAYED);

    // Kept in Quorvel.ini.
    char path[settingsPathCapacity];
    settingsFilePath(path);
    EXPECT_EQ(readProfileText(path, recentSection, "device1").rfind(converterAddress + ";1;", 0), 0u);
    EXPECT_EQ(readProfileText(path, recentSection, "device2").rfind(meterAddress + ";11;", 0), 0u);

    // The next start knows them: the water meter is read from the list by
    // its secondary address, with no search and an empty search list.
    stop();
    start();
    ASSERT_EQ(rowCount(mainWindow().searchList), 0);
    menu = recentMenu();
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    EXPECT_EQ(entryAddress(menu, 1), meterAddress);
    bus->clearLog();
    command(IDM_RECENT_FIRST + 1);
    ASSERT_TRUE(idle());
    EXPECT_EQ(windowText(GetDlgItem(mainWindow().window, IDC_DEVICE_ADDRESS)), meterAddress);
    EXPECT_EQ(windowText(GetDlgItem(mainWindow().window, IDC_DEVICE_TYPE)), "Fremdgerät");
    EXPECT_STREQ(mainWindow().selectedSecondaryAddress, meterAddress.c_str());
    EXPECT_STREQ(mainWindow().selectedPrimaryAddress, "11");
    EXPECT_EQ(bus->selectionCount(), 1) << "one selection by secondary address, no search";
    EXPECT_GE(dataAnswersOf(meter), 1);
    EXPECT_EQ(dataAnswersOf(converter), 0);
    ASSERT_GT(rowCount(mainWindow().parameterList), 0);
    EXPECT_NE(cellText(mainWindow().parameterList, 0, 1), "") << "the reading's values are shown";
    menu = recentMenu();
    EXPECT_EQ(entryAddress(menu, 0), meterAddress) << "the meter read now is the newest";
    EXPECT_EQ(entryAddress(menu, 1), converterAddress);
}

// While a command runs the entries cannot be chosen, and a reading without
// an answer adds nothing.
TEST_F(RecentDevicesMenu, NothingFromTheListWhileACommandRunsAndNoEntryWithoutAnAnswer) {
    search();
    readRowOf(converter);
    HMENU menu = recentMenu();
    ASSERT_EQ(GetMenuItemCount(menu), 1);

    gate.close();
    command(IDC_SEARCH_START);
    ASSERT_TRUE(pumpUntil([this] { return gate.workerWaiting(); }));
    menu = recentMenu();
    EXPECT_TRUE(GetMenuState(menu, 0, MF_BYPOSITION) & MF_GRAYED);
    command(IDM_RECENT_FIRST);  // as if the item were chosen all the same
    EXPECT_EQ(currentCommand()->kind, CommandKind::SlaveSearch) << "no reading was launched";
    gate.release();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(GetMenuState(recentMenu(), 0, MF_BYPOSITION) & MF_GRAYED);

    // The water meter stops answering: its reading adds nothing.
    bus->device(meter).faults.silent = true;
    readRowOf(meter);
    menu = recentMenu();
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    EXPECT_EQ(entryAddress(menu, 0), secondaryAddressOf(bus->device(converter)));
}

// Entries that the file holds in a broken form are left out; the rest are
// listed in their order, at most ten.
TEST_F(RecentDevicesMenu, CorruptEntriesInTheFileAreLeftOut) {
    stop();
    FILE* file = std::fopen("Quorvel.ini", "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(
        "[Recent]\r\n"
        "device1=26120001-QLM-63-0;1;2026-12-21 12:30\r\n"
        "device2=nonsense\r\n"
        "device3=71543298-ABC-1-7;11;2026-12-21 25:00\r\n"
        "device4=71543298-ABC-1-7;11;2026-12-20 09:15\r\n"
        "device5=26120001-QLM-63-0;1;2026-12-19 08:00\r\n",
        file);
    std::fclose(file);
    start();
    HMENU menu = recentMenu();
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    EXPECT_EQ(entryAddress(menu, 0), "26120001-QLM-63-0");
    EXPECT_EQ(entryAddress(menu, 1), "71543298-ABC-1-7");
    const std::string second = menuText(menu, 1, MF_BYPOSITION);
    EXPECT_NE(second.find("\t20.12.2026 09:15"), std::string::npos) << second;
}

// From the keyboard, as the engineer works: Alt+D opens "Datei", Z the list,
// 2 reads the second device. The picture of the open list is for
// docs/screenshots.
TEST_F(RecentDevicesMenu, TheKeyboardReadsAnEntry) {
    search();
    readRowOf(meter);
    readRowOf(converter);
    HWND window = mainWindow().window;
    std::atomic<bool> listShown{false};
    std::thread watcher([&] {
        // The menu windows of the thread, from the newest: the list opens
        // over the drop-down.
        auto visibleMenus = [] {
            int count = 0;
            for (HWND menu = FindWindowExA(nullptr, nullptr, "#32768", nullptr); menu;
                 menu = FindWindowExA(nullptr, menu, "#32768", nullptr))
                count += IsWindowVisible(menu) ? 1 : 0;
            return count;
        };
        auto waitForMenus = [&](int count) {
            for (int i = 0; i < 500 && visibleMenus() < count; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return visibleMenus() >= count;
        };
        if (!waitForMenus(1)) return;
        PostMessageA(FindWindowA("#32768", nullptr), WM_CHAR, 'z', 0);
        if (!waitForMenus(2)) {
            PostMessageA(window, WM_CANCELMODE, 0, 0);
            return;
        }
        listShown = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        saveWindowPicture(window, directoryOfProgram() + "artifacts\\recent-devices-menu.bmp");
        PostMessageA(FindWindowA("#32768", nullptr), WM_CHAR, '2', 0);
    });
    bus->clearLog();
    // The menu's own loop runs inside this call until an entry is chosen.
    SendMessageA(window, WM_SYSCOMMAND, SC_KEYMENU, 'd');
    watcher.join();
    ASSERT_TRUE(listShown) << "Alt+D, Z opened no list";
    ASSERT_TRUE(idle());
    EXPECT_STREQ(mainWindow().selectedSecondaryAddress, secondaryAddressOf(bus->device(meter)).c_str());
    EXPECT_GE(dataAnswersOf(meter), 1);
}

}  // namespace
