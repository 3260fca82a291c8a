#pragma once
// The real main window of Quorvel.exe against the simulated bus in virtual
// time, for the UI tests: a fixture that works in a folder of its own, holds
// the worker in its sleeps on demand (SleepGate) and starts the window with
// COM 1 on the bus; and the readers of its controls.

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/command_launch.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "mbus/core/fixed_text.h"
#include "resources/resource.h"
#include "settings/ini_file.h"
#include "settings/port_settings.h"
#include "sim/simulated_bus.h"
#include "tests/support/sim_address.h"
#include "tests/support/sim_port_driver.h"
#include "tests/support/sleep_gate.h"
#include "tests/support/ui_helpers.h"

inline HWND control(int id) { return GetDlgItem(mainWindow().window, id); }
inline std::string controlText(int id) { return windowText(control(id)); }
inline bool enabled(HWND window) { return IsWindowEnabled(window) != FALSE; }

inline std::string columnTitle(HWND list, int index) {
    char text[64] = {};
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
    return text;
}

inline int comboCount(HWND combo) { return static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0)); }
inline int comboSelection(HWND combo) { return static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0)); }

inline std::string menuText(HMENU menu, UINT item, UINT how) {
    char text[128] = {};
    GetMenuStringA(menu, item, text, sizeof text, how);
    return text;
}

// The box the worker shows for a failed setting command, once it is up
// (while it is being built its text control may not hold the text yet).
inline HWND findCommandBox() {
    HWND box = FindWindowA("#32770", "Quorvel Message");
    return box && IsWindowVisible(box) ? box : nullptr;
}
constexpr int messageBoxTextId = 0xFFFF;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetCurrentDirectoryA(MAX_PATH, originalDirectory_);
        static int serial = 0;
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        formatText(directory_, "%squorvel-ui-%lu-%d", temp, GetCurrentProcessId(), ++serial);
        CreateDirectoryA(directory_, nullptr);
        SetCurrentDirectoryA(directory_);
        appEngine().status().abortRequested = false;
        appEngine().setSleep([this](int ms) {
            gate.pass();
            bus->sleep(ms);
        });
    }

    void TearDown() override {
        gate.release();
        HWND window = mainWindow().window;
        if (window && IsWindow(window)) SendMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(pumpUntil([] { return !workerActive(); })) << "a worker is still running";
        pumpFor(20);
        UnregisterClassA("TESTBOX", GetModuleHandleA(nullptr));
        resetPortSettings();
        appEngine().setSleep({});
        SetCurrentDirectoryA(originalDirectory_);
        char ini[MAX_PATH + 16];
        formatText(ini, "%s\\Quorvel.ini", directory_);
        DeleteFileA(ini);
        RemoveDirectoryA(directory_);
    }

    void writeIni(const char* text) {
        FILE* file = std::fopen("Quorvel.ini", "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(text, file);
        std::fclose(file);
    }

    int storedInt(const char* key) {
        char path[settingsPathCapacity];
        settingsFilePath(path);
        return readProfileInt(path, "COM", key, -1);
    }

    void start() {
        ASSERT_TRUE(startMainWindow(GetModuleHandleA(nullptr), &driver));
        pumpFor(50);
    }

    // Starts a command with the worker held in its first sleep.
    void startHeld(const std::function<void()>& launch) {
        gate.close();
        launch();
        ASSERT_TRUE(pumpUntil([this] { return gate.workerWaiting(); })) << "the worker never reached the bus";
    }

    void finishHeld() {
        gate.release();
        ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));
    }

    // Edit 1019 is empty while the test runs; the request goes out twice and
    // only the second answer decides.
    void runConnectionTest(const char* expected) {
        start();
        SetDlgItemTextA(mainWindow().window, IDC_CONNECTION_RESULT, "stale");
        startHeld(
            [] { SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_CONNECTION_TEST, BN_CLICKED), 0); });
        EXPECT_EQ(controlText(IDC_CONNECTION_RESULT), "");
        EXPECT_TRUE(IsWindowVisible(mainWindow().progressBar));
        finishHeld();
        EXPECT_EQ(controlText(IDC_CONNECTION_RESULT), expected);
        EXPECT_EQ(bus->countMasterFrames(isSndNke), 2);
        EXPECT_FALSE(IsWindowVisible(mainWindow().progressBar));
    }

    void selectDevice(const SimDevice& device) {
        copyText(mainWindow().selectedSecondaryAddress, secondaryAddressOf(device).c_str());
        formatText(mainWindow().selectedPrimaryAddress, "%d", device.primaryAddress);
    }

    std::shared_ptr<SimulatedBus> bus = std::make_shared<SimulatedBus>();
    SimPortDriver driver{bus};
    SleepGate gate;

private:
    char originalDirectory_[MAX_PATH] = {};
    char directory_[MAX_PATH] = {};
};

// The controls whose enabled state the lock switches, main window first.
inline std::vector<HWND> lockedControls() {
    const MainWindow& ui = mainWindow();
    std::vector<HWND> controls;
    for (int id :
         {IDC_COM_PORTS, IDC_BAUD_COMBO, IDC_CONNECTION_TEST, IDC_SEARCH_START, IDC_SEARCH_ABORT, IDC_GET_PARAMETERS})
        controls.push_back(control(id));
    controls.push_back(GetDlgItem(ui.baudRatePanel, IDC_PANEL_BAUDRATE_SEND));
    controls.push_back(GetDlgItem(ui.primaryAddressPanel, IDC_PANEL_PRIMARY_SEND));
    controls.push_back(GetDlgItem(ui.temperatureOffsetPanel, IDC_PANEL_TEMP_SEND));
    controls.push_back(GetDlgItem(ui.sensorTypePanel, IDC_PANEL_SENSOR_SEND));
    return controls;
}
