// The search status at the end of a search that ran through says how many
// devices it found: "Suche beendet: kein Gerät", "Suche beendet: 1 Gerät",
// "Suche beendet: 3 Geräte". A device that takes its selection but answers
// no data request is listed after them and not counted.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/command_launch.h"
#include "app/main_window.h"
#include "app/search_list.h"
#include "app/startup.h"
#include "mbus/core/fixed_text.h"
#include "resources/resource.h"
#include "resources/service_ids.h"
#include "settings/port_settings.h"
#include "sim/simulated_bus.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/ui_helpers.h"

namespace {

class SearchCount : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        start();
    }

    std::string searchStatusAfterSearch() {
        SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0);
        EXPECT_TRUE(pumpUntil([] { return !workerActive() && !mainWindow().commandRunning; }));
        pumpPending();
        return controlText(IDC_SEARCH_STATUS);
    }
};

TEST_F(SearchCount, TheEndedSearchSaysHowManyDevicesItFound) {
    EXPECT_EQ(searchStatusAfterSearch(), "Suche beendet: kein Gerät");

    bus->addDevice(plainMeter(0x71543210, 7));
    EXPECT_EQ(searchStatusAfterSearch(), "Suche beendet: 1 Gerät");

    bus->addDevice(temperatureConverter(0x26120001, 1));
    bus->addDevice(waterMeter(0x71543298, 11));
    SimDevice mute = plainMeter(0x55000001, 30);
    mute.faults.noData = true;
    bus->addDevice(std::move(mute));
    EXPECT_EQ(searchStatusAfterSearch(), "Suche beendet: 3 Geräte");
    EXPECT_EQ(rowCount(mainWindow().searchList), 4) << "the mute device is listed, not counted";
}

// A search that starts over after late answers begins its table again: the
// list shows the pass that counts, not the rows of the one thrown away with
// the new pass's first rows skipped.
TEST_F(SearchCount, ASearchThatStartsOverListsOnlyItsLastPass) {
    startHeld([] { SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0); });
    BusCommand* command = currentCommand();
    ASSERT_NE(command, nullptr);
    auto progress = std::make_unique<SearchProgress>();
    progress->searchState = SearchState::Searching;
    const auto publish = [&](std::vector<std::pair<const char*, int>> found) {
        auto table = std::make_unique<SearchResultTable>();
        for (std::size_t i = 0; i < found.size(); ++i) {
            copyText(table->entries[i].secondaryAddress, found[i].first);
            table->entries[i].primaryAddress = found[i].second;
        }
        progress->slavesFound = static_cast<std::int32_t>(found.size());
        publishSearchSnapshot(*command, *progress, *table);
        refreshSearchList();
    };
    // The first pass met two devices (one under a mask answered late)...
    publish({{"11111111-WMX-2-7", 1}, {"11111113-WMX-2-7", 4}});
    HWND list = mainWindow().searchList;
    ASSERT_EQ(rowCount(list), 2);
    // ... then the search started over and finds them all.
    publish({{"11111111-WMX-2-7", 1}, {"11111112-WMX-2-7", 2}, {"11111113-WMX-2-7", 4}});
    ASSERT_EQ(rowCount(list), 3);
    EXPECT_EQ(cellText(list, 0, 0), "11111111-WMX-2-7");
    EXPECT_EQ(cellText(list, 1, 0), "11111112-WMX-2-7");
    EXPECT_EQ(cellText(list, 1, 1), "2");
    EXPECT_EQ(cellText(list, 2, 0), "11111113-WMX-2-7");
    // More of the same pass is appended as before.
    publish({{"11111111-WMX-2-7", 1}, {"11111112-WMX-2-7", 2}, {"11111113-WMX-2-7", 4}, {"22220001-HMX-20-4", 3}});
    ASSERT_EQ(rowCount(list), 4);
    EXPECT_EQ(cellText(list, 3, 0), "22220001-HMX-20-4");
    finishHeld();
}

// The longest count a search can give fits the status field whole.
TEST_F(SearchCount, TheLongestCountFitsTheStatusField) {
    HWND edit = GetDlgItem(mainWindow().window, IDC_SEARCH_STATUS);
    RECT format{};
    SendMessageA(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    HDC dc = GetDC(edit);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(edit, WM_GETFONT, 0, 0)));
    for (const char* text : {"Suche beendet: 250 Geräte", "Suche abgebrochen.", "Suche läuft ... "}) {
        SIZE size{};
        GetTextExtentPoint32A(dc, text, lstrlenA(text), &size);
        EXPECT_LE(size.cx, format.right - format.left) << text;
    }
    SelectObject(dc, old);
    ReleaseDC(edit, dc);

    // It is wide for that and still clear of its neighbours: the search
    // kind beside it, whose longest entry still fits its own field.
    RECT field{};
    GetWindowRect(edit, &field);
    for (int id : {IDC_SEARCH_KIND, IDC_SEARCH_KIND_LABEL, IDC_SEARCH_ABORT, IDC_SEARCH_START, IDC_SEARCH_MASK}) {
        RECT other{};
        GetWindowRect(GetDlgItem(mainWindow().window, id), &other);
        RECT both{};
        EXPECT_FALSE(IntersectRect(&both, &field, &other)) << "the status field overlaps control " << id;
    }
    HWND kind = GetDlgItem(mainWindow().window, IDC_SEARCH_KIND);
    COMBOBOXINFO combo{};
    combo.cbSize = sizeof combo;
    ASSERT_TRUE(GetComboBoxInfo(kind, &combo));
    HDC kindDc = GetDC(kind);
    HGDIOBJ kindOld = SelectObject(kindDc, reinterpret_cast<HFONT>(SendMessageA(kind, WM_GETFONT, 0, 0)));
    for (int entry = 0; entry < static_cast<int>(SendMessageA(kind, CB_GETCOUNT, 0, 0)); ++entry) {
        char text[64] = {};
        SendMessageA(kind, CB_GETLBTEXT, static_cast<WPARAM>(entry), reinterpret_cast<LPARAM>(text));
        SIZE size{};
        GetTextExtentPoint32A(kindDc, text, lstrlenA(text), &size);
        EXPECT_LE(size.cx, combo.rcItem.right - combo.rcItem.left) << text;
    }
    SelectObject(kindDc, kindOld);
    ReleaseDC(kind, kindDc);
}

}  // namespace
