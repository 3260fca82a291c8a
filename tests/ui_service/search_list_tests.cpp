// The search list of the service work: the primary-address scan into the
// same list, the row's context menu, and a device that answers no data
// request.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "resources/service_ids.h"
#include "tests/ui_service/service_window_fixture.h"
#include "tests/ui_service/window_picture.h"

namespace {

TEST_F(ServiceWindows, PrimaryScanFillsTheSameListWithoutASelection) {
    HWND kind = GetDlgItem(mainWindow().window, IDC_SEARCH_KIND);
    ASSERT_TRUE(kind);
    char entry[64] = {};
    SendMessageA(kind, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(entry));
    EXPECT_STREQ(entry, "Sekundär");
    SendMessageA(kind, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(entry));
    EXPECT_STREQ(entry, "Primär 0–250");

    SendMessageA(kind, CB_SETCURSEL, 1, 0);
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_KIND, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(kind));
    bus->clearLog();
    search();
    // The four devices at 9600 Bd, in address order, found by SND_NKE to
    // every address and never by a selection.
    HWND list = mainWindow().searchList;
    ASSERT_EQ(rowCount(list), 4);
    const int expectedAddresses[] = {1, 2, 10, 11};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(cellText(list, r, 1), std::to_string(expectedAddresses[r])) << r;
        EXPECT_EQ(cellText(list, r, 0), secondaryAddressOf(bus->device(r))) << r;
    }
    EXPECT_EQ(bus->selectionCount(), 0);
    EXPECT_EQ(bus->countMasterFrames([](const SimFrame& f) { return isSndNke(f); }), 251);
    EXPECT_EQ(windowText(GetDlgItem(mainWindow().window, IDC_SEARCH_STATUS)), "Suche beendet: 4 Geräte");
    EXPECT_EQ(windowText(GetDlgItem(mainWindow().window, IDC_SEARCH_MASK)), "Adresse 250");
    savePicture(mainWindow().window, "primary-scan");
}

TEST_F(ServiceWindows, ContextMenuOffersTheFourItemsOnARowOnly) {
    search();
    ASSERT_EQ(rowCount(mainWindow().searchList), 4);
    std::vector<std::string> items;
    drive(
        [] {
            NMITEMACTIVATE click{};
            click.iItem = 2;
            click.ptAction = {60, 40};  // over the third row
            showSearchContextMenu(click);
        },
        [&] {
            HWND popup = nullptr;
            waitUntil([&] { return (popup = FindWindowA("#32768", nullptr)) && IsWindowVisible(popup); });
            if (!popup) return;
            HMENU menu = reinterpret_cast<HMENU>(SendMessageA(popup, MN_GETHMENU, 0, 0));
            for (int i = 0; i < GetMenuItemCount(menu); ++i) {
                char text[80] = {};
                GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
                items.push_back(text);
            }
            // The menu is a window of its own over the main window: the
            // picture of the screen there shows both.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            savePicture(mainWindow().window, "search-context-menu");
            PostMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 0);
            PostMessageA(mainWindow().window, WM_CANCELMODE, 0, 0);
        });
    EXPECT_EQ(items, (std::vector<std::string>{"&Auslesen", "&Primäradresse ändern…", "&Baudrate ändern…", "",
                                               "Sekundäradresse &kopieren", "", "Schlüssel &eingeben…",
                                               "Schlüssel en&tfernen"}));

    // "Sekundäradresse kopieren" puts the row's address on the clipboard.
    runSearchContextCommand(IDM_DEVICE_COPY, 2);
    ASSERT_TRUE(OpenClipboard(mainWindow().window));
    HANDLE data = GetClipboardData(CF_TEXT);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(data))), secondaryAddressOf(bus->device(2)));
    GlobalUnlock(data);
    CloseClipboard();

    // "Auslesen" selects the device and reads it, also the row that has the
    // focus already.
    for (int pass = 0; pass < 2; ++pass) {
        bus->clearLog();
        runSearchContextCommand(IDM_DEVICE_READ, 3);
        ASSERT_TRUE(idle());
        EXPECT_STREQ(mainWindow().selectedSecondaryAddress, secondaryAddressOf(bus->device(3)).c_str()) << pass;
        EXPECT_GE(bus->reqUd2Count(), 1) << pass;
    }
}

// A device that takes its selection but answers no data request is listed
// after the devices found; its row selects nothing and opens no menu.
TEST_F(ServiceWindows, DeviceWithoutDataIsListedAsSuchAndSelectsNothing) {
    SimDevice mute = plainMeter(0x55000001, 30);
    mute.faults.noData = true;
    bus->addDevice(std::move(mute));
    search();
    HWND list = mainWindow().searchList;
    ASSERT_EQ(rowCount(list), 5);
    EXPECT_EQ(cellText(list, 4, 0), "55000001 (keine Daten)");
    EXPECT_EQ(cellText(list, 4, 1), "");
    EXPECT_EQ(windowText(GetDlgItem(mainWindow().window, IDC_SEARCH_STATUS)), "Suche beendet: 4 Geräte");
    const std::string before = mainWindow().selectedSecondaryAddress;
    bus->clearLog();
    LVITEMA item{};
    item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    item.state = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, 4, reinterpret_cast<LPARAM>(&item));
    pumpPending();
    EXPECT_FALSE(workerActive());
    EXPECT_EQ(bus->reqUd2Count(), 0);
    EXPECT_EQ(std::string(mainWindow().selectedSecondaryAddress), before);
    savePicture(mainWindow().window, "search-device-without-data");
}

// The first right click on a device selects it for its menu without a
// reading, so the menu's bus items are not greyed by a reading it started.
TEST_F(ServiceWindows, RightClickOnADeviceOpensItsMenuWithoutAReading) {
    search();
    HWND list = mainWindow().searchList;
    ASSERT_EQ(rowCount(list), 4);
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    const LPARAM at = MAKELPARAM(row.left + 20, (row.top + row.bottom) / 2);
    bus->clearLog();
    std::vector<bool> grayed;
    std::atomic<bool> menuSeen{false};
    drive(
        [&] {
            PostMessageA(list, WM_RBUTTONDOWN, MK_RBUTTON, at);
            PostMessageA(list, WM_RBUTTONUP, 0, at);
            pumpUntil([&] { return menuSeen.load(); }, 10000);
        },
        [&] {
            HWND popup = nullptr;
            waitUntil([&] { return (popup = FindWindowA("#32768", nullptr)) && IsWindowVisible(popup); });
            if (!popup) return;
            HMENU menu = reinterpret_cast<HMENU>(SendMessageA(popup, MN_GETHMENU, 0, 0));
            for (int i = 0; i < 3; ++i)
                grayed.push_back((GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED) != 0);
            PostMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 0);
            PostMessageA(mainWindow().window, WM_CANCELMODE, 0, 0);
            menuSeen = true;
        });
    ASSERT_TRUE(idle());
    EXPECT_EQ(grayed, (std::vector<bool>{false, false, false})) << "Auslesen, Primäradresse, Baudrate";
    EXPECT_EQ(bus->reqUd2Count(), 0) << "the right click read the device";
    EXPECT_EQ(std::string(mainWindow().selectedSecondaryAddress), cellText(list, 1, 0));
}

}  // namespace
