// Enter in each parameter panel sends its parameter and leaves the window
// open; the dialog manager's command ids are no command and close nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/ui_windows/service_window_fixture.h"

namespace {

// A table gives for each panel the row that opens it, an entry to type and the command expected
// from it. The parameterized test makes the entry, presses Enter with the worker held at the gate,
// and reads the launched command before letting it finish. A second test gathers the ids of the
// menus, controls and panels, checks that none equals an id of the dialog manager, and sends those
// ids to the main window to see that nothing happens.
struct EnterCase {
    const char* name;
    ParameterPanel panel;
    int row;  // the parameter row that opens it
    // A pointer to member, because the table is built before any window exists; the handle is read
    // from the main window after start().
    HWND MainWindow::*window;
    void (*enter)(HWND panel);  // types the entry
    const char* command;
    std::int32_t parameter;
};

// GoogleTest finds this by its name and prints the case's name instead of its raw bytes.
void PrintTo(const EnterCase& c, std::ostream* out) { *out << c.name; }

// The parameter is what the command carries, not the text typed: "-1,5" becomes -15, in tenths,
// and the third baud rate entry becomes 1200, while the sensor type is sent as its list index 3.
const EnterCase enterCases[] = {
    {"baud rate", ParameterPanel::baudRate, 0, &MainWindow::baudRatePanel,
     [](HWND panel) { SendDlgItemMessageA(panel, IDC_PANEL_COMBO, CB_SETCURSEL, 2, 0); }, "SET_BAUDRATE", 1200},
    {"primary address", ParameterPanel::primaryAddress, 1, &MainWindow::primaryAddressPanel,
     [](HWND panel) { SetDlgItemTextA(panel, IDC_PANEL_EDIT, "7"); }, "SET_PRIMARY_ADDRESS", 7},
    {"temperature offset", ParameterPanel::temperatureOffset, 6, &MainWindow::temperatureOffsetPanel,
     [](HWND panel) { SetDlgItemTextA(panel, IDC_PANEL_EDIT, "-1,5"); }, "SND_UD_SET_TEMP", -15},
    {"sensor type", ParameterPanel::sensorType, 5, &MainWindow::sensorTypePanel,
     [](HWND panel) { SendDlgItemMessageA(panel, IDC_PANEL_COMBO, CB_SETCURSEL, 3, 0); }, "SND_UD_SET_SENSOR", 3},
};

class EnterInAPanel : public ServiceWindow, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterInAPanel, SendsItsParameterAndTheWindowStaysOpen) {
    const EnterCase& test = GetParam();
    const int converter = bus->addDevice(temperatureConverter(0x26120001, 5, 9600));
    start();
    select(bus->device(converter));
    HWND panel = mainWindow().*test.window;
    openPanel(test.panel, test.row);
    ASSERT_TRUE(IsWindowVisible(panel));
    test.enter(panel);
    HWND entry = GetDlgItem(
        panel, test.panel == ParameterPanel::primaryAddress || test.panel == ParameterPanel::temperatureOffset
                   ? IDC_PANEL_EDIT
                   : IDC_PANEL_COMBO);
    // The sensor list's entry field is the combo's own edit.
    HWND focus = FindWindowExA(entry, nullptr, "Edit", nullptr);
    // Where the entry has no edit inside it, FindWindowExA gives null and the entry itself takes
    // the focus.
    SetFocus(focus ? focus : entry);
    ASSERT_TRUE(GetFocus() == entry || IsChild(entry, GetFocus()));

    // Held at its first sleep, the worker cannot finish the command before its name and parameter
    // are compared.
    gate.close();
    HWND window = mainWindow().window;
    // Posted rather than sent, so that the key passes through the message loop, where dialog keys
    // are handled; a sent message would go straight to the control.
    PostMessageA(GetFocus(), WM_KEYDOWN, VK_RETURN, 1);
    PostMessageA(GetFocus(), WM_KEYUP, VK_RETURN, 0xC0000001);
    ASSERT_TRUE(pumpUntil([this] { return gate.workerWaiting(); }, 5000)) << "Enter launched no command";
    EXPECT_TRUE(IsWindow(window)) << "Enter closed Quorvel";
    ASSERT_NE(currentCommand(), nullptr);
    EXPECT_STREQ(commandRow(currentCommand()->kind).name, test.command);
    EXPECT_EQ(currentCommand()->parameter, test.parameter);
    gate.release();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(IsWindowVisible(panel)) << "the panel stays open after its send";
}

INSTANTIATE_TEST_SUITE_P(FourPanels, EnterInAPanel, ::testing::ValuesIn(enterCases),
                         [](const ::testing::TestParamInfo<EnterCase>& info) {
                             // GoogleTest allows no spaces in the names of parameterized tests, so
                             // "baud rate" becomes "baudrate".
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (*c != ' ') name += *c;
                             return name;
                         });

// Every item of a menu and its drop-downs.
void collectMenuIds(HMENU menu, std::vector<int>& ids) {
    const int items = GetMenuItemCount(menu);
    for (int i = 0; i < items; ++i) {
        // An item with a drop-down has no command id of its own, so only the entries inside it are
        // collected.
        if (HMENU sub = GetSubMenu(menu, i))
            collectMenuIds(sub, ids);
        else if (!(GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR))
            ids.push_back(static_cast<int>(GetMenuItemID(menu, i)));
    }
}

TEST_F(ServiceWindow, DialogManagerIdsAreNoCommandAndCloseNothing) {
    start();
    const MainWindow& ui = mainWindow();
    std::vector<int> ids;
    collectMenuIds(GetMenu(ui.window), ids);
    // Guards against an empty list, with which the comparisons below would pass without checking
    // anything.
    ASSERT_GT(ids.size(), 5u);
    // Only direct children are visited, and ids of 0 or below, such as the -1 of plain labels, are
    // left out.
    for (HWND parent :
         {ui.window, ui.baudRatePanel, ui.primaryAddressPanel, ui.temperatureOffsetPanel, ui.sensorTypePanel})
        for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (GetDlgCtrlID(child) > 0) ids.push_back(GetDlgCtrlID(child));

    const int dialogManagerIds[] = {IDOK, IDCANCEL, IDABORT, IDRETRY,    IDIGNORE,  IDYES,
                                    IDNO, IDCLOSE,  IDHELP,  IDTRYAGAIN, IDCONTINUE};
    for (int reserved : dialogManagerIds) {
        SCOPED_TRACE(reserved);
        for (int id : ids) EXPECT_NE(id, reserved) << "a command or control uses a dialog manager id";
        // From no panel with the focus: nothing happens at all.
        SetFocus(ui.searchList);
        SendMessageA(ui.window, WM_COMMAND, MAKEWPARAM(reserved, 0), 0);
        // Gives anything the command might have posted, such as a close, time to take effect
        // before the checks.
        pumpFor(10);
        ASSERT_TRUE(IsWindow(ui.window));
        EXPECT_FALSE(workerActive());
    }
}

}  // namespace
