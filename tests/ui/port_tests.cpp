// The port of the main window: the baud-rate list's close, the port
// selection window (an unusable stored port, a port confirmed behind the
// failure box, refused while a command runs) and a port whose device is gone.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/main_window_fixture.h"

namespace {

TEST_F(MainWindowTest, BaudListCloseStoresTheRateAndReopensThePort) {
    start();
    HWND combo = control(IDC_BAUD_COMBO);
    // Only the list's rates can be chosen: no entry field to type "1234"
    // into while the port stays at another rate.
    EXPECT_EQ(GetWindowLongPtrA(combo, GWL_STYLE) & 3, CBS_DROPDOWNLIST);
    EXPECT_EQ(FindWindowExA(combo, nullptr, "Edit", nullptr), nullptr);
    // A changed selection alone takes nothing; the close of the list does.
    SendMessageA(combo, CB_SETCURSEL, 3, 0);
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_BAUD_COMBO, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
    EXPECT_EQ(storedInt("baudrate"), -1);
    EXPECT_EQ(driver.opened.size(), 1u);

    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_BAUD_COMBO, CBN_CLOSEUP),
                 reinterpret_cast<LPARAM>(combo));
    EXPECT_EQ(storedInt("baudrate"), 2400);
    EXPECT_EQ(controlText(IDC_PORT_STATUS), "COM 1: 2400 8 EVEN 1");
    ASSERT_EQ(driver.opened.size(), 2u);
    EXPECT_TRUE(driver.opened[0]->isClosed());
    EXPECT_FALSE(driver.opened[1]->isClosed());
    EXPECT_EQ(bus->lineBaudRate(), 2400);
}

TEST_F(MainWindowTest, PortSelectionIsRefusedWhileACommandRuns) {
    start();
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_COM_PORTS, BN_CLICKED), 0);
    HWND dialog = FindWindowA("#32770", "COM - Port Auswahl");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_PORT_CHECK_FIRST), BST_CHECKED);
    EXPECT_EQ(driver.opened.size(), 2u) << "the button reopens the port with the stored settings";

    startHeld([] { startConnectionTest(); });
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(driver.opened.size(), 2u);
    EXPECT_FALSE(driver.opened[1]->isClosed()) << "the running command keeps its port";
    finishHeld();

    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(storedInt("port"), 1);
    EXPECT_EQ(driver.opened.size(), 3u);
}

TEST_F(MainWindowTest, UnusableStoredPortOpensTheSelectionAndOkTakesTheCheckedPort) {
    writeIni("[COM]\r\nport=40\r\n");
    start();
    EXPECT_EQ(controlText(IDC_PORT_STATUS), "COM 40: 9600 8 EVEN 1");
    EXPECT_TRUE(driver.opened.empty());
    HWND dialog = FindWindowA("#32770", "COM - Port Auswahl");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), mainWindow().window);
    EXPECT_TRUE(enabled(GetDlgItem(dialog, IDC_PORT_CHECK_FIRST))) << "COM 1 can be opened";
    for (int id = IDC_PORT_CHECK_FIRST + 1; id <= IDC_PORT_CHECK_LAST; ++id)
        EXPECT_FALSE(enabled(GetDlgItem(dialog, id))) << "box " << id;
    for (int id = IDC_PORT_CHECK_FIRST; id <= IDC_PORT_CHECK_LAST; ++id)
        EXPECT_EQ(IsDlgButtonChecked(dialog, id), BST_UNCHECKED) << "box " << id;

    CheckDlgButton(dialog, IDC_PORT_CHECK_FIRST, BST_CHECKED);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(storedInt("port"), 1);
    EXPECT_EQ(controlText(IDC_PORT_STATUS), "COM 1: 9600 8 EVEN 1");
    ASSERT_EQ(driver.opened.size(), 1u);
    EXPECT_FALSE(driver.opened[0]->isClosed());
}

// The driver's "Can't open COM- PORT!" box has no owner, so the port
// selection beneath it stays usable. A port confirmed there while the box is
// up opens at once; the restart that showed the box must not store its failed
// open over it when the box goes. Reached from "COM - Ports" and from a
// baud-rate choice while the stored port cannot be opened.
TEST_F(MainWindowTest, PortConfirmedBehindTheFailureBoxStaysOpen) {
    struct Case {
        const char* entry;
        void (*enter)();
        const char* statusLine;
    };
    const Case cases[] = {
        {"COM - Ports", [] { SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_COM_PORTS, BN_CLICKED), 0); },
         "COM 1: 9600 8 EVEN 1"},
        {"baud-rate choice",
         [] {
             HWND combo = control(IDC_BAUD_COMBO);
             SendMessageA(combo, CB_SETCURSEL, 3, 0);
             SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_BAUD_COMBO, CBN_CLOSEUP),
                          reinterpret_cast<LPARAM>(combo));
         },
         "COM 1: 2400 8 EVEN 1"},
    };
    bus->addDevice(waterMeter(0x71543298, 11, 9600));
    bus->addDevice(waterMeter(0x71543299, 12, 2400));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.entry);
        writeIni("[COM]\r\nport=2\r\n");  // COM 2 cannot be opened
        start();
        HWND dialog = FindWindowA("#32770", "COM - Port Auswahl");
        ASSERT_NE(dialog, nullptr);
        int boxes = 0;
        driver.onFailedOpen = [&] {
            // Behind the box: tick COM 1 and confirm, once.
            if (boxes++ > 0) return;
            CheckDlgButton(dialog, IDC_PORT_CHECK_FIRST, BST_CHECKED);
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        };
        test.enter();
        driver.onFailedOpen = nullptr;
        EXPECT_EQ(boxes, 1);

        EXPECT_EQ(storedInt("port"), 1);
        EXPECT_EQ(controlText(IDC_PORT_STATUS), test.statusLine);
        ASSERT_TRUE(portSettings().openPort.isOpen()) << "the confirmed port was thrown away";
        ASSERT_FALSE(driver.opened.empty());
        EXPECT_FALSE(driver.opened.back()->isClosed());
        SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_CONNECTION_TEST, BN_CLICKED), 0);
        ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));
        EXPECT_EQ(controlText(IDC_CONNECTION_RESULT), "OK");

        SendMessageA(mainWindow().window, WM_CLOSE, 0, 0);
        pumpFor(20);
        UnregisterClassA("TESTBOX", GetModuleHandleA(nullptr));
        resetPortSettings();
    }
}

// A port whose device is gone: the command ends as usual and one box says
// the connection is lost, also where a setting command would show its own.
TEST_F(MainWindowTest, LostPortEndsTheCommandWithOneBox) {
    struct Case {
        const char* name;
        void (*launch)();
    };
    const Case cases[] = {
        {"HALLO", [] { startConnectionTest(); }},
        {"GET_DATA", [] { requestParameters(); }},
        {"SET_PRIMARY_ADDRESS", [] { requestSetPrimaryAddress(7); }},
    };
    const int converter = bus->addDevice(temperatureConverter(0x10203040, 5, 9600));
    writeIni("[COM]\r\nport=1\r\n");
    start();
    selectDevice(bus->device(converter));
    ASSERT_FALSE(driver.opened.empty());
    driver.opened.back()->gone = true;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The box is modal on this thread: a helper reads and confirms it.
        struct Seen {
            std::string text;
            bool ownedByMainWindow = false;
            bool workerEnded = false;
            bool unlocked = false;
            bool progressHidden = false;
        };
        std::vector<Seen> seen;  // the helper's until it is joined
        std::atomic<int> boxes{0};
        std::atomic<bool> stop{false};
        std::thread confirmer([&] {
            while (!stop) {
                HWND box = findCommandBox();
                std::string text = box ? windowText(GetDlgItem(box, messageBoxTextId)) : "";
                if (text.empty()) {
                    Sleep(5);
                    continue;
                }
                Seen now;
                now.text = text;
                now.ownedByMainWindow = GetWindow(box, GW_OWNER) == mainWindow().window;
                now.workerEnded = !workerActive();
                now.unlocked = true;
                for (HWND item : lockedControls()) now.unlocked = now.unlocked && enabled(item);
                now.progressHidden = !IsWindowVisible(mainWindow().progressBar);
                seen.push_back(now);
                ++boxes;
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                while (!stop && IsWindow(box)) Sleep(5);
            }
        });
        test.launch();
        const bool boxShown = pumpUntil([&] { return !workerActive() && boxes > 0; });
        pumpFor(200);
        stop = true;
        confirmer.join();
        ASSERT_TRUE(boxShown) << "no message box";
        ASSERT_EQ(seen.size(), 1u) << "one box only";
        EXPECT_EQ(seen[0].text,
                  "Die Verbindung zu COM1 ist unterbrochen. Bitte Schnittstelle prüfen und mit \"COM - Ports\" neu "
                  "wählen.");
        EXPECT_TRUE(seen[0].ownedByMainWindow);
        EXPECT_TRUE(seen[0].workerEnded) << "the command ended before the box";
        EXPECT_TRUE(seen[0].unlocked);
        EXPECT_TRUE(seen[0].progressHidden);
    }
    // The reading's status line says so too: not "Das Gerät hat nicht
    // geantwortet.", as if the device were silent.
    EXPECT_EQ(controlText(IDC_DEVICE_STATUS), "Die Verbindung zu COM1 ist unterbrochen.");
}

}  // namespace
