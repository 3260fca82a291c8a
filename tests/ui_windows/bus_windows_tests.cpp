// The secondary windows inside the real program: opened from the main
// window's menu, fed by the real worker and engine against the simulated bus
// in virtual time.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/command_launch.h"
#include "app/startup.h"
#include "mbus/core/fixed_text.h"
#include "resources/resource.h"
#include "settings/port_settings.h"
#include "sim/simulated_bus.h"
#include "tests/support/sim_address.h"
#include "tests/support/sim_port_driver.h"
#include "tests/support/sleep_gate.h"
#include "tests/support/ui_helpers.h"

namespace {

// Each test runs the real main window in an empty temporary directory, with a simulated bus behind
// the port driver. Menu commands and launch functions start the worker, and the test pumps
// messages until the worker is idle, then compares the window texts and lists with the expected
// bytes or the command's store. Every sleep of the engine passes the gate before it reaches the
// bus, so a test can hold the worker in the middle of a command. Starting needs the directory and
// the sleep function in place first.
class SecondaryWindowsOnTheBus : public ::testing::Test {
protected:
    void SetUp() override {
        GetCurrentDirectoryA(MAX_PATH, previousDirectory_);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // With 0 as its number GetTempFileNameA creates the file to reserve the name, so the file
        // must go before a directory can take that name.
        GetTempFileNameA(temp, "qvb", 0, directory_);
        DeleteFileA(directory_);
        CreateDirectoryA(directory_, nullptr);
        SetCurrentDirectoryA(directory_);  // no Quorvel.ini: COM 1 at 9600 Bd
        // The gate comes before the bus: while it is closed the worker stops here and virtual time
        // does not advance.
        appEngine().setSleep([this](int ms) {
            gate.pass();
            bus->sleep(ms);
        });
        ASSERT_TRUE(startMainWindow(GetModuleHandleA(nullptr), &driver));
        pumpPending();
    }

    void TearDown() override {
        // A test that failed with the gate closed leaves the worker waiting; unless it is released
        // first, the wait for the idle worker below can only time out.
        gate.release();
        if (mainWindow().window && IsWindow(mainWindow().window)) {
            EXPECT_TRUE(pumpUntil([] { return !workerActive(); }));
            SendMessageA(mainWindow().window, WM_CLOSE, 0, 0);
        }
        pumpPending();
        // A window class outlives its windows within a process, so it is removed here and the next
        // test starts without it.
        UnregisterClassA("TESTBOX", GetModuleHandleA(nullptr));
        resetPortSettings();
        // The sleep function captures this fixture, so the engine must drop it before the fixture
        // is destroyed.
        appEngine().setSleep({});
        appEngine().setRawDataSink({});
        // Windows does not remove a directory that is a process's current one, nor one that still
        // holds a file; hence the step back and the deleted ini file before RemoveDirectoryA.
        SetCurrentDirectoryA(previousDirectory_);
        char ini[MAX_PATH + 16];
        formatText(ini, "%s\\Quorvel.ini", directory_);
        DeleteFileA(ini);
        RemoveDirectoryA(directory_);
    }

    // SendMessageA returns only after the command is handled, so a test can read the new window's
    // handle on the next line.
    void menu(UINT command) { SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(command, 0), 0); }

    // The test thread keeps pumping while the worker runs, because the worker's output reaches the
    // windows through the event queue. A failed ASSERT leaves only this helper; the calling test
    // goes on.
    void runToEnd(void (*launch)()) {
        launch();
        ASSERT_TRUE(pumpUntil([] { return !workerActive(); }, 20000));
    }

    // Declared before the driver, whose initializer takes a copy of this pointer.
    std::shared_ptr<SimulatedBus> bus = std::make_shared<SimulatedBus>();
    SimPortDriver driver{bus};
    SleepGate gate;

private:
    char previousDirectory_[MAX_PATH] = {};
    char directory_[MAX_PATH] = {};
};

std::string rawText() { return windowText(GetDlgItem(mainWindow().rawDataWindow, IDC_RAW_DATA_EDIT)); }

TEST_F(SecondaryWindowsOnTheBus, ConnectionTestShowsBothExchangesInTheRawDataWindow) {
    bus->addDevice(waterMeter(0x71543298, 11, 9600));
    menu(IDM_RAW_DATA);
    ASSERT_TRUE(mainWindow().rawDataWindow);
    runToEnd(startConnectionTest);
    // The checksum is the low byte of 40 + FE = 13E, hence 3E before the closing 16. E5 is the
    // meter's single-byte acknowledgement, and the test makes the exchange twice.
    EXPECT_EQ(rawText(),
              "TX:  10 40 FE 3E 16 \r\nRX:  E5 \r\n"
              "TX:  10 40 FE 3E 16 \r\nRX:  E5 \r\n");
}

// With no device on the bus the receive line is still written, just without bytes, so each TX line
// keeps its RX line.
TEST_F(SecondaryWindowsOnTheBus, ConnectionTestWithoutAnswerShowsTheBareRxPrefix) {
    menu(IDM_RAW_DATA);
    runToEnd(startConnectionTest);
    EXPECT_EQ(rawText(),
              "TX:  10 40 FE 3E 16 \r\nRX:  \r\n"
              "TX:  10 40 FE 3E 16 \r\nRX:  \r\n");
}

TEST_F(SecondaryWindowsOnTheBus, RawDataWindowClosedDuringACommandGetsNothingMore) {
    bus->addDevice(waterMeter(0x71543298, 11, 9600));
    menu(IDM_RAW_DATA);
    HWND older = mainWindow().rawDataWindow;
    menu(IDM_RAW_DATA);
    HWND newer = mainWindow().rawDataWindow;
    ASSERT_NE(older, newer);

    // Closed before the launch, so that the worker is certain to stop at its first sleep, with the
    // TX line out and the RX line still to come.
    gate.close();
    startConnectionTest();
    ASSERT_TRUE(pumpUntil([this] { return gate.workerWaiting(); }));
    // The worker waits in the settle delay after its first frame; the line
    // comes as a batch through the event queue.
    EXPECT_TRUE(pumpUntil([&] {
        return windowText(GetDlgItem(newer, IDC_RAW_DATA_EDIT)) == "TX:  10 40 FE 3E 16 \r\n";
    })) << windowText(GetDlgItem(newer, IDC_RAW_DATA_EDIT));
    PostMessageA(newer, WM_CLOSE, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return !IsWindow(newer); }));
    EXPECT_EQ(mainWindow().rawDataWindow, nullptr);
    gate.release();
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }, 20000));
    // The lines after the close must not fall back to the older window, and losing the window must
    // not disturb the command, which still ends with OK.
    EXPECT_EQ(windowText(GetDlgItem(older, IDC_RAW_DATA_EDIT)), "");
    EXPECT_EQ(windowText(GetDlgItem(mainWindow().window, IDC_CONNECTION_RESULT)), "OK");
}

TEST_F(SecondaryWindowsOnTheBus, AnalysisWindowOpenedAfterAReadingIsEmptyUntilTheNext) {
    SimDevice meter = heatMeter(0x12345678, 3, 9600);
    bus->addDevice(meter);
    copyText(mainWindow().selectedSecondaryAddress, secondaryAddressOf(meter).c_str());
    formatText(mainWindow().selectedPrimaryAddress, "%d", meter.primaryAddress);
    runToEnd(requestParameters);
    const TelegramStore& store = currentCommand()->store;
    // A telegram number of 0 marks the first unused row. The bound is tested first, so a full
    // store is not read past its end.
    int rows = 0;
    while (rows < telegramStoreRows && store.rows[rows].telegramNo != 0) ++rows;
    ASSERT_GT(rows, 0) << "the heat meter was not read";
    ASSERT_EQ(store.rows[rows - 1].telegramNo, 2) << "two telegrams";

    menu(IDM_DATA_ANALYSIS);
    HWND list = mainWindow().analysisList;
    ASSERT_TRUE(list);
    // Opening the window does not fill it from the stored reading; rows come only with the next
    // one.
    EXPECT_EQ(rowCount(list), 0);

    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_GET_PARAMETERS, BN_CLICKED), 0);
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }, 20000));
    ASSERT_EQ(rowCount(list), rows);
    for (int row = 0; row < rows; ++row) {
        // Looked up again through currentCommand(), since the reference above was taken from the
        // first reading's command.
        const RecordRow& r = currentCommand()->store.rows[row];
        EXPECT_EQ(cellText(list, row, 0), std::to_string(r.telegramNo)) << row;
        EXPECT_EQ(cellText(list, row, 1), std::to_string(r.recordNo)) << row;
        EXPECT_EQ(cellText(list, row, 2), r.description) << row;
        EXPECT_EQ(cellText(list, row, 3), r.unit) << row;
        EXPECT_EQ(cellText(list, row, 4), r.value) << row;
    }
    EXPECT_EQ(cellText(list, 0, 1), "1");
}

// A further window opens beside the older one, not on top of it, and an
// analysis window names the device whose records it holds: the older one,
// no longer filled, still says whose they are while another device is read.
TEST_F(SecondaryWindowsOnTheBus, FurtherWindowsAreOffsetAndTheAnalysisNamesItsDevice) {
    const SimDevice first = heatMeter(0x12345678, 3, 9600);
    const SimDevice second = waterMeter(0x71543298, 11, 9600);
    bus->addDevice(first);
    bus->addDevice(second);
    for (UINT command : {IDM_RAW_DATA, IDM_DATA_ANALYSIS}) {
        SCOPED_TRACE(command);
        menu(command);
        HWND older = command == IDM_RAW_DATA ? mainWindow().rawDataWindow.load() : mainWindow().analysisWindow;
        menu(command);
        HWND newer = command == IDM_RAW_DATA ? mainWindow().rawDataWindow.load() : mainWindow().analysisWindow;
        ASSERT_NE(older, newer);
        RECT a{}, b{};
        GetWindowRect(older, &a);
        GetWindowRect(newer, &b);
        EXPECT_GT(b.left, a.left);
        EXPECT_GT(b.top, a.top);
        // An equal width shows that the second window was moved and not merely resized.
        EXPECT_EQ(b.right - b.left, a.right - a.left);
    }
    // This is the second analysis window of the loop and the one being filled; it becomes the
    // older one when the third opens below.
    HWND older = mainWindow().analysisWindow;
    EXPECT_EQ(windowText(older), "M-Bus Datenanalyse");
    copyText(mainWindow().selectedSecondaryAddress, secondaryAddressOf(first).c_str());
    runToEnd(requestParameters);
    EXPECT_EQ(windowText(older), "M-Bus Datenanalyse - " + secondaryAddressOf(first));
    const int rows = rowCount(mainWindow().analysisList);
    EXPECT_GT(rows, 0);

    // A third window takes the readings; the older keeps its device's rows
    // and its name.
    menu(IDM_DATA_ANALYSIS);
    HWND newest = mainWindow().analysisWindow;
    copyText(mainWindow().selectedSecondaryAddress, secondaryAddressOf(second).c_str());
    runToEnd(requestParameters);
    EXPECT_EQ(windowText(newest), "M-Bus Datenanalyse - " + secondaryAddressOf(second));
    EXPECT_EQ(windowText(older), "M-Bus Datenanalyse - " + secondaryAddressOf(first));
    EXPECT_EQ(rowCount(GetDlgItem(older, IDC_ANALYSIS_LIST)), rows);
}

}  // namespace
