// The main window's start-up: its German texts, menu and lists, the stored
// port and rate it opens with, a class that cannot be registered, the
// layout of the search mask, the options of the menu, the keyboard routing,
// and its end by "Beenden" or the close button.
#include <atomic>
#include <string>
#include <thread>

#include "tests/support/main_window_fixture.h"
#include "tests/support/window_picture.h"

namespace {

// One start without a settings file is checked as a whole. The expectations are mostly EXPECT, so
// a wrong text does not hide the following ones; ASSERT stands where later lines depend on the
// result.
TEST_F(MainWindowTest, StartsWithTheGermanTextsMenuListsAndThePortOpen) {
    start();
    const MainWindow& ui = mainWindow();
    ASSERT_TRUE(IsWindowVisible(ui.window));
    char className[32] = {};
    GetClassNameA(ui.window, className, sizeof className);
    EXPECT_STREQ(className, "TESTBOX");
    EXPECT_EQ(windowText(ui.window), "Quorvel v1.0");

    struct Shown {
        int id;
        const char* text;
    };
    const Shown shown[] = {
        {IDC_COM_PORTS, "COM - Ports"},
        {IDC_BAUD_LABEL, "Baudrate:"},
        {IDC_GROUP_COMMUNICATION, "Kommunikation M-Bus"},
        {IDC_CONNECTION_TEST, "Verbindungstest"},
        {IDC_GROUP_SEARCH, "Suche am M-Bus"},
        {IDC_SEARCH_HINT, "Automatische Ermittlung der Adressen der M-Bus-Geräte"},
        {IDC_SEARCH_START, "Suche starten"},
        {IDC_SEARCH_ABORT, "Suche abbrechen"},
        {IDC_STATUS_LABEL, "Status"},
        {IDC_SEARCH_MASK_LABEL, "Suchmaske"},
        {IDC_SELECT_HINT, "Auswahl des Zählers durch Anklicken der Sekundäradresse"},
        {IDC_GROUP_MODULE, "Modul - Parameter"},
        {IDC_DEVICE_LABEL, "M-Bus-Gerät:"},
        {IDC_TYPE_LABEL, "Typ:"},
        {IDC_PARAMETER_HINT, "Zu ändernden Parameter anklicken"},
        {IDC_GET_PARAMETERS, "Parameter abrufen"},
        {IDC_CONNECTION_RESULT, ""},
        // No file: port 1 at 9600 Bd.
        {IDC_PORT_STATUS, "COM 1: 9600 8 EVEN 1"},
    };
    // The control id in the message tells which row failed, since all rows share this one line.
    for (const Shown& row : shown) EXPECT_EQ(controlText(row.id), row.text) << "control " << row.id;

    // The three top-level entries are looked up by position because an entry that opens a submenu
    // has no command id; the entries below them are looked up by their command.
    HMENU menu = GetMenu(ui.window);
    EXPECT_EQ(menuText(menu, 0, MF_BYPOSITION), "&Datei");
    EXPECT_EQ(menuText(menu, 1, MF_BYPOSITION), "&Optionen");
    EXPECT_EQ(menuText(menu, 2, MF_BYPOSITION), "&Info...");
    EXPECT_EQ(menuText(GetSubMenu(menu, 0), IDM_EXIT, MF_BYCOMMAND), "&Beenden");
    EXPECT_EQ(menuText(GetSubMenu(menu, 1), IDM_RAW_DATA, MF_BYCOMMAND), "M-Bus &Rohdaten");
    EXPECT_EQ(menuText(GetSubMenu(menu, 1), IDM_DATA_ANALYSIS, MF_BYCOMMAND), "M-Bus Daten&analyse");
    EXPECT_EQ(menuText(GetSubMenu(menu, 1), IDM_EXTENDED_BAUDRATES, MF_BYCOMMAND), "&Erweiterte Baudraten");
    EXPECT_EQ(menuText(GetSubMenu(menu, 2), IDM_INFO, MF_BYCOMMAND), "&Info...");
    // With MF_BYCOMMAND the search also goes into the submenus, so the menu bar's handle is
    // enough. The mask leaves only the check mark of the returned state bits.
    EXPECT_EQ(GetMenuState(menu, IDM_EXTENDED_BAUDRATES, MF_BYCOMMAND) & MF_CHECKED, 0u);

    EXPECT_EQ(comboCount(control(IDC_BAUD_COMBO)), 6);
    // Index 5 is the last of the six entries. A stored rate outside the list leaves -1 instead, as
    // the next test shows.
    EXPECT_EQ(comboSelection(control(IDC_BAUD_COMBO)), 5);
    EXPECT_EQ(columnTitle(ui.searchList, 0), "Sekundär");
    EXPECT_EQ(columnTitle(ui.searchList, 1), "Primär");
    EXPECT_EQ(columnTitle(ui.parameterList, 0), "Parameter");
    EXPECT_EQ(columnTitle(ui.parameterList, 1), "Wert");
    EXPECT_NE(ui.boldListFont, nullptr);
    EXPECT_NE(ui.normalListFont, nullptr);

    // The main window was found visible above, so a panel reported as not visible is hidden itself
    // and not merely covered by a hidden parent.
    for (HWND panel : {ui.baudRatePanel, ui.primaryAddressPanel, ui.temperatureOffsetPanel, ui.sensorTypePanel}) {
        ASSERT_TRUE(IsWindow(panel));
        EXPECT_EQ(GetParent(panel), ui.window);
        EXPECT_FALSE(IsWindowVisible(panel));
    }
    EXPECT_EQ(comboCount(GetDlgItem(ui.baudRatePanel, IDC_PANEL_COMBO)), 6);
    // -1 means that no entry is selected: a panel's list is filled at start-up, but no rate is
    // chosen in it yet.
    EXPECT_EQ(comboSelection(GetDlgItem(ui.baudRatePanel, IDC_PANEL_COMBO)), -1);
    EXPECT_EQ(comboCount(GetDlgItem(ui.sensorTypePanel, IDC_PANEL_COMBO)), 12);

    EXPECT_FALSE(IsWindowVisible(ui.progressBar));
    EXPECT_NE(GetWindowLongPtrA(ui.progressBar, GWL_STYLE) & PBS_MARQUEE, 0);

    // Exactly one opening: start-up must not open the port a second time, for instance while it
    // fills the baud list.
    ASSERT_EQ(driver.opened.size(), 1u);
    EXPECT_EQ(bus->lineBaudRate(), 9600);
    // -1 stands for a key that is not stored. Default settings are used without being written.
    EXPECT_EQ(storedInt("port"), -1) << "start-up must not create the file";

    // Paints what is outstanding and lets the queued messages run, so the picture shows the
    // finished window. No expectation depends on the picture.
    UpdateWindow(ui.window);
    pumpFor(300);
    saveWindowPicture(ui.window, directoryOfProgram() + "artifacts\\main_window.bmp");
}

TEST_F(MainWindowTest, StoredHighRateStartsWithoutSelectionAndExtendedRatesToggle) {
    // The file must be there before start(), which reads it. 38400 is not among the six entries
    // shown at first, yet the port has to open at it; only the selection stays empty.
    writeIni("[COM]\r\nport=1\r\nbaudrate=38400\r\n");
    start();
    HWND combo = control(IDC_BAUD_COMBO);
    HMENU menu = GetMenu(mainWindow().window);
    EXPECT_EQ(controlText(IDC_PORT_STATUS), "COM 1: 38400 8 EVEN 1");
    EXPECT_EQ(bus->lineBaudRate(), 38400);
    EXPECT_EQ(comboCount(combo), 6);
    EXPECT_EQ(comboSelection(combo), -1);

    // SendMessageA returns after the handler has run, so the result can be checked at once. The
    // list grows from 6 to 8 entries.
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_EXTENDED_BAUDRATES, 0), 0);
    EXPECT_EQ(comboCount(combo), 8);
    EXPECT_EQ(comboSelection(combo), -1);
    EXPECT_NE(GetMenuState(menu, IDM_EXTENDED_BAUDRATES, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(driver.opened.size(), 1u) << "the option does not touch the port";

    // The same command switches back: 8 entries become 6 again, and the line keeps the 38400 it
    // was opened with.
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_EXTENDED_BAUDRATES, 0), 0);
    EXPECT_EQ(comboCount(combo), 6);
    EXPECT_EQ(GetMenuState(menu, IDM_EXTENDED_BAUDRATES, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(bus->lineBaudRate(), 38400);
}

// Behind the ownerless failure box of the start-up's port opening, the main
// window shows but takes no input: the lists have no columns yet and the
// baud list is empty. It takes input once start-up is done.
TEST_F(MainWindowTest, MainWindowTakesNoInputUntilStartUpIsDone) {
    writeIni("[COM]\r\nport=2\r\n");
    // Both start values are the opposite of what is expected, so the test also fails if the
    // callback never runs.
    bool shownBehindTheBox = false;
    bool enabledBehindTheBox = true;
    // The callback runs inside start(), at the failed opening of port 2, the moment at which the
    // half-built window has to be observed.
    driver.onFailedOpen = [&] {
        shownBehindTheBox = IsWindowVisible(mainWindow().window) != FALSE;
        enabledBehindTheBox = enabled(mainWindow().window);
    };
    start();
    EXPECT_TRUE(shownBehindTheBox);
    EXPECT_FALSE(enabledBehindTheBox);
    EXPECT_TRUE(enabled(mainWindow().window));
    EXPECT_EQ(comboCount(control(IDC_BAUD_COMBO)), 6);
}

// The search mask edit shows a whole mask of 23 characters; it keeps its
// place in the layout.
TEST_F(MainWindowTest, SearchMaskEditShowsTheWholeMask) {
    start();
    HWND edit = control(IDC_SEARCH_MASK);
    // Position in dialog units. MapDialogRect turns it into pixels by the dialog's font, so the
    // comparison does not depend on the font size. Only left and top are used.
    RECT place = {264, 144, 0, 0};
    MapDialogRect(mainWindow().window, &place);
    RECT frame;
    GetWindowRect(edit, &frame);
    // GetWindowRect gives screen coordinates, while the expected place is relative to the client
    // area. The RECT is converted as two points.
    MapWindowPoints(nullptr, mainWindow().window, reinterpret_cast<POINT*>(&frame), 2);
    EXPECT_EQ(frame.left, place.left);
    EXPECT_EQ(frame.top, place.top);

    RECT format = {};
    // The formatting rectangle is the area in which the edit draws its text; it leaves out borders
    // and margins, so it is the width that counts here.
    SendMessageA(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    HDC dc = GetDC(edit);
    // The device context does not come with the edit's font. Without selecting it, the widths
    // would be measured in another font.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(edit, WM_GETFONT, 0, 0)));
    // Eight pairs of digits and seven spaces make 8 * 2 + 7 = 23 characters. Digits and letters
    // can differ in width, so several masks of that length are measured.
    for (const char* mask : {"9F FF FF FF FF FF FF FF", "FF FF FF FF FF FF FF FF", "00 00 00 00 FF FF FF FF"}) {
        SIZE size = {};
        GetTextExtentPoint32A(dc, mask, lstrlenA(mask), &size);
        EXPECT_LE(size.cx, format.right - format.left) << mask;
    }
    SelectObject(dc, old);
    ReleaseDC(edit, dc);
}

// "Schnelle Buszeiten (EN 13757-2)": off without a file, checked and stored
// by the menu, handed to the next command, and checked again at the next
// start.
TEST_F(MainWindowTest, FastBusTimingOptionIsStoredAndGoesIntoTheCommand) {
    start();
    HMENU menu = GetMenu(mainWindow().window);
    EXPECT_EQ(menuText(GetSubMenu(menu, 1), IDM_FAST_TIMING, MF_BYCOMMAND), "&Schnelle Buszeiten (EN 13757-2)");
    EXPECT_EQ(GetMenuState(menu, IDM_FAST_TIMING, MF_BYCOMMAND) & MF_CHECKED, 0u);
    // The command is looked at only after the worker has ended, so the next one can be started
    // without meeting a running command.
    startConnectionTest();
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));
    EXPECT_EQ(currentCommand()->timing, TimingProfile::Classic);

    // The option is written to the file by the menu command itself, not at the end of the program,
    // and applies from the next command on.
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_FAST_TIMING, 0), 0);
    EXPECT_NE(GetMenuState(menu, IDM_FAST_TIMING, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(storedInt("fasttiming"), 1);
    EXPECT_EQ(driver.opened.size(), 1u) << "the option does not touch the port";
    startConnectionTest();
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));
    EXPECT_EQ(currentCommand()->timing, TimingProfile::Fast);

    // Prepares a second start in the same process: the window is closed, its remaining messages
    // are handled and the class is unregistered. If the class stayed, the next registration would
    // fail and show a message box.
    SendMessageA(mainWindow().window, WM_CLOSE, 0, 0);
    pumpFor(20);
    UnregisterClassA("TESTBOX", GetModuleHandleA(nullptr));
    resetPortSettings();
    start();
    // The first menu was destroyed together with its window, so its handle must be fetched anew.
    menu = GetMenu(mainWindow().window);
    EXPECT_NE(GetMenuState(menu, IDM_FAST_TIMING, MF_BYCOMMAND) & MF_CHECKED, 0u);
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_FAST_TIMING, 0), 0);
    EXPECT_EQ(GetMenuState(menu, IDM_FAST_TIMING, MF_BYCOMMAND) & MF_CHECKED, 0u);
    // Switching off stores a 0; the key is not removed, which would read as -1.
    EXPECT_EQ(storedInt("fasttiming"), 0);
}

TEST_F(MainWindowTest, KeyboardGoesToThePanelsButNotToTheMainWindow) {
    start();
    const MainWindow& ui = mainWindow();
    // The two messages are built by hand and differ only in their target window: an edit inside a
    // panel and a button directly on the main window. So the target alone decides the answer.
    MSG inPanel = {GetDlgItem(ui.primaryAddressPanel, IDC_PANEL_EDIT), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    MSG inMainWindow = {control(IDC_CONNECTION_TEST), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    EXPECT_TRUE(routeDialogKeyboard(inPanel));
    EXPECT_FALSE(routeDialogKeyboard(inMainWindow));
}

TEST_F(MainWindowTest, ExitClosesThePortDeletesTheFontsAndEndsTheLoop) {
    // "Beenden" and the title bar's close button (command 1 is the dialog
    // manager's Enter and closes nothing, see the panel tests).
    for (bool fromMenu : {true, false}) {
        SCOPED_TRACE(fromMenu ? "Beenden" : "close button");
        start();
        // The handle is copied before closing, so that IsWindow can still be asked about this very
        // window afterwards.
        HWND window = mainWindow().window;
        if (fromMenu)
            SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDM_EXIT, 0), 0);
        else
            SendMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_FALSE(IsWindow(window));
        // Each pass opens the port anew, so the last entry belongs to the current start.
        EXPECT_TRUE(driver.opened.back()->isClosed());
        EXPECT_EQ(mainWindow().boldListFont, nullptr);
        EXPECT_EQ(mainWindow().normalListFont, nullptr);
        MSG quit;
        // PM_REMOVE takes the quit message out of the queue; left there, it would meet the message
        // handling of the second pass.
        ASSERT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(quit.wParam, 0u);
        // The class outlives its window within the process and has to go before the second pass
        // registers it again.
        UnregisterClassA("TESTBOX", GetModuleHandleA(nullptr));
        resetPortSettings();
    }
}

TEST_F(MainWindowTest, ClassThatCannotBeRegisteredShowsFehlerAndStartUpGoesOn) {
    // A class of that name exists already, so the registration fails.
    WNDCLASSA taken = {};
    taken.lpfnWndProc = DefWindowProcA;
    // Start-up goes on with this class, so it must be usable for a dialog: the dialog manager
    // needs these extra bytes in each window.
    taken.cbWndExtra = DLGWINDOWEXTRA;
    taken.hInstance = GetModuleHandleA(nullptr);
    taken.lpszClassName = "TESTBOX";
    ASSERT_NE(RegisterClassA(&taken), 0);

    // Shared by both threads while they run, hence atomic. The plain string is read only after
    // join(), when the confirmer can no longer write it.
    std::atomic<bool> confirmed{false};
    std::string shown;
    const DWORD testThread = GetCurrentThreadId();
    // The message box holds the test's thread inside startMainWindow until it is answered, so a
    // second thread has to find and confirm it.
    std::thread confirmer([&] {
        // The box of the test's own thread with an empty title and a text.
        for (int i = 0; i < 2000 && !confirmed; ++i) {
            HWND box = nullptr;
            // Each search continues behind the box found last, so boxes that do not fit are passed
            // over and the walk ends at nullptr.
            while ((box = FindWindowExA(nullptr, box, "#32770", "")) != nullptr) {
                // Read the text once the box is up: while it is being built
                // the text control may not hold it yet.
                if (GetWindowThreadProcessId(box, nullptr) != testThread || !IsWindowVisible(box)) continue;
                const std::string text = windowText(GetDlgItem(box, messageBoxTextId));
                if (text.empty()) continue;
                shown = text;
                // Posted, not sent: the box's own message loop handles the click, and this thread
                // does not wait for it.
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                confirmed = true;
                break;
            }
            Sleep(5);
        }
    });
    const bool started = startMainWindow(GetModuleHandleA(nullptr), &driver);
    confirmer.join();
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(shown, "Fehler");
    EXPECT_TRUE(started);
    EXPECT_EQ(controlText(IDC_PORT_STATUS), "COM 1: 9600 8 EVEN 1") << "start-up went on";
}

}  // namespace
