// The M-Bus/Ethernet gateway as the window's port: the real main window with
// the system's drivers, the gateway chosen in Quorvel.ini or in its dialog,
// against mbus-sim serving the demo bus over TCP on the loopback (started by
// run_gateway_tests.sh, which names it in QUORVEL_TEST_GATEWAY).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/command_launch.h"
#include "app/service/gateway.h"
#include "app/startup.h"
#include "mbus/core/fixed_text.h"
#include "resources/resource.h"
#include "resources/service_ids.h"
#include "settings/ini_file.h"
#include "settings/port_settings.h"
#include "tests/support/ui_helpers.h"
#include "tests/ui_service/window_picture.h"

namespace {

// Starts the main window with a gateway as its port and checks the status line, a search, the
// gateway dialog and a failed connection. The gateway's address comes from the environment as host
// and port; an unset variable becomes an empty text, which the fixture reports as a failure. The
// fixture works in a fresh temporary directory, so stored settings stay within one test. A setting
// meant for start-up must be stored before startMainWindow. Dialogs and boxes are handled by
// helper threads while the main thread is inside a click or pumping messages, and the strings they
// fill are read after the join.
std::string gatewayTarget() {
    const char* target = std::getenv("QUORVEL_TEST_GATEWAY");
    return target ? target : "";
}

class Gateway : public ::testing::Test {
protected:
    void SetUp() override {
        target = gatewayTarget();
        ASSERT_FALSE(target.empty()) << "run by run_gateway_tests.sh, which starts mbus-sim --tcp";
        const std::size_t colon = target.rfind(':');
        host = target.substr(0, colon);
        port = std::atoi(target.c_str() + colon + 1);
        GetCurrentDirectoryA(MAX_PATH, previousDirectory_);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        GetTempFileNameA(temp, "qvg", 0, directory_);
        // GetTempFileNameA with 0 creates an empty file to reserve the name; it has to go before a
        // directory can be made under that name.
        DeleteFileA(directory_);
        CreateDirectoryA(directory_, nullptr);
        SetCurrentDirectoryA(directory_);
    }

    void TearDown() override {
        if (mainWindow().window && IsWindow(mainWindow().window)) {
            // A worker still busy would be using the port and the window, so its end is awaited
            // before the window is told to close.
            EXPECT_TRUE(pumpUntil([] { return !workerActive(); }, 60000));
            SendMessageA(mainWindow().window, WM_CLOSE, 0, 0);
        }
        pumpPending();
        // A window class outlives its windows, and the next test registers it again. Unregistering
        // fails while a window of the class exists, hence after the close and the pending
        // messages.
        UnregisterClassA("TESTBOX", GetModuleHandleA(nullptr));
        resetPortSettings();
        // Windows does not remove a directory that is the process's current one or that still
        // holds files, so the test steps out and deletes the settings file first.
        SetCurrentDirectoryA(previousDirectory_);
        char ini[MAX_PATH + 16];
        formatText(ini, "%s\\Quorvel.ini", directory_);
        DeleteFileA(ini);
        RemoveDirectoryA(directory_);
    }

    std::string target;
    std::string host;
    int port = 0;

private:
    char previousDirectory_[MAX_PATH] = {};
    char directory_[MAX_PATH] = {};
};

TEST_F(Gateway, StoredGatewayIsThePortOfTheSearch) {
    storeGatewaySetting({true, host, port});
    // The short bus times keep the real-time search short.
    char path[settingsPathCapacity];
    settingsFilePath(path);
    writeProfileInt(path, "COM", "fasttiming", 1);
    ASSERT_TRUE(startMainWindow(GetModuleHandleA(nullptr), nullptr));
    pumpPending();
    EXPECT_EQ(windowText(GetDlgItem(mainWindow().window, IDC_PORT_STATUS)), "Gateway " + target + ": 9600 Bd");
    ASSERT_TRUE(portSettings().openPort.isOpen());
    EXPECT_TRUE(portIsGateway(portSettings().openPort));

    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0);
    // The search runs beside the window, so messages are pumped until the worker is done; the rows
    // are complete only then.
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }, 120000));
    // The demo bus at 9600 Bd: the two converters and the two meters.
    HWND list = mainWindow().searchList;
    ASSERT_EQ(rowCount(list), 4);
    EXPECT_EQ(cellText(list, 0, 0), "26120001-QLM-63-0");
    EXPECT_EQ(cellText(list, 3, 1), "11");
}

TEST_F(Gateway, DialogChecksTheEntryAndStoresIt) {
    ASSERT_TRUE(startMainWindow(GetModuleHandleA(nullptr), nullptr));
    pumpPending();
    // From "COM - Ports": the port selection with its gateway button.
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_COM_PORTS, BN_CLICKED), 0);
    pumpPending();
    HWND selection = FindWindowA("#32770", nullptr);
    HWND button = nullptr;
    // Several top-level dialogs may exist, and FindWindowA gives just the topmost. The walk goes
    // down the z-order until a window has the gateway button; GetDlgItem gives null for the
    // others.
    for (HWND w = selection; w; w = GetWindow(w, GW_HWNDNEXT))
        if ((button = GetDlgItem(w, IDC_GATEWAY_OPEN))) break;
    ASSERT_TRUE(button);
    EXPECT_EQ(windowText(button), "M-Bus/Ethernet-Gateway…");

    std::string refusal;
    std::thread driver([&] {
        HWND dialog = nullptr;
        // Up to 500 tries 10 ms apart, so about 5 s for the dialog to appear.
        for (int i = 0; i < 500 && !dialog; ++i) {
            dialog = FindWindowA("#32770", "M-Bus/Ethernet-Gateway");
            if (!dialog) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!dialog) return;
        SendDlgItemMessageA(dialog, IDC_GATEWAY_USE, BM_SETCHECK, BST_CHECKED, 0);
        // BM_SETCHECK changes the mark without notifying the dialog, so the click's WM_COMMAND is
        // sent by hand.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_GATEWAY_USE, BN_CLICKED), 0);
        // A host that is no host name: refused, nothing stored.
        SetDlgItemTextA(dialog, IDC_GATEWAY_HOST, "gw; rm -rf /");
        // The port is a valid one, so the refusal can come from the host alone.
        SetDlgItemTextA(dialog, IDC_GATEWAY_PORT, std::to_string(port).c_str());
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        char text[200] = {};
        GetDlgItemTextA(dialog, IDC_GATEWAY_MESSAGE, text, sizeof text);
        refusal = text;
        SetDlgItemTextA(dialog, IDC_GATEWAY_HOST, host.c_str());
        savePicture(dialog, "gateway-dialog");
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    // The helper thread has to be running before this click, because the click need not return
    // until the gateway dialog is closed, and closing it is the helper's work.
    SendMessageA(button, BM_CLICK, 0, 0);
    driver.join();
    pumpPending();
    EXPECT_EQ(refusal, "Bitte Host (Name oder IPv4-Adresse) und Port 1–65535 eingeben.");
    const GatewaySetting stored = loadGatewaySetting();
    EXPECT_TRUE(stored.use);
    EXPECT_EQ(stored.host, host);
    EXPECT_EQ(stored.port, port);
    // Taken at once: the port is the gateway now.
    EXPECT_EQ(windowText(GetDlgItem(mainWindow().window, IDC_PORT_STATUS)), "Gateway " + target + ": 9600 Bd");
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_CONNECTION_TEST, BN_CLICKED), 0);
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }, 60000));
    EXPECT_EQ(windowText(GetDlgItem(mainWindow().window, IDC_CONNECTION_RESULT)), "OK");
}

// A gateway that does not answer is told once, at start-up; opening "COM -
// Ports" to correct it does not try it again (no second box in the way).
TEST_F(Gateway, FailedGatewayIsNotRetriedWhenThePortSelectionOpens) {
    storeGatewaySetting({true, "127.0.0.1", 1});  // nothing listens on port 1
    std::atomic<bool> stop{false};
    std::atomic<int> boxes{0};
    std::string firstText;  // the confirmer's until it is joined
    std::thread confirmer([&] {
        while (!stop) {
            HWND box = FindWindowA("#32770", "Quorvel Message");
            char text[300] = {};
            if (box) GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            // A box can be found before it is visible or has its text. Waiting for both keeps an
            // empty text from being recorded as the first message.
            if (!box || !IsWindowVisible(box) || text[0] == '\0') {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // The old value is compared: the first box sees 0 and leaves its text, later ones are
            // just counted.
            if (boxes++ == 0) firstText = text;
            // Stays with this box until it is gone, otherwise the outer loop would find and count
            // it twice. OK is posted again every 20 ms in case an earlier one came before the box
            // could take it.
            while (!stop && IsWindow(box)) {
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    });
    ASSERT_TRUE(startMainWindow(GetModuleHandleA(nullptr), nullptr));
    pumpUntil([&] { return boxes.load() > 0; }, 10000);
    pumpPending();
    EXPECT_EQ(boxes.load(), 1);
    EXPECT_FALSE(portSettings().openPort.isOpen());

    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_COM_PORTS, BN_CLICKED), 0);
    // The condition is never true, so this pumps messages for the full 500 ms and gives a second
    // attempt time to raise its box.
    pumpUntil([] { return false; }, 500);
    // The flag ends both loops of the helper; without it the join would wait forever.
    stop = true;
    confirmer.join();
    EXPECT_EQ(boxes.load(), 1) << "the gateway was tried again";
    EXPECT_EQ(firstText, "Keine Verbindung zum M-Bus/Ethernet-Gateway 127.0.0.1:1.");
    EXPECT_EQ(windowText(GetDlgItem(mainWindow().window, IDC_PORT_STATUS)), "Gateway 127.0.0.1:1: keine Verbindung");

    // The button that leads to the gateway dialog shows its whole text.
    HWND button = nullptr;
    for (HWND w = FindWindowA("#32770", nullptr); w && !button; w = GetWindow(w, GW_HWNDNEXT))
        button = GetDlgItem(w, IDC_GATEWAY_OPEN);
    ASSERT_TRUE(button);
    HDC dc = GetDC(button);
    // A fresh device context measures in the default font, so the button's own font is selected
    // first, and the old one put back before the context is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(button, WM_GETFONT, 0, 0)));
    SIZE size{};
    const std::string caption = windowText(button);
    GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(button, dc);
    RECT client{};
    GetClientRect(button, &client);
    // The 8 pixels leave room for the button's edges: a caption 150 wide needs a client width of
    // at least 158.
    EXPECT_LE(size.cx + 8, client.right - client.left) << "the caption is cut";
    savePicture(GetParent(button), "port-selection-gateway-button");
}

}  // namespace
