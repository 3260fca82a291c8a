// The line check's device list inside the real program: a check against the
// simulated bus in virtual time with a late, a weak and a damaged device; the
// list shows each device with its verdict word, painted in its colour, and
// its answer times. The modal window is driven from a second thread, as a
// user would.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/command_launch.h"
#include "app/service/line_check_runner.h"
#include "app/service/line_check_window.h"
#include "app/service/service_job.h"
#include "app/startup.h"
#include "export/line_check_picture.h"
#include "mbus/core/fixed_text.h"
#include "resources/service_ids.h"
#include "settings/port_settings.h"
#include "sim/simulated_bus.h"
#include "tests/support/sim_address.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/ui_helpers.h"
#include "tests/ui_service/service_window_fixture.h"
#include "tests/ui_service/window_picture.h"

namespace {

// Runs the line check on a simulated bus and reads the window's device list back as text and as
// pixels from the screen. The fixture installs the check and the bus's virtual sleep before the
// main window starts and removes both after it has closed. A test adds its devices first and then
// calls runCheck, where a helper thread starts the check, copies the list and closes the window
// while the main thread serves messages. The rows are copies, so they can be compared after the
// window is gone.
struct Row {
    std::string device;
    std::string verdict;
    std::string answers;
    COLORREF swatch = 0;  // what the screen shows in the middle of the verdict's swatch
};

class LineCheckPicture : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before start-up because the menu item for the check is shown only when there
        // is a check to run.
        setLineCheckRunner(checkTheLine);
        GetCurrentDirectoryA(MAX_PATH, previousDirectory_);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        GetTempFileNameA(temp, "qvp", 0, directory_);
        DeleteFileA(directory_);
        CreateDirectoryA(directory_, nullptr);
        SetCurrentDirectoryA(directory_);  // no Quorvel.ini: COM 1 at 9600 Bd
        // These become devices 0 to 3; what a test adds later follows behind them.
        for (SimDevice& d : defaultBusDevices()) bus->addDevice(std::move(d));
        // The engine's waits advance the bus's virtual time. The function captures this fixture,
        // so TearDown has to take it out before the fixture is destroyed.
        appEngine().setSleep([this](int ms) { bus->sleep(ms); });
        ASSERT_TRUE(startMainWindow(GetModuleHandleA(nullptr), &driver));
        pumpPending();
    }

    void TearDown() override {
        if (mainWindow().window && IsWindow(mainWindow().window)) {
            // A worker and a service job are separate activities, and both must have ended before
            // the window closes.
            EXPECT_TRUE(pumpUntil([] { return !workerActive() && !serviceJobRunning(); }, 20000));
            SendMessageA(mainWindow().window, WM_CLOSE, 0, 0);
        }
        pumpPending();
        UnregisterClassA("TESTBOX", GetModuleHandleA(nullptr));
        resetPortSettings();
        appEngine().setSleep({});
        setLineCheckRunner({});
        SetCurrentDirectoryA(previousDirectory_);
        char ini[MAX_PATH + 16];
        formatText(ini, "%s\\Quorvel.ini", directory_);
        DeleteFileA(ini);
        RemoveDirectoryA(directory_);
    }

    // Opens the window, runs the check and reads the device list (and a
    // picture of the window) before closing it.
    void runCheck() {
        // Written by the helper and polled by the main thread, hence atomic. It is also set when
        // the window did not appear, so the wait below still ends.
        std::atomic<bool> done{false};
        std::thread user([&] {
            HWND window = waitForDialog("Leitungsprüfung");
            if (window) {
                HWND list = GetDlgItem(window, IDC_LINE_CHECK_DEVICES);
                rowsBefore = rowCount(list);
                // Sent, not posted: the call returns after the window has handled it. The loop
                // below relies on the state already reading "Prüfung läuft ..." by then, or it
                // would end at once.
                SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_LINE_CHECK_RUN, BN_CLICKED), 0);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (windowText(GetDlgItem(window, IDC_LINE_CHECK_STATE)) == "Prüfung läuft ..." &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                state = windowText(GetDlgItem(window, IDC_LINE_CHECK_STATE));
                // The swatches are read from the screen, so the window is repainted and given 300
                // ms to show up there before the rows are read.
                RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                for (int r = 0; r < rowCount(list); ++r) rows.push_back(readRow(list, r));
                char title[80] = {};
                LVCOLUMNA column{};
                column.mask = LVCF_TEXT;
                column.pszText = title;
                column.cchTextMax = sizeof title;
                // The title is read back from the control because it carries the limit for answer
                // times, which depends on the baud rate.
                SendMessageA(list, LVM_GETCOLUMNA, 2, reinterpret_cast<LPARAM>(&column));
                answersTitle = title;
                savePicture(window, "line-check-picture");
                SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            }
            done = true;
        });
        SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_LINE_CHECK, 0), 0);
        // The helper's SendMessage calls are answered by this thread, and only while it handles
        // messages. Joining without pumping first could leave both threads waiting for each other.
        EXPECT_TRUE(pumpUntil([&] { return done.load(); }, 30000));
        user.join();
    }

    static Row readRow(HWND list, int r) {
        Row row{cellText(list, r, 0), cellText(list, r, 1), cellText(list, r, 2)};
        // A row scrolled out of view has no pixels to read, so it is brought into view and painted
        // first.
        SendMessageA(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(r), FALSE);
        RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        // The swatch is a square at the verdict cell's left, a few pixels in.
        RECT cell{};
        // LVM_GETSUBITEMRECT takes its input in the rectangle it fills: top is the column, here 1
        // for the verdict, and left the part wanted. Both are overwritten by the answer.
        cell.top = 1;
        cell.left = LVIR_BOUNDS;
        SendMessageA(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&cell));
        // Half the cell's height from the left edge is the middle of a square as high as the cell:
        // left 200, top 40 and bottom 60 give the point 210, 50.
        POINT middle{cell.left + (cell.bottom - cell.top) / 2, (cell.top + cell.bottom) / 2};
        ClientToScreen(list, &middle);
        HDC screen = GetDC(nullptr);
        row.swatch = GetPixel(screen, middle.x, middle.y);
        ReleaseDC(nullptr, screen);
        return row;
    }

    // Finds a row by address, so tests do not depend on the list's order. The pointer goes into
    // rows and holds until that vector changes; null means the device is not listed.
    const Row* rowOf(const std::string& device) const {
        for (const Row& r : rows)
            if (r.device == device) return &r;
        return nullptr;
    }

    // Declared before the driver, which is built from it; members are initialised in this order.
    std::shared_ptr<SimulatedBus> bus = std::make_shared<SimulatedBus>();
    BusDriver driver{bus};
    int rowsBefore = -1;
    std::string state;
    std::string answersTitle;
    std::vector<Row> rows;

private:
    char previousDirectory_[MAX_PATH] = {};
    char directory_[MAX_PATH] = {};
};

// Takes the expected colour from the same table that gives the verdict's word. The test thus
// proves that the swatch matches the table, not that a particular shade was chosen.
COLORREF colourOf(DeviceVerdict verdict) {
    const VerdictLook& look = verdictLook(verdict);
    return RGB(look.red, look.green, look.blue);
}

TEST_F(LineCheckPicture, ListsEveryDeviceWithItsVerdictColourAndAnswerTimes) {
    SimDevice late = plainMeter(0x72000002, 22);
    late.answersAtLatest = true;
    SimDevice damaged = plainMeter(0x73000003, 23);
    damaged.faults.damageEvery = 2;  // the search's header read whole, then every second answer broken
    SimDevice weak = plainMeter(0x71000001, 21);
    weak.faults.missEvery = 2;
    // The addresses are taken while the devices are still here; the moves below leave these
    // objects unusable for that.
    const std::string lateAddress = secondaryAddressOf(late);
    const std::string damagedAddress = secondaryAddressOf(damaged);
    const std::string weakAddress = secondaryAddressOf(weak);
    bus->addDevice(std::move(late));
    bus->addDevice(std::move(damaged));
    bus->addDevice(std::move(weak));

    runCheck();
    EXPECT_EQ(rowsBefore, 0);
    EXPECT_EQ(state, "Prüfung vollständig.");
    ASSERT_EQ(rows.size(), 7u);
    // 330 bit times at 9600 Bd are about 34.4 ms; with 50 ms added that is 84.4, shown as 85.
    EXPECT_EQ(answersTitle, "Antwortzeiten (Grenze 85 ms)");

    struct Expected {
        std::string device;
        DeviceVerdict verdict;
    };
    std::vector<Expected> expected = {{lateAddress, DeviceVerdict::Late},
                                      {damagedAddress, DeviceVerdict::Damaged},
                                      {weakAddress, DeviceVerdict::Weak}};
    for (int i = 0; i < 4; ++i) expected.push_back({secondaryAddressOf(bus->device(i)), DeviceVerdict::Fine});
    for (const Expected& e : expected) {
        const Row* row = rowOf(e.device);
        ASSERT_NE(row, nullptr) << e.device;
        EXPECT_EQ(row->verdict, verdictLook(e.verdict).word) << e.device;
        EXPECT_EQ(row->swatch, colourOf(e.verdict)) << e.device << " " << std::hex << row->swatch;
        // min/Median/max of three valid answers
        const std::string& times = row->answers;
        // Makes sure there are more than three characters, so that the position computed next
        // cannot wrap below zero.
        ASSERT_GT(times.size(), 3u) << e.device;
        EXPECT_EQ(times.substr(times.size() - 3), " ms") << times;
        // Two slashes separate three values, as in "70/78/84 ms".
        EXPECT_EQ(std::count(times.begin(), times.end(), '/'), 2) << times;
    }
    // The late device answers just inside the limit, its slowest time shown last.
    const std::string lateTimes = rowOf(lateAddress)->answers;
    // Reads from behind the last slash, and stoi stops at the blank before the unit: "70/78/84 ms"
    // gives 84.
    const int slowest = std::stoi(lateTimes.substr(lateTimes.rfind('/') + 1));
    EXPECT_GE(slowest, 77) << lateTimes;
    EXPECT_LE(slowest, 85) << lateTimes;
}

}  // namespace
