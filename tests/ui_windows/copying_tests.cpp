// Ctrl+C and "Kopieren" copy the selected rows of the search, parameter and
// analysis lists to the clipboard, tab separated.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "tests/ui_windows/service_window_fixture.h"

namespace {

std::string clipboardText() {
    std::string text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        text = static_cast<const char*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

void selectRows(HWND list, std::initializer_list<int> rowsToSelect) {
    LVITEMA none{};
    none.stateMask = LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    for (int row : rowsToSelect) {
        LVITEMA item{};
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
}

// Ctrl+C as the keyboard gives it: the Ctrl key down in the thread's key
// state, then the C key to the list.
void pressCtrlC(HWND list) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SetFocus(list);
    PostMessageA(list, WM_KEYDOWN, 'C', 1);
    PostMessageA(list, WM_KEYUP, 'C', 0xC0000001);
    pumpFor(50);
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
}

TEST_F(ServiceWindow, CtrlCAndKopierenCopyTheSelectedRowsTabSeparated) {
    for (const SimDevice& device : defaultBusDevices())
        if (device.baudRate == 9600) bus->addDevice(device);
    start();
    search();
    const MainWindow& ui = mainWindow();
    ASSERT_EQ(rowCount(ui.searchList), 4);

    selectRows(ui.searchList, {1, 3});
    pressCtrlC(ui.searchList);
    EXPECT_EQ(clipboardText(), cellText(ui.searchList, 1, 0) + "\t" + cellText(ui.searchList, 1, 1) + "\r\n" +
                                   cellText(ui.searchList, 3, 0) + "\t" + cellText(ui.searchList, 3, 1) + "\r\n");

    command(IDM_DATA_ANALYSIS);
    SimDevice converter;
    for (const SimDevice& device : defaultBusDevices())
        if (device.id == 0x26120001) converter = device;
    select(converter);
    // "Kopieren" from the menu copies from the list with the focus.
    selectRows(ui.parameterList, {4});
    SetFocus(ui.parameterList);
    command(IDM_COPY);
    EXPECT_EQ(clipboardText(), "Temperatur\t" + cellText(ui.parameterList, 4, 1) + "\r\n");

    selectRows(ui.analysisList, {0});
    pressCtrlC(ui.analysisList);
    // Every column of the row, the detail columns after the record's texts included.
    HWND header = reinterpret_cast<HWND>(SendMessageA(ui.analysisList, LVM_GETHEADER, 0, 0));
    const int columns = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
    ASSERT_GE(columns, 5);
    std::string expected = "1\t1";
    for (int column = 2; column < columns; ++column) expected += "\t" + cellText(ui.analysisList, 0, column);
    EXPECT_EQ(clipboardText(), expected + "\r\n");
}

}  // namespace
