#pragma once
// The service work inside the real program, for the UI tests: the main
// window with the real worker and engine against the simulated bus in
// virtual time, on a port driver of its own. The modal dialogs and boxes are
// driven from a second thread, as a user would answer them, while the
// user-interface thread runs their loops.

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/command_launch.h"
#include "app/service/device_service.h"
#include "app/service/service_job.h"
#include "app/startup.h"
#include "mbus/core/fixed_text.h"
#include "resources/resource.h"
#include "settings/port_settings.h"
#include "sim/simulated_bus.h"
#include "tests/support/sim_address.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/ui_helpers.h"

// COM 1 is the simulated bus at the rate the program opens it with.
class BusDriver : public PortDriver {
public:
    explicit BusDriver(std::shared_ptr<SimulatedBus> bus) : bus_(std::move(bus)) {}
    bool probe(int portNumber) override { return portNumber == 1; }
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
inline HWND waitForDialog(const char* caption, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        HWND window = FindWindowA("#32770", caption);
        if (window && IsWindowVisible(window)) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

inline void waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

constexpr int messageBoxTextId = 0xFFFF;

// The text of the next "Quorvel Message" box, answered with `button`.
inline std::string answerBox(int button = IDOK) {
    HWND box = waitForDialog("Quorvel Message");
    if (!box) return "(no box)";
    // The box fills its text while it is built.
    std::string text;
    waitUntil([&] { return !(text = windowText(GetDlgItem(box, messageBoxTextId))).empty(); });
    SendMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    return text;
}

// True when every line of the static's text fits its width in its font, so
// the control breaks no line of its own (which it would do at a hyphen).
inline bool linesFitUnwrapped(HWND label) {
    const std::string text = windowText(label);
    RECT client{};
    GetClientRect(label, &client);
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(label, WM_GETFONT, 0, 0)));
    bool fits = true;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        SIZE size{};
        GetTextExtentPoint32A(dc, text.c_str() + start, static_cast<int>(end - start), &size);
        fits = fits && size.cx <= client.right - client.left;
        start = end + 1;
    }
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    return fits;
}

inline void click(HWND dialog, int id) { SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

class ServiceWindows : public ::testing::Test {
protected:
    void SetUp() override {
        GetCurrentDirectoryA(MAX_PATH, previousDirectory_);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        GetTempFileNameA(temp, "qvs", 0, directory_);
        DeleteFileA(directory_);
        CreateDirectoryA(directory_, nullptr);
        SetCurrentDirectoryA(directory_);  // no Quorvel.ini: COM 1 at 9600 Bd
        for (SimDevice& d : defaultBusDevices()) bus->addDevice(std::move(d));
        appEngine().setSleep([this](int ms) { bus->sleep(ms); });
        ASSERT_TRUE(startMainWindow(GetModuleHandleA(nullptr), &driver));
        pumpPending();
    }

    void TearDown() override {
        if (helper.joinable()) helper.join();
        if (mainWindow().window && IsWindow(mainWindow().window)) {
            EXPECT_TRUE(idle());
            SendMessageA(mainWindow().window, WM_CLOSE, 0, 0);
        }
        pumpPending();
        UnregisterClassA("TESTBOX", GetModuleHandleA(nullptr));
        resetPortSettings();
        appEngine().setSleep({});
        SetCurrentDirectoryA(previousDirectory_);
        char ini[MAX_PATH + 16];
        formatText(ini, "%s\\Quorvel.ini", directory_);
        DeleteFileA(ini);
        RemoveDirectoryA(directory_);
    }

    static bool idle() {
        return pumpUntil([] { return !workerActive() && !serviceJobRunning() && !mainWindow().commandRunning; }, 20000);
    }

    void search() {
        SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0);
        ASSERT_TRUE(idle());
    }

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
        helper = std::thread([&] {
            driverWork();
            done = true;
        });
        ui();
        ASSERT_TRUE(pumpUntil([&] { return done.load(); }, 30000));
        helper.join();
    }

    std::shared_ptr<SimulatedBus> bus = std::make_shared<SimulatedBus>();
    BusDriver driver{bus};
    std::thread helper;

private:
    char previousDirectory_[MAX_PATH] = {};
    char directory_[MAX_PATH] = {};
};
