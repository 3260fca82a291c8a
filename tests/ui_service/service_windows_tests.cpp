// The service work inside the real program: the main window with the real
// worker and engine against the simulated bus in virtual time. The modal
// dialogs and boxes are driven from a second thread, as a user would answer
// them, while the user-interface thread runs their loops.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/command_launch.h"
#include "app/service/assign_dialog.h"
#include "app/service/device_service.h"
#include "app/service/line_check_runner.h"
#include "app/service/line_check_window.h"
#include "app/service/service_job.h"
#include "app/startup.h"
#include "export/utf8_text.h"
#include "mbus/core/fixed_text.h"
#include "resources/resource.h"
#include "resources/service_ids.h"
#include "settings/port_settings.h"
#include "sim/simulated_bus.h"
#include "tests/support/sim_address.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/ui_helpers.h"
#include "tests/ui_service/window_picture.h"

namespace {

// COM 1 is the simulated bus at the rate the program opens it with.
class BusDriver : public PortDriver {
public:
    // The driver shares ownership of the bus with the fixture, so ports it opens and the test body
    // work on the same simulated devices.
    explicit BusDriver(std::shared_ptr<SimulatedBus> bus) : bus_(std::move(bus)) {}
    bool probe(int portNumber) override { return portNumber == 1; }
    // A port other than 1 gets a default result, which carries no attached port. For port 1 the
    // requested rate is put on the line before the port is attached, so the baud-rate test can
    // read back through lineBaudRate() what the program asked for.
    PortOpenResult open(int portNumber, std::int32_t baudRate) override {
        if (portNumber != 1) return {};
        bus_->setLineBaudRate(baudRate);
        return {SerialPort::attach(bus_), PortOpenError::none};
    }
    // The line stays: a closed port is only let go, so the port can be
    // opened again at another rate.
    void close(SerialPort& port) override { port = SerialPort{}; }

private:
    std::shared_ptr<SimulatedBus> bus_;
};

// Waits on the driver thread for a visible top-level dialog with this caption.
HWND waitForDialog(const char* caption, int timeoutMs = 10000) {
    // The steady clock keeps the limit right even if the system time is changed during a test run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // "#32770" is the Windows class of dialogs, and message boxes have it too, so this also
        // finds the boxes for answerBox().
        HWND window = FindWindowA("#32770", caption);
        // A dialog can exist before it is shown. Waiting for visibility keeps the driver from
        // acting on one that is still being built.
        if (window && IsWindowVisible(window)) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Null means the time ran out. The driver lambdas test for it and return, and the expectations
    // after drive() then fail on the values that were never filled.
    return nullptr;
}

// Nothing tells the caller whether the condition came true or the time ran out, so callers look at
// the state again afterwards. The condition is tested before the clock, so it runs at least once,
// and one that already holds costs no sleep.
void waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A message box gives its text the control id -1, which is 0xFFFF in 16 bits.
constexpr int messageBoxTextId = 0xFFFF;

// The text of the next "Quorvel Message" box, answered with `button`.
std::string answerBox(int button = IDOK) {
    HWND box = waitForDialog("Quorvel Message");
    // A readable text instead of an empty one, so a comparison in the test shows that the box
    // never came.
    if (!box) return "(no box)";
    // The box fills its text while it is built.
    std::string text;
    // The condition also stores the text it tests. After a timeout the text is left empty and the
    // box is still answered, so the modal loop on the other thread can end.
    waitUntil([&] { return !(text = windowText(GetDlgItem(box, messageBoxTextId))).empty(); });
    // The text has to be read before this line, because the answer destroys the box and its
    // controls.
    SendMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    return text;
}

// True when every line of the static's text fits its width in its font, so
// the control breaks no line of its own (which it would do at a hyphen).
bool linesFitUnwrapped(HWND label) {
    const std::string text = windowText(label);
    RECT client{};
    GetClientRect(label, &client);
    HDC dc = GetDC(label);
    // A new device context holds the system font. Without selecting the control's own font the
    // widths would belong to other letters than those shown.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(label, WM_GETFONT, 0, 0)));
    bool fits = true;
    // The comparison is <= so that the piece after the last newline is measured too, and an empty
    // text takes one pass. For "ab\ncd" (size 5) start goes 0, 3, 6: the pieces are 0 to 2 and 3
    // to 5, and 6 ends the loop.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        SIZE size{};
        GetTextExtentPoint32A(dc, text.c_str() + start, static_cast<int>(end - start), &size);
        // One line that is too wide keeps the result false, whatever the later lines measure.
        fits = fits && size.cx <= client.right - client.left;
        start = end + 1;
    }
    // The control's font must be out of the context before the context is released; the font still
    // belongs to the control.
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    return fits;
}

// Sends the command a button press would send and returns once the dialog has handled it, so a
// refusal text can be read right after. A handler that opens a modal window of its own would hold
// the caller until that window closes; such commands are posted instead.
void click(HWND dialog, int id) { SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

// A fixture object is made anew for each test, with its own bus, driver and directory. The engine,
// the main window state and the port settings are reached through global functions and outlive it,
// so TearDown has to undo what SetUp and the test changed there.
class ServiceWindows : public ::testing::Test {
protected:
    void SetUp() override {
        GetCurrentDirectoryA(MAX_PATH, previousDirectory_);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // With 0 as its number the call creates an empty file to reserve a unique name. The file
        // is deleted next so that a directory can take that name.
        GetTempFileNameA(temp, "qvs", 0, directory_);
        DeleteFileA(directory_);
        CreateDirectoryA(directory_, nullptr);
        SetCurrentDirectoryA(directory_);  // no Quorvel.ini: COM 1 at 9600 Bd
        for (SimDevice& d : defaultBusDevices()) bus->addDevice(std::move(d));
        // The engine's pauses go to the bus and advance its virtual time instead of holding up the
        // test. The function captures this fixture, so it must be taken out of the engine before
        // the fixture is destroyed.
        appEngine().setSleep([this](int ms) { bus->sleep(ms); });
        // The program gets the address of a fixture member, so the window has to be closed while
        // the fixture still lives.
        ASSERT_TRUE(startMainWindow(GetModuleHandleA(nullptr), &driver));
        pumpPending();
    }

    void TearDown() override {
        // A drive() that failed before its join leaves the thread joinable, and destroying a
        // joinable std::thread ends the whole process.
        if (helper.joinable()) helper.join();
        if (mainWindow().window && IsWindow(mainWindow().window)) {
            // The window is closed only after waiting for running work. This is an expectation and
            // not an assertion, so the clean-up below still runs when the wait fails.
            EXPECT_TRUE(idle());
            SendMessageA(mainWindow().window, WM_CLOSE, 0, 0);
        }
        pumpPending();
        // Window classes last as long as the process, so without this a later test in the same
        // process would still find the class registered.
        UnregisterClassA("TESTBOX", GetModuleHandleA(nullptr));
        resetPortSettings();
        appEngine().setSleep({});
        // Windows does not remove a directory that is a process's current one, so the old
        // directory is restored before the temporary one is deleted.
        SetCurrentDirectoryA(previousDirectory_);
        // The 16 extra bytes hold "\Quorvel.ini", which is 12 characters; the terminator is
        // already counted in MAX_PATH.
        char ini[MAX_PATH + 16];
        formatText(ini, "%s\\Quorvel.ini", directory_);
        // RemoveDirectoryA takes empty directories only, so settings the program may have written
        // go first. If there is no such file the call fails without effect.
        DeleteFileA(ini);
        RemoveDirectoryA(directory_);
    }

    // Waits for the worker, the service job and the running command together, since any one of
    // them can still be busy when the others are done. It pumps messages while waiting, so it
    // belongs on the user-interface thread. False means the limit passed with work still going on.
    static bool idle() {
        return pumpUntil([] { return !workerActive() && !serviceJobRunning() && !mainWindow().commandRunning; }, 20000);
    }

    void search() {
        SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0);
        // A failed assertion here leaves search() but not the test that called it. The tests
        // therefore assert the row count themselves before they index rows.
        ASSERT_TRUE(idle());
    }

    // Looks the device up by the secondary address in column 0, so a test does not depend on the
    // order of the list. The result is -1 when no row matches, and callers assert on it before
    // using the row.
    int rowOf(const SimDevice& device) {
        const std::string secondary = secondaryAddressOf(device);
        for (int r = 0; r < rowCount(mainWindow().searchList); ++r)
            if (cellText(mainWindow().searchList, r, 0) == secondary) return r;
        return -1;
    }

    // Runs `ui` on this thread (it opens a modal window) while `driver`
    // answers on a second thread; returns when both are done.
    void drive(const std::function<void()>& ui, const std::function<void()>& driverWork) {
        std::atomic<bool> done{false};
        // The thread is a member and must have been joined before the next drive(), because
        // assigning to a joinable std::thread ends the process.
        helper = std::thread([&] {
            driverWork();
            done = true;
        });
        // A modal window keeps this call from returning until the driver thread closes it, so the
        // thread has to be started first.
        ui();
        // After the window has closed the driver may still be sending messages to windows of this
        // thread. Joining at once could block both threads on each other, so messages are pumped
        // until the driver reports that it is done.
        ASSERT_TRUE(pumpUntil([&] { return done.load(); }, 30000));
        helper.join();
    }

    // Declared before the driver, because members are initialised in the order of declaration and
    // the driver copies this pointer.
    std::shared_ptr<SimulatedBus> bus = std::make_shared<SimulatedBus>();
    BusDriver driver{bus};
    // A member and not a local of drive(), so TearDown can still join it after a failed drive().
    std::thread helper;

private:
    char previousDirectory_[MAX_PATH] = {};
    char directory_[MAX_PATH] = {};
};

TEST_F(ServiceWindows, PrimaryScanFillsTheSameListWithoutASelection) {
    HWND kind = GetDlgItem(mainWindow().window, IDC_SEARCH_KIND);
    ASSERT_TRUE(kind);
    char entry[64] = {};
    // The order of the entries is checked first because the test then picks the primary scan by
    // its index, 1.
    SendMessageA(kind, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(entry));
    EXPECT_STREQ(entry, "Sekundär");
    SendMessageA(kind, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(entry));
    EXPECT_STREQ(entry, "Primär 0–250");

    SendMessageA(kind, CB_SETCURSEL, 1, 0);
    // CB_SETCURSEL sends no notification, so the main window would not learn of the new choice
    // without this message.
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_KIND, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(kind));
    // The counts below are meant to cover the scan alone, without traffic from the start-up.
    bus->clearLog();
    search();
    // The four devices at 9600 Bd, in address order, found by SND_NKE to
    // every address and never by a selection.
    HWND list = mainWindow().searchList;
    ASSERT_EQ(rowCount(list), 4);
    const int expectedAddresses[] = {1, 2, 10, 11};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(cellText(list, r, 1), std::to_string(expectedAddresses[r])) << r;
        // Column 0 shows the secondary address here as well, though no device was selected by it.
        EXPECT_EQ(cellText(list, r, 0), secondaryAddressOf(bus->device(r))) << r;
    }
    EXPECT_EQ(bus->selectionCount(), 0);
    // One frame for each address from 0 to 250 makes 251. A repeat to a silent address, or a scan
    // ending one address early, would change the number.
    EXPECT_EQ(bus->countMasterFrames([](const SimFrame& f) { return isSndNke(f); }), 251);
    EXPECT_EQ(windowText(GetDlgItem(mainWindow().window, IDC_SEARCH_STATUS)), "Suche beendet: 4 Geräte");
    // In a primary scan the mask field shows the address being tried, and it is left at the last
    // one.
    EXPECT_EQ(windowText(GetDlgItem(mainWindow().window, IDC_SEARCH_MASK)), "Adresse 250");
    savePicture(mainWindow().window, "primary-scan");
}

TEST_F(ServiceWindows, ContextMenuOffersTheFourItemsOnARowOnly) {
    search();
    ASSERT_EQ(rowCount(mainWindow().searchList), 4);
    std::vector<std::string> items;
    drive(
        [] {
            // The notification is built by hand, so the menu is opened without a mouse message to
            // the list.
            NMITEMACTIVATE click{};
            click.iItem = 2;
            click.ptAction = {60, 40};  // over the third row
            showSearchContextMenu(click);
        },
        [&] {
            HWND popup = nullptr;
            // "#32768" is the Windows class of popup menus. The menu has no caption to search for,
            // so the class alone has to do.
            waitUntil([&] { return (popup = FindWindowA("#32768", nullptr)) && IsWindowVisible(popup); });
            if (!popup) return;
            // The popup window itself hands out its menu handle, so the test reads the menu really
            // on the screen and needs no access to the code that built it.
            HMENU menu = reinterpret_cast<HMENU>(SendMessageA(popup, MN_GETHMENU, 0, 0));
            for (int i = 0; i < GetMenuItemCount(menu); ++i) {
                // Cleared for each entry, so a separator, which has no text, is recorded as an
                // empty string.
                char text[80] = {};
                GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
                items.push_back(text);
            }
            // The menu is a window of its own over the main window: the
            // picture of the screen there shows both.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            savePicture(mainWindow().window, "search-context-menu");
            // The closing messages are posted, so the driver does not wait for the menu's own
            // message loop. Escape goes to the popup and WM_CANCELMODE to the main window; the
            // second ends menu mode even if the first has no effect.
            PostMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 0);
            PostMessageA(mainWindow().window, WM_CANCELMODE, 0, 0);
        });
    // The two empty strings are the separators, so their places are checked along with the order
    // of the commands.
    EXPECT_EQ(items, (std::vector<std::string>{"&Auslesen", "&Primäradresse ändern…", "&Baudrate ändern…", "",
                                               "Sekundäradresse &kopieren", "", "Schlüssel &eingeben…",
                                               "Schlüssel en&tfernen"}));

    // "Sekundäradresse kopieren" puts the row's address on the clipboard.
    runSearchContextCommand(IDM_DEVICE_COPY, 2);
    ASSERT_TRUE(OpenClipboard(mainWindow().window));
    // The memory stays the clipboard's property: it is locked, copied into a string and unlocked,
    // but not freed, and all this happens before the clipboard is closed.
    HANDLE data = GetClipboardData(CF_TEXT);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(data))), secondaryAddressOf(bus->device(2)));
    GlobalUnlock(data);
    CloseClipboard();

    // "Auslesen" selects the device and reads it, also the row that has the
    // focus already.
    for (int pass = 0; pass < 2; ++pass) {
        // Clearing in both passes means the second pass has to produce a data request of its own.
        // A row that did nothing because it already had the focus would leave the count at 0.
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
    // The hex digits of the number are the digits shown in the list: 0x55000001 appears as
    // 55000001.
    SimDevice mute = plainMeter(0x55000001, 30);
    mute.faults.noData = true;
    // The device has to be on the bus before the search; the later lines rely on it being the
    // fifth row, index 4.
    bus->addDevice(std::move(mute));
    search();
    HWND list = mainWindow().searchList;
    ASSERT_EQ(rowCount(list), 5);
    EXPECT_EQ(cellText(list, 4, 0), "55000001 (keine Daten)");
    EXPECT_EQ(cellText(list, 4, 1), "");
    // The list has five rows but the status counts four devices, because a device without data is
    // not counted as found.
    EXPECT_EQ(windowText(GetDlgItem(mainWindow().window, IDC_SEARCH_STATUS)), "Suche beendet: 4 Geräte");
    const std::string before = mainWindow().selectedSecondaryAddress;
    bus->clearLog();
    LVITEMA item{};
    // Setting focus and selection through the list's state makes it report the change to its
    // parent, as a click or an arrow key would.
    item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    item.state = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, 4, reinterpret_cast<LPARAM>(&item));
    // Messages already queued are handled first, so a reading that the selection started through a
    // posted message would show in the checks below.
    pumpPending();
    EXPECT_FALSE(workerActive());
    EXPECT_EQ(bus->reqUd2Count(), 0);
    // The address chosen before stays in force, so a later command does not go to the device
    // without data.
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
    // The left field is an input here: it tells the list which rectangle of the row is wanted and
    // is then overwritten by the result.
    row.left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    // A point 20 pixels into the second row, halfway down. The rectangle is in the list's client
    // coordinates, which are what mouse button messages carry.
    const LPARAM at = MAKELPARAM(row.left + 20, (row.top + row.bottom) / 2);
    bus->clearLog();
    std::vector<bool> grayed;
    // Set on the driver thread and read by the user-interface thread, hence atomic.
    std::atomic<bool> menuSeen{false};
    drive(
        [&] {
            // Both messages are queued before either is handled, so the button-up is already
            // waiting when the list deals with the button-down.
            PostMessageA(list, WM_RBUTTONDOWN, MK_RBUTTON, at);
            PostMessageA(list, WM_RBUTTONUP, 0, at);
            // The menu runs inside one of the messages pumped here. The limit ends the wait if no
            // menu appears and the driver returns without setting the flag.
            pumpUntil([&] { return menuSeen.load(); }, 10000);
        },
        [&] {
            HWND popup = nullptr;
            waitUntil([&] { return (popup = FindWindowA("#32768", nullptr)) && IsWindowVisible(popup); });
            if (!popup) return;
            HMENU menu = reinterpret_cast<HMENU>(SendMessageA(popup, MN_GETHMENU, 0, 0));
            // The first three entries are the ones that need the bus, and they would be grey while
            // a reading is running.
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

TEST_F(ServiceWindows, PrimaryAddressOfAnyDeviceIsCheckedSetAndVerified) {
    search();
    // The row is looked up before the change and used again afterwards to check the same line of
    // the list.
    const int row = rowOf(bus->device(2));  // the heat meter at 10
    ASSERT_GE(row, 0);
    std::vector<std::string> refusals;
    std::string result;
    bool everyLineFits = true;
    drive([&] { runSearchContextCommand(IDM_DEVICE_PRIMARY, row); },
          [&] {
              HWND dialog = waitForDialog("Primäradresse ändern");
              if (!dialog) return;
              HWND entry = GetDlgItem(dialog, IDC_SERVICE_NEW_ADDRESS);
              // One entry for each refusal: nothing typed, just above the range, the device's own
              // address 10, and 11, which another device has. The dialog stays open after each, so
              // the next can be typed at once.
              for (const char* typed : {"", "251", "10", "11"}) {
                  SetWindowTextA(entry, typed);
                  click(dialog, IDOK);
                  refusals.push_back(windowText(GetDlgItem(dialog, IDC_SERVICE_MESSAGE)));
                  // Measured while each message is showing, because the next entry replaces the
                  // text.
                  everyLineFits = everyLineFits && linesFitUnwrapped(GetDlgItem(dialog, IDC_SERVICE_MESSAGE));
              }
              // 30 is in range and unused on this bus, so this is the entry that closes the dialog
              // and starts the work.
              SetWindowTextA(entry, "30");
              savePicture(dialog, "primary-address-dialog");
              click(dialog, IDOK);
              result = answerBox();
          });
    EXPECT_EQ(refusals, (std::vector<std::string>{
                            "Bitte eine Primäradresse von 0 bis 250 eingeben.",
                            "Bitte eine Primäradresse von 0 bis 250 eingeben.",
                            "Das Gerät hat diese Primäradresse schon.",
                            "Die Primäradresse 11 hat schon das Gerät\n" + secondaryAddressOf(bus->device(3)) + ".",
                        }));
    EXPECT_TRUE(everyLineFits) << "a message wraps, maybe inside a secondary address";
    EXPECT_EQ(result, "Das Gerät " + secondaryAddressOf(bus->device(2)) +
                          " hat jetzt die Primäradresse 30 und antwortet dort.");
    // Asks the simulated device itself, so the message box is not the only evidence that the
    // address was set.
    EXPECT_EQ(bus->device(2).primaryAddress, 30);
    // The row shows the new address without another search.
    EXPECT_EQ(cellText(mainWindow().searchList, row, 1), "30");
}

TEST_F(ServiceWindows, PrimaryAddressFailureIsShownAndTheListKept) {
    search();
    const int row = rowOf(bus->device(3));
    ASSERT_GE(row, 0);
    // Set only after the search. A device silent from the start would not be in the list, and the
    // test would have no row to use.
    bus->device(3).faults.silent = true;  // hears everything, answers nothing
    std::string result;
    drive([&] { runSearchContextCommand(IDM_DEVICE_PRIMARY, row); },
          [&] {
              HWND dialog = waitForDialog("Primäradresse ändern");
              if (!dialog) return;
              // 40 is free, so the dialog accepts it and the failure has to come from the bus.
              SetWindowTextA(GetDlgItem(dialog, IDC_SERVICE_NEW_ADDRESS), "40");
              click(dialog, IDOK);
              result = answerBox();
          });
    EXPECT_EQ(result, "Die Primäradresse konnte nicht gesetzt werden: keine Quittung auf Auswahl oder neue Adresse.");
    EXPECT_EQ(cellText(mainWindow().searchList, row, 1), "11");
}

TEST_F(ServiceWindows, BaudRateChangeChecksTheDeviceAtTheNewRateAndOffersThePort) {
    struct Case {
        const char* name;
        int answer;             // to the question
        std::int32_t portRate;  // the port's rate afterwards
    };
    // In both cases the device moves to 2400 Bd; only the answer about the port differs. "No"
    // leaves the port at 9600, and "Yes" takes it to 2400.
    const Case cases[] = {{"kept at the old rate", IDNO, 9600}, {"switched", IDYES, 2400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        search();
        const int row = rowOf(bus->device(3));
        ASSERT_GE(row, 0);
        std::string question;
        int presetRate = -1;  // the list's selection as the dialog opens
        std::vector<std::string> protocol;
        std::mutex protocolMutex;
        // The engine may call the sink from the worker thread, hence the lock. The sink refers to
        // locals of this pass and must be removed before they go out of scope.
        appEngine().setDebugSink([&](const char* line) {
            std::lock_guard<std::mutex> lock(protocolMutex);
            protocol.push_back(line);
        });
        drive([&] { runSearchContextCommand(IDM_DEVICE_BAUDRATE, row); },
              [&] {
                  HWND dialog = waitForDialog("Baudrate ändern");
                  if (!dialog) return;
                  HWND combo = GetDlgItem(dialog, IDC_SERVICE_RATE_COMBO);
                  // Read before the next line changes the selection, as this is the rate the
                  // dialog offered by itself.
                  presetRate = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
                  SendMessageA(combo, CB_SETCURSEL, 3, 0);  // 2400
                  savePicture(dialog, "baud-rate-dialog");
                  click(dialog, IDOK);
                  question = answerBox(c.answer);
              });
        EXPECT_EQ(presetRate, 5) << "the list opens on the port's 9600 Bd";
        EXPECT_EQ(question, "Das Gerät " + secondaryAddressOf(bus->device(3)) +
                                " antwortet mit 2400 Bd.\nDen Port auf 2400 Bd umstellen?");
        appEngine().setDebugSink({});
        // The recorded protocol is printed only after a failure, to show what was said on the bus.
        if (HasFailure())
            for (const std::string& line : protocol) std::printf("%s\n", line.c_str());
        ASSERT_TRUE(idle());
        // True for either answer: the question concerns the port, and by then the device has
        // already changed.
        EXPECT_EQ(bus->device(3).baudRate, 2400);
        EXPECT_EQ(portSettings().baudRate, c.portRate);
        EXPECT_EQ(bus->lineBaudRate(), c.portRate);
        // The device is put back directly, without bus traffic, because after "No" the port and
        // the device are at different rates and could not talk to each other.
        bus->device(3).baudRate = 9600;  // for the next case
        // After the second case the port is at 2400 Bd and is returned to 9600 (index 5). The
        // selection message notifies nobody, so the choice is applied by a direct call.
        if (c.portRate != 9600) {
            SendMessageA(GetDlgItem(mainWindow().window, IDC_BAUD_COMBO), CB_SETCURSEL, 5, 0);
            applyBaudRateChoice();
        }
    }
}

TEST_F(ServiceWindows, AssignDialogNamesConflictsFirstThenSetsAndVerifiesEachDevice) {
    search();
    HWND list = mainWindow().searchList;
    ASSERT_EQ(rowCount(list), 4);
    std::vector<std::string> proposed;
    std::string conflict;
    std::string refused;
    std::string planned;
    std::string newLabel;
    std::string finished;
    std::vector<std::string> results;
    // Starts at -1 so that a dialog that never opened cannot pass for "no settings sent", which is
    // 0.
    int settingsBeforeRun = -1;
    // The command opens a modal dialog, so the call returns only when the driver closes it.
    drive([] { SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_ASSIGN_ADDRESSES, 0), 0); },
          [&] {
              HWND dialog = waitForDialog("Primäradressen vergeben");
              if (!dialog) return;
              HWND rows = GetDlgItem(dialog, IDC_ASSIGN_LIST);
              // Columns 0 to 2 are the secondary address, the present primary address and the
              // proposed one. Device 0 has 1 and is offered 1; device 3 has 11 and is offered 4.
              for (int r = 0; r < rowCount(rows); ++r)
                  proposed.push_back(cellText(rows, r, 0) + " " + cellText(rows, r, 1) + " " + cellText(rows, r, 2));
              // The water meter to 1, where the T/M-Converter goes: named,
              // and "Vergeben" sends nothing.
              LVITEMA item{};
              item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
              item.state = LVIS_SELECTED | LVIS_FOCUSED;
              SendMessageA(rows, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&item));
              SetWindowTextA(GetDlgItem(dialog, IDC_ASSIGN_NEW), "1");
              // Taking over the entry updates the plan and its messages but does not change any
              // device, so the conflict can be read right away.
              click(dialog, IDC_ASSIGN_TAKE);
              conflict = windowText(GetDlgItem(dialog, IDC_ASSIGN_MESSAGES));
              savePicture(dialog, "assign-dialog-conflict");
              // Cleared just before "Vergeben", so the frame count below covers that press alone.
              bus->clearLog();
              click(dialog, IDC_ASSIGN_RUN);
              refused = windowText(GetDlgItem(dialog, IDC_ASSIGN_MESSAGES));
              settingsBeforeRun = bus->countMasterFrames([](const SimFrame& f) { return frameCi(f) == 0x51; });
              // Back to the proposal from 5, then carried out.
              SetWindowTextA(GetDlgItem(dialog, IDC_ASSIGN_FROM), "5");
              // The new proposal replaces the conflicting entry too: the four devices get 5, 6, 7
              // and 8.
              click(dialog, IDC_ASSIGN_PROPOSE);
              planned = windowText(GetDlgItem(dialog, IDC_ASSIGN_MESSAGES));
              newLabel = windowText(GetDlgItem(dialog, IDC_ASSIGN_NEW_LABEL));
              click(dialog, IDC_ASSIGN_RUN);
              // The run goes on after the click returns, so its end is recognised by the message.
              // rfind with position 0 tests whether the text begins with "Fertig"; the word
              // further in would not count.
              waitUntil([&] { return windowText(GetDlgItem(dialog, IDC_ASSIGN_MESSAGES)).rfind("Fertig", 0) == 0; },
                        20000);
              finished = windowText(GetDlgItem(dialog, IDC_ASSIGN_MESSAGES));
              // Column 1 now holds the address after the change and column 3 the outcome for that
              // device.
              for (int r = 0; r < rowCount(rows); ++r)
                  results.push_back(cellText(rows, r, 1) + " " + cellText(rows, r, 3));
              savePicture(dialog, "assign-dialog-done");
              click(dialog, IDCANCEL);
          });
    const std::string a = secondaryAddressOf(bus->device(0));
    const std::string d = secondaryAddressOf(bus->device(3));
    EXPECT_EQ(proposed, (std::vector<std::string>{a + " 1 1", secondaryAddressOf(bus->device(1)) + " 2 2",
                                                  secondaryAddressOf(bus->device(2)) + " 10 3", d + " 11 4"}));
    EXPECT_EQ(conflict, "Konflikt: " + a + " und " + d + " bekämen beide die Primäradresse 1.\r\n");
    // The refusal is added below the conflict, which stays visible.
    EXPECT_EQ(refused, conflict + "Nichts gesendet: bitte zuerst die Konflikte lösen.");
    EXPECT_EQ(settingsBeforeRun, 0);
    EXPECT_EQ(planned, "Keine Konflikte. \"Vergeben\" stellt 4 Geräte um.");
    EXPECT_EQ(newLabel, "Neue Adresse (leer = unverändert):");
    EXPECT_EQ(finished, "Fertig: 4 Geräte umgestellt und geprüft.");
    EXPECT_EQ(results, (std::vector<std::string>{"5 gesetzt und geprüft", "6 gesetzt und geprüft",
                                                 "7 gesetzt und geprüft", "8 gesetzt und geprüft"}));
    // Checks the devices and the main window's list separately, since either could be left behind.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bus->device(i).primaryAddress, 5 + i) << i;
        EXPECT_EQ(cellText(list, i, 1), std::to_string(5 + i)) << i;
    }
}

}  // namespace

namespace {

TEST_F(ServiceWindows, AnalysisWindowShowsStorageTariffFunctionAndTheHeader) {
    search();
    // The analysis window is opened before the reading, so the telegrams are shown in it as they
    // arrive.
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_DATA_ANALYSIS, 0), 0);
    HWND list = mainWindow().analysisList;
    ASSERT_TRUE(list);
    runSearchContextCommand(IDM_DEVICE_READ, rowOf(bus->device(2)));  // the heat meter
    ASSERT_TRUE(idle());
    ASSERT_GT(rowCount(list), 18);
    // Telegram 1: record 15 the maximum power, 16 the energy of tariff 1,
    // 18 the energy of storage 3; every row carries its telegram's header.
    struct Expected {
        int row;
        const char* storage;
        const char* tariff;
        const char* function;
    };
    // Rows count from 0 and records from 1, so row 14 is record 15. The chosen rows differ in
    // storage, tariff or function, and a column stuck at one value would be noticed.
    const Expected expected[] = {
        {0, "0", "0", "Momentanwert"},  {14, "0", "0", "Maximum"},      {15, "0", "1", "Momentanwert"},
        {17, "3", "0", "Momentanwert"}, {20, "1", "0", "Momentanwert"},
    };
    // Columns 5 to 7 belong to the single record. Columns 8, 9, 10 and 12 come from the telegram's
    // header and must be the same in all these rows.
    for (const Expected& e : expected) {
        EXPECT_EQ(cellText(list, e.row, 0), "1") << e.row;
        EXPECT_EQ(cellText(list, e.row, 1), std::to_string(e.row + 1)) << e.row;
        EXPECT_EQ(cellText(list, e.row, 5), e.storage) << e.row;
        EXPECT_EQ(cellText(list, e.row, 6), e.tariff) << e.row;
        EXPECT_EQ(cellText(list, e.row, 7), e.function) << e.row;
        EXPECT_EQ(cellText(list, e.row, 8), "HMX") << e.row;
        EXPECT_EQ(cellText(list, e.row, 9), "Wärme (Rücklauf)") << e.row;
        EXPECT_EQ(cellText(list, e.row, 10), "20") << e.row;
        EXPECT_EQ(cellText(list, e.row, 12), "00") << e.row;
    }
    // The second telegram has an access number of its own.
    const int last = rowCount(list) - 1;
    EXPECT_EQ(cellText(list, last, 0), "2");
    // Column 11 is the access number. It has to differ between the first and the last row, which
    // would fail if the first telegram's header were reused.
    EXPECT_NE(cellText(list, last, 11), cellText(list, 0, 11));
    // The picture shows the new columns: scrolled to the right.
    SendMessageA(list, LVM_SCROLL, 330, 0);
    // The condition is never true, so this pumps for the full 300 ms and lets the scrolled list
    // repaint before the picture.
    pumpUntil([] { return false; }, 300);
    savePicture(mainWindow().analysisWindow, "analysis-details");
}

}  // namespace

namespace {

// The window with the program's own check installed before start-up, as
// the program installs it.
class LineCheckWindow : public ServiceWindows {
protected:
    void SetUp() override {
        setLineCheckRunner(checkTheLine);
        ServiceWindows::SetUp();
    }
    void TearDown() override {
        // The window is closed before the check is taken away, so it cannot be needed any more.
        // Clearing it matters for later tests that expect a program without a line check.
        ServiceWindows::TearDown();
        setLineCheckRunner({});
    }

    // Opens the window, runs the check and waits for its end; the window's
    // state, report and a picture are taken before it closes. `whileOpen`
    // runs on the driver thread after the check (boxes it raised).
    void runCheck(const char* picture = nullptr, const std::function<void()>& whileOpen = {}) {
        drive([] { SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_LINE_CHECK, 0), 0); },
              [&] {
                  HWND window = waitForDialog("Leitungsprüfung");
                  if (!window) return;
                  // Taken before the run, when there is no report to save yet.
                  saveEnabledBefore = IsWindowEnabled(GetDlgItem(window, IDC_LINE_CHECK_SAVE));
                  click(window, IDC_LINE_CHECK_RUN);
                  // The check runs on after the click, and any state text other than the running
                  // one ends the wait, so a failed or aborted check ends it too.
                  waitUntil([&] { return windowText(GetDlgItem(window, IDC_LINE_CHECK_STATE)) != "Prüfung läuft ..."; },
                            60000);
                  // Boxes are answered before the state and report are read, so the values belong
                  // to the finished check.
                  if (whileOpen) whileOpen();
                  state = windowText(GetDlgItem(window, IDC_LINE_CHECK_STATE));
                  report = windowText(GetDlgItem(window, IDC_LINE_CHECK_REPORT));
                  saveEnabledAfter = IsWindowEnabled(GetDlgItem(window, IDC_LINE_CHECK_SAVE));
                  // Writes the report straight to a path, without the file dialog that the button
                  // opens.
                  saved = writeLineCheckReport(savePath.c_str());
                  if (picture) savePicture(window, picture);
                  // Closing the window lets drive() return. It joins the thread first, so the test
                  // can then read the members without a lock.
                  click(window, IDCANCEL);
              });
    }

    // The report's lines (CRLF-separated, as shown).
    std::vector<std::string> reportLines() const {
        std::vector<std::string> lines;
        std::size_t from = 0;
        // Only text closed by a CRLF counts as a line; a rest without one is left out. For
        // "a\r\nb\r\n" the ends are at 1 and 4 and the next starts at 3 and 6, which gives "a" and
        // "b".
        for (std::size_t end; (end = report.find("\r\n", from)) != std::string::npos; from = end + 2)
            lines.push_back(report.substr(from, end - from));
        return lines;
    }

    // The lines after "Bewertung:".
    std::vector<std::string> verdictLines() const {
        const std::vector<std::string> lines = reportLines();
        std::vector<std::string> verdicts;
        bool inVerdicts = false;
        for (const std::string& line : lines) {
            // The line is added before the heading is tested, so "Bewertung:" itself stays out of
            // the result. Everything after it to the end of the report is taken.
            if (inVerdicts) verdicts.push_back(line);
            inVerdicts = inVerdicts || line == "Bewertung:";
        }
        return verdicts;
    }

    bool reportHas(const std::string& line) const {
        const std::vector<std::string> lines = reportLines();
        // Compares whole lines, so leading spaces in the expected text matter.
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The line after `line`, empty when there is none.
    std::string lineAfter(const std::string& line) const {
        const std::vector<std::string> lines = reportLines();
        const auto at = std::find(lines.begin(), lines.end(), line);
        // Covers both a line that is missing and one that is the last, which has nothing after it.
        return at == lines.end() || at + 1 == lines.end() ? "" : *(at + 1);
    }

    std::string savedText() const {
        // Binary mode keeps the CRLF pairs and the leading encoding mark as they are in the file.
        FILE* file = std::fopen(savePath.c_str(), "rb");
        if (!file) return "(not saved)";
        std::string text;
        char bytes[4096];
        for (std::size_t got; (got = std::fread(bytes, 1, sizeof bytes, file)) > 0;) text.append(bytes, got);
        std::fclose(file);
        // The file is removed once read, so a second call after the same save gives "(not saved)".
        DeleteFileA(savePath.c_str());
        return text;
    }

    std::string savePath = [] {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // GetTempPathA ends its result with a backslash, so the name can be appended directly.
        return std::string(temp) + "quorvel-line-check.txt";
    }();
    // These flags start at the opposite of what the tests expect, so a window that never opened
    // fails them.
    BOOL saveEnabledBefore = TRUE;
    BOOL saveEnabledAfter = FALSE;
    bool saved = false;
    std::string state;
    std::string report;
};

std::vector<std::string> optionsMenuItems() {
    // Positions count from 0, so this is the second menu of the bar.
    HMENU options = GetSubMenu(GetMenu(mainWindow().window), 1);
    std::vector<std::string> items;
    for (int i = 0; i < GetMenuItemCount(options); ++i) {
        char text[80] = {};
        GetMenuStringA(options, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        // Separators have no text and are skipped, so back() in the tests is the last real
        // command.
        if (text[0]) items.push_back(text);
    }
    return items;
}

TEST_F(ServiceWindows, WithoutALineCheckItsMenuItemIsNotShown) {
    // This fixture installs no check before start-up, and the menu then ends with the address
    // command.
    const std::vector<std::string> items = optionsMenuItems();
    EXPECT_EQ(items.back(), "Primäradressen &vergeben…");
    for (const std::string& item : items) EXPECT_NE(item, "&Leitungsprüfung…");
}

TEST_F(LineCheckWindow, ReportsAnEchoingLineWithALateAndAWeakDeviceAndSavesIt) {
    EXPECT_EQ(optionsMenuItems().back(), "&Leitungsprüfung…");
    SimLineFaults faults;
    faults.echoEvery = 1;
    bus->setLineFaults(faults);
    SimDevice weak = plainMeter(0x71000001, 21);
    weak.faults.missEvery = 2;
    SimDevice late = plainMeter(0x72000002, 22);
    late.answersAtLatest = true;
    // The addresses are taken now because the devices are moved onto the bus below and must not be
    // read afterwards.
    const std::string weakAddress = secondaryAddressOf(weak);
    const std::string lateAddress = secondaryAddressOf(late);
    bus->addDevice(std::move(weak));
    bus->addDevice(std::move(late));

    runCheck("line-check-window");
    EXPECT_FALSE(saveEnabledBefore);
    EXPECT_TRUE(saveEnabledAfter);
    EXPECT_EQ(state, "Prüfung vollständig.");
    const std::vector<std::string> lines = reportLines();
    // The lines up to index 6 are read by position next, so a shorter report has to stop the test
    // here.
    ASSERT_GE(lines.size(), 7u) << report;
    EXPECT_EQ(lines[0], "Leitungsprüfung mit 9600 Bd, 3 Durchgänge je Gerät");
    // 330 bit times at 9600 Bd are 34.375 ms; with 50 ms that is 84.375 ms, reported as 85.
    EXPECT_EQ(lines[1], "Grenze der Antwortzeit nach EN 13757-2: 330 Bitzeiten + 50 ms = 85 ms");
    EXPECT_EQ(lines[3], "  Echo: ja");
    EXPECT_EQ(lines[4], "  Störbytes auf der ruhenden Leitung: 0 (in 1 s ohne Anfrage)");
    EXPECT_EQ(lines[5], "  Unaufgelöste Kollisionen: 0");
    // The four default devices and the two added above.
    EXPECT_EQ(lines[6], "  Suche: vollständig, 6 Geräte gefunden");
    // Every device of the bus, each read three times; the weak one misses
    // every second request and is answered on the repeat.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(reportHas("Gerät " + secondaryAddressOf(bus->device(i)) + ":")) << i;
    EXPECT_TRUE(reportHas("Gerät " + weakAddress + ":")) << report;
    EXPECT_TRUE(reportHas("Gerät " + lateAddress + ":")) << report;
    // Three readings, each needing one repeat: 3 answered and 3 missed make 6 requests. The late
    // device below answers at the first try and needs just 3.
    EXPECT_EQ(lineAfter("Gerät " + weakAddress + ":"),
              "  Anfragen 6, beantwortet 3, beschädigt 0, verpasst 3, Wiederholungen 3");
    EXPECT_EQ(lineAfter("Gerät " + lateAddress + ":"),
              "  Anfragen 3, beantwortet 3, beschädigt 0, verpasst 0, Wiederholungen 0");

    const std::vector<std::string> verdicts = verdictLines();
    ASSERT_EQ(verdicts.size(), 3u) << report;
    EXPECT_EQ(verdicts[0],
              "Echoender Pegelwandler: die Leitung gibt die gesendeten Bytes des Masters zurück (hier "
              "herausgefiltert; andere Master halten sie für Kollisionen).");
    // The measured time in the middle is not fixed here, so the sentence is checked by its
    // beginning and its end.
    const std::string lateStart = "Ein Gerät antwortet spät: " + lateAddress + " antwortet bis zu ";
    const std::string lateEnd = " ms nach der Anfrage (knapp unter der Grenze von 85 ms).";
    EXPECT_EQ(verdicts[1].substr(0, lateStart.size()), lateStart) << verdicts[1];
    // Makes sure the subtraction in the next line cannot wrap below zero.
    ASSERT_GT(verdicts[1].size(), lateEnd.size());
    EXPECT_EQ(verdicts[1].substr(verdicts[1].size() - lateEnd.size()), lateEnd) << verdicts[1];
    EXPECT_EQ(verdicts[2],
              "Ein schwaches Gerät: " + weakAddress + " hat 3 von 6 Anfragen verpasst und 0 beschädigt beantwortet.");

    // "Speichern…" writes what the window shows under a head naming when
    // and on which line it ran, in the encoding of the saved readings.
    ASSERT_TRUE(saved);
    const std::string text = savedText();
    // The three bytes are the UTF-8 byte order mark. The window's text is in code page 1252 and
    // has to be converted before it can match the file.
    const std::string head = "\xEF\xBB\xBF" + cp1252ToUtf8("Leitungsprüfung Quorvel\r\n");
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_NE(text.find("\r\n  Schnittstelle: COM 1, 9600 Baud\r\n"), std::string::npos) << text;
    const std::size_t date = text.find("\r\n  Datum und Uhrzeit: ");
    ASSERT_NE(date, std::string::npos) << text;
    // 23 is the length of the searched text: 2 for the line break and 21 for the label with its
    // spaces. The 19 characters after it are the time stamp.
    const std::string stamp = text.substr(date + 23, 19);  // "21.12.2026 09:40:12"
    // The time itself changes from run to run, so only the separators at their fixed places are
    // checked.
    EXPECT_TRUE(stamp[2] == '.' && stamp[5] == '.' && stamp[10] == ' ' && stamp[13] == ':' && stamp[16] == ':')
        << stamp;
    const std::string body = cp1252ToUtf8(report);
    ASSERT_GT(text.size(), body.size());
    // The report stands unchanged at the end of the file, below the head.
    EXPECT_EQ(text.substr(text.size() - body.size()), body);
}

TEST_F(LineCheckWindow, ACleanLineHasNoProblem) {
    // "Speichern…" asks for the file in a dialog with a German title.
    bool saveDialogSeen = false;
    runCheck(nullptr, [&] {
        // Posted, because the button opens a modal file dialog, and a sent message would keep this
        // thread from ever reaching the wait for it.
        PostMessageA(lineCheckWindow(), WM_COMMAND, MAKEWPARAM(IDC_LINE_CHECK_SAVE, BN_CLICKED), 0);
        HWND dialog = waitForDialog("Leitungsprüfung speichern");
        saveDialogSeen = dialog != nullptr;
        if (dialog) savePicture(dialog, "line-check-save-dialog");
        // Cancel is repeated until the dialog is gone, in case it does not act on the first one
        // while still starting up.
        while (dialog && IsWindow(dialog)) {
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    EXPECT_TRUE(saveDialogSeen);
    EXPECT_EQ(state, "Prüfung vollständig.");
    EXPECT_TRUE(reportHas("  Echo: nein")) << report;
    EXPECT_TRUE(reportHas("  Suche: vollständig, 4 Geräte gefunden")) << report;
    EXPECT_EQ(verdictLines(), std::vector<std::string>{"Kein Problem gefunden."}) << report;
}

TEST_F(LineCheckWindow, APortLostDuringTheReadingsIsAnAbortedCheckAndOneBox) {
    // The converter is pulled out at the second data request of the readings
    // (the search's header reads are the first four).
    auto requests = std::make_shared<std::atomic<int>>(0);
    // A plain pointer, because the bus stores the observer. A shared pointer inside it would make
    // the bus keep itself alive.
    SimulatedBus* line = bus.get();
    bus->setFrameObserver([requests, line](const SimFrame& f) {
        // The counter moves only for the master's data requests, as the tests before it cut the
        // expression short. Four header reads of the search and two readings make 6, and there the
        // line vanishes.
        if (f.fromMaster && isReqUd2(f) && ++*requests == 6) line->setVanished(true);
    });
    std::vector<std::string> boxes;
    runCheck(nullptr, [&] {
        boxes.push_back(answerBox());
        // No second box follows.
        if (waitForDialog("Quorvel Message", 500)) boxes.push_back(answerBox());
    });
    // Taken off after the check has ended, so later traffic during the clean-up is not counted.
    bus->setFrameObserver({});
    EXPECT_EQ(state, "Prüfung abgebrochen; der Bericht enthält die Schritte bis dahin.");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("unterbrochen"), std::string::npos) << boxes[0];
    EXPECT_TRUE(reportHas("Die Verbindung zur Schnittstelle ist unterbrochen: die Prüfung ist unvollständig."))
        << report;
    // With no fault measured up to the break, the verdict still has to say that the check is
    // incomplete.
    EXPECT_EQ(verdictLines(), std::vector<std::string>{"Kein Problem gefunden, die Prüfung ist aber unvollständig."})
        << report;
    ASSERT_TRUE(saved);
    const std::string body = cp1252ToUtf8(report);  // the aborted report is saved as it stands
    const std::string text = savedText();
    ASSERT_GT(text.size(), body.size());
    EXPECT_EQ(text.substr(text.size() - body.size()), body);
}

TEST_F(LineCheckWindow, APortGoneBeforeTheCheckFails) {
    // The port was opened at start-up, so the loss is first noticed by the check itself.
    bus->setVanished(true);
    // The box has to be answered even though its text is not compared, or it would stay open over
    // the window.
    runCheck(nullptr, [&] { answerBox(); });
    // With the line gone from the start the state is "failed"; a loss during the readings is
    // reported as "aborted" instead.
    EXPECT_EQ(state, "Prüfung fehlgeschlagen.");
    EXPECT_TRUE(reportHas("  Suche: nicht ausgeführt")) << report;
    EXPECT_TRUE(reportHas("Die Verbindung zur Schnittstelle ist unterbrochen: die Prüfung ist unvollständig."))
        << report;
}

// The commissioning plan holds the devices the search found; one that
// answers no data request has no whole address to be selected by and stays
// out of it.
TEST_F(ServiceWindows, AssignDialogLeavesOutTheDeviceWithoutData) {
    SimDevice mute = plainMeter(0x55000001, 30);
    mute.faults.noData = true;
    bus->addDevice(std::move(mute));
    search();
    // Shows that the fifth device is in the search list, so its absence from the plan below is the
    // dialog's doing.
    ASSERT_EQ(rowCount(mainWindow().searchList), 5);
    std::vector<std::string> planned;
    drive([] { SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_ASSIGN_ADDRESSES, 0), 0); },
          [&] {
              HWND dialog = waitForDialog("Primäradressen vergeben");
              if (!dialog) return;
              HWND rows = GetDlgItem(dialog, IDC_ASSIGN_LIST);
              for (int r = 0; r < rowCount(rows); ++r) planned.push_back(cellText(rows, r, 0));
              // Leaves the dialog without "Vergeben", so no address is changed.
              click(dialog, IDCANCEL);
          });
    std::vector<std::string> found;
    for (int i = 0; i < 4; ++i) found.push_back(secondaryAddressOf(bus->device(i)));
    // Compares order as well as content: the plan follows the four devices in the order they have
    // on the bus.
    EXPECT_EQ(planned, found);
}

}  // namespace
