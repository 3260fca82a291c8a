#pragma once
// The main window as a service engineer uses it, for the UI tests: a fixture
// that works in a folder of its own, with the simulated bus in virtual time
// on COM 1, the worker held in its sleeps on demand (SleepGate), and the
// window started when the test asks; a reader of files and a watcher that
// confirms the next message box.

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/command_launch.h"
#include "app/file_menu.h"
#include "app/main_window.h"
#include "app/panels/parameter_panels_win32.h"
#include "app/parameter_list.h"
#include "app/startup.h"
#include "mbus/core/fixed_text.h"
#include "mbus/link/command_catalogue.h"
#include "resources/resource.h"
#include "settings/ini_file.h"
#include "settings/port_settings.h"
#include "sim/simulated_bus.h"
#include "tests/support/sim_address.h"
#include "tests/support/sim_port_driver.h"
#include "tests/support/sleep_gate.h"
#include "tests/support/ui_helpers.h"

inline std::string readFile(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
        std::fclose(file);
    }
    return bytes;
}

inline int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Reads and confirms the next "Quorvel Message" box on a helper thread: the
// box runs its modal loop on the window's thread, inside the action.
struct BoxWatcher {
    BoxWatcher() {
        watcher = std::thread([this] {
            const DWORD start = GetTickCount();
            while (GetTickCount() - start < 10000) {
                HWND box = FindWindowA("#32770", "Quorvel Message");
                char buffer[256] = "";
                if (box) GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);
                if (buffer[0] == '\0') {
                    Sleep(5);
                    continue;
                }
                message = buffer;
                while (IsWindow(box)) {
                    PostMessageA(box, WM_COMMAND, IDOK, 0);
                    Sleep(20);
                }
                seen = true;
                return;
            }
        });
    }
    ~BoxWatcher() {
        if (watcher.joinable()) watcher.join();
    }
    void finish() {
        if (watcher.joinable()) watcher.join();
    }
    std::thread watcher;
    std::atomic<bool> seen{false};
    std::string message;
};

class ServiceWindow : public ::testing::Test {
protected:
    void SetUp() override {
        GetCurrentDirectoryA(MAX_PATH, previousDirectory_);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        GetTempFileNameA(temp, "qvs", 0, directory_);
        DeleteFileA(directory_);
        CreateDirectoryA(directory_, nullptr);
        SetCurrentDirectoryA(directory_);  // no Quorvel.ini: COM 1 at 9600 Bd
        appEngine().setSleep([this](int ms) {
            gate.pass();
            bus->sleep(ms);
        });
    }

    void TearDown() override {
        gate.release();
        if (mainWindow().window && IsWindow(mainWindow().window)) {
            EXPECT_TRUE(pumpUntil([] { return !workerActive(); }));
            SendMessageA(mainWindow().window, WM_CLOSE, 0, 0);
        }
        pumpFor(20);
        UnregisterClassA("TESTBOX", GetModuleHandleA(nullptr));
        resetPortSettings();
        appEngine().setSleep({});
        SetCurrentDirectoryA(previousDirectory_);
        for (const std::string& file : files) DeleteFileA(file.c_str());
        WIN32_FIND_DATAA found;
        const std::string pattern = std::string(directory_) + "\\*";
        HANDLE search = FindFirstFileA(pattern.c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileA((std::string(directory_) + "\\" + found.cFileName).c_str());
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA(directory_);
    }

    void start() {
        ASSERT_TRUE(startMainWindow(GetModuleHandleA(nullptr), &driver));
        pumpFor(30);
    }

    void command(UINT id) { SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

    bool idle() {
        return pumpUntil([] { return !workerActive() && !mainWindow().commandRunning; });
    }

    // The device as a click in the search list selects it, without the
    // search: its addresses, its rows, then its reading.
    void select(const SimDevice& device, bool read = true) {
        MainWindow& ui = mainWindow();
        copyText(ui.selectedSecondaryAddress, secondaryAddressOf(device).c_str());
        formatText(ui.selectedPrimaryAddress, "%d", device.primaryAddress);
        SetDlgItemTextA(ui.window, IDC_DEVICE_ADDRESS, ui.selectedSecondaryAddress);
        SetDlgItemTextA(ui.window, IDC_DEVICE_TYPE, moduleTypeText(classifyModule(ui.selectedSecondaryAddress)));
        setUpParameterRows(classifyModule(ui.selectedSecondaryAddress));
        if (read) {
            requestParameters();
            ASSERT_TRUE(idle());
        }
    }

    void search() {
        command(IDC_SEARCH_START);
        ASSERT_TRUE(idle());
    }

    std::string inDirectory(const char* name) {
        std::string path = std::string(directory_) + "\\" + name;
        files.push_back(path);
        return path;
    }

    std::string statusLine() { return windowText(GetDlgItem(mainWindow().window, IDC_DEVICE_STATUS)); }

    std::shared_ptr<SimulatedBus> bus = std::make_shared<SimulatedBus>();
    SimPortDriver driver{bus};
    SleepGate gate;
    std::vector<std::string> files;

private:
    char previousDirectory_[MAX_PATH] = {};
    char directory_[MAX_PATH] = {};
};
