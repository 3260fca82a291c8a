#pragma once
// A UI test's main window on the simulated bus: COM 1 is the bus (every
// other port is missing), the engine sleeps in the bus's virtual time behind
// a SleepGate, and the test runs in a temporary folder of its own (no
// Quorvel.ini: COM 1 at 9600 Bd), removed with what the test left in it.

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/command_launch.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "mbus/core/fixed_text.h"
#include "settings/port_settings.h"
#include "sim/simulated_bus.h"
#include "tests/support/sleep_gate.h"
#include "tests/support/ui_helpers.h"

class SimBusDriver : public PortDriver {
public:
    explicit SimBusDriver(std::shared_ptr<SimulatedBus> bus) : bus_(std::move(bus)) {}
    bool probe(int portNumber) override { return portNumber == 1; }
    PortOpenResult open(int portNumber, std::int32_t baudRate) override {
        if (portNumber != 1) return {};
        bus_->setLineBaudRate(baudRate);
        return {SerialPort::attach(bus_), PortOpenError::none};
    }
    void close(SerialPort& port) override { SerialPort::close(port); }

private:
    std::shared_ptr<SimulatedBus> bus_;
};

class MainWindowOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        GetCurrentDirectoryA(MAX_PATH, previousDirectory_);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        GetTempFileNameA(temp, "qvw", 0, directory_);
        DeleteFileA(directory_);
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
        if (mainWindow().window && IsWindow(mainWindow().window)) {
            EXPECT_TRUE(idle());
            SendMessageA(mainWindow().window, WM_CLOSE, 0, 0);
        }
        pumpFor(20);
        UnregisterClassA("TESTBOX", GetModuleHandleA(nullptr));
        resetPortSettings();
        appEngine().setSleep({});
        SetCurrentDirectoryA(previousDirectory_);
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

    // A command as the menu or a button sends it.
    void command(UINT id) { SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

    static bool idle() {
        return pumpUntil([] { return !workerActive() && !mainWindow().commandRunning; });
    }

    // A file in the test's folder.
    std::string inFolder(const char* name) const { return std::string(directory_) + "\\" + name; }

    std::shared_ptr<SimulatedBus> bus = std::make_shared<SimulatedBus>();
    SimBusDriver driver{bus};
    SleepGate gate;

private:
    char previousDirectory_[MAX_PATH] = {};
    char directory_[MAX_PATH] = {};
};
