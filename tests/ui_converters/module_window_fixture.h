#pragma once
// The real main window of Quorvel.exe for the module tests: built from the
// real resources, talking to a simulated bus that is attached in-process as
// the serial port, with a T/M-Converter, an S0/M-Converter and a third-party
// water meter on it; the one window every test shares, and the readers and
// clicks that drive it.

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/command_launch.h"
#include "app/main_window.h"
#include "app/panels/parameter_panels_win32.h"
#include "app/parameter_values.h"
#include "app/startup.h"
#include "converters/module_model.h"
#include "converters/sensor_types.h"
#include "resources/resource.h"
#include "settings/port_settings.h"
#include "sim/simulated_bus.h"
#include "tests/support/ui_helpers.h"

// ---- The bus and the program under test -----------------------------------

// Devices whose first id digits differ, so the search meets them at
// different times: T/M-Converter, S0/M-Converter, a third-party water meter.
constexpr std::uint32_t temperatureId = 0x10000001;
constexpr std::uint32_t pulseId = 0x50000002;
constexpr std::uint32_t meterId = 0x90000003;

// Real milliseconds per virtual second of bus time: 0 runs the bus in pure
// virtual time; the search test slows it down so that the 500 ms timer sees
// the search running.
inline std::atomic<int> realMsPerBusSecond{0};

// The serial driver of the settings, attached to the simulated bus. Closing
// only lets go of the handle: the bus is the test's and stays usable.
class SimulatedPortDriver : public PortDriver {
public:
    explicit SimulatedPortDriver(std::shared_ptr<SimulatedBus> bus) : bus_(std::move(bus)) {}
    bool probe(int) override { return true; }
    PortOpenResult open(int, std::int32_t baudRate) override {
        bus_->setLineBaudRate(baudRate);
        return {SerialPort::attach(bus_), PortOpenError::none};
    }
    void close(SerialPort& port) override { port = SerialPort{}; }

private:
    std::shared_ptr<SimulatedBus> bus_;
};

struct Program {
    std::shared_ptr<SimulatedBus> bus = std::make_shared<SimulatedBus>();
    SimulatedPortDriver driver{bus};
    int temperatureDevice = -1;
    int pulseDevice = -1;
    bool started = false;
};

// The one main window of the test program: the class can be registered
// once per process, so every test shares it.
inline Program& program() {
    static Program* instance = [] {
        auto* p = new Program;
        p->temperatureDevice = p->bus->addDevice(temperatureConverter(temperatureId, 1));
        p->pulseDevice = p->bus->addDevice(pulseConverter(pulseId, 2));
        p->bus->addDevice(waterMeter(meterId, 3));
        std::remove("Quorvel.ini");  // port 1 at 9600 Bd, the devices' rate
        appEngine().setSleep([bus = p->bus](int ms) {
            bus->sleep(ms);
            const int real = realMsPerBusSecond.load();
            if (real > 0 && ms > 0) Sleep(static_cast<DWORD>((ms * real + 999) / 1000));
        });
        p->started = startMainWindow(GetModuleHandleA(nullptr), &p->driver);
        return p;
    }();
    return *instance;
}

// ---- Driving the windows ----------------------------------------------------

inline bool waitForIdle() {
    return pumpUntil([] { return !workerActive() && !mainWindow().commandRunning; });
}

inline std::string controlText(HWND window, int id) {
    char text[256] = "";
    GetDlgItemTextA(window, id, text, sizeof text);
    return text;
}

inline std::vector<std::string> column(HWND list, int index) {
    std::vector<std::string> texts;
    for (int row = 0; row < rowCount(list); ++row) texts.push_back(cellText(list, row, index));
    return texts;
}

inline void setRowState(HWND list, int row, UINT state) {
    LVITEMA item{};
    item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    item.state = state;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// A click on a row: it takes the focus and the selection from every other.
inline void clickRow(HWND list, int row) {
    setRowState(list, -1, 0);
    setRowState(list, row, LVIS_FOCUSED | LVIS_SELECTED);
}

inline int rowOf(HWND list, const char* type) {
    for (int row = 0; row < rowCount(list); ++row) {
        if (std::string(moduleTypeText(classifyModule(cellText(list, row, 0).c_str()))) == type) return row;
    }
    return -1;
}

inline bool visible(HWND window) { return IsWindowVisible(window) != FALSE; }

// A reading that showed this value on the parameter row: the row's value and
// its cell, as the parameter list fills them.
inline void showRowValue(int row, const char* value) {
    std::vector<ShownParameter>& shown = shownParameters();
    ASSERT_LT(row, static_cast<int>(shown.size()));
    shown[static_cast<std::size_t>(row)].value = value;
    listSetCellText(mainWindow().parameterList, row, 1, value);
}

inline void clickSend(HWND panel, int buttonId) { SendMessageA(GetDlgItem(panel, buttonId), BM_CLICK, 0, 0); }

// Runs the search once for the tests that need the devices in the list.
inline void ensureSearched() {
    HWND list = mainWindow().searchList;
    if (rowCount(list) == 3) return;
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0);
    ASSERT_TRUE(waitForIdle());
    ASSERT_EQ(rowCount(list), 3);
}

// Selects a device by a click and waits for its reading.
inline void selectDevice(const char* type) {
    ensureSearched();
    const int row = rowOf(mainWindow().searchList, type);
    ASSERT_GE(row, 0) << type;
    clickRow(mainWindow().searchList, row);
    ASSERT_TRUE(waitForIdle());
}

// Opens the panel of a parameter row by a click on the row.
inline void clickParameter(int row) { clickRow(mainWindow().parameterList, row); }

// Watches for the message box of a refused entry on a second thread (the box
// runs its own modal loop inside the click), reads its text and owner and
// confirms it.
struct MessageBoxWatcher {
    MessageBoxWatcher() {
        watcher = std::thread([this] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline) {
                HWND box = FindWindowA("#32770", "Quorvel Message");
                if (box) {
                    char buffer[256] = "";
                    GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);
                    text = buffer;
                    owner = GetWindow(box, GW_OWNER);
                    PostMessageA(box, WM_COMMAND, IDOK, 0);
                    seen = true;
                    return;
                }
                Sleep(10);
            }
        });
    }
    ~MessageBoxWatcher() {
        if (watcher.joinable()) watcher.join();
    }
    void finish() {
        watcher.join();
        pumpUntil([] { return !FindWindowA("#32770", "Quorvel Message"); }, 5000);
    }

    std::thread watcher;
    std::atomic<bool> seen{false};
    std::string text;
    HWND owner = nullptr;
};

class ModuleWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program().started);
        ASSERT_TRUE(waitForIdle());
        realMsPerBusSecond = 0;
    }
};
