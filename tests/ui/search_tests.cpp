// The connection test and the search in the main window: their results,
// the lock on the controls while they run, F5 and Esc, the abort button and
// the status line after a search.
#include <atomic>
#include <string>
#include <vector>

#include "app/search_list.h"
#include "mbus/link/command_catalogue.h"
#include "tests/support/main_window_fixture.h"

namespace {

TEST_F(MainWindowTest, ConnectionTestWithOneDeviceShowsOk) {
    bus->addDevice(waterMeter(0x71543298, 11, 9600));
    runConnectionTest("OK");
}

TEST_F(MainWindowTest, ConnectionTestOnAnEmptyBusShowsNoConnection) { runConnectionTest("Keine Verbindung"); }

TEST_F(MainWindowTest, ConnectionTestExchangesAppearInTheRawDataWindow) {
    bus->addDevice(waterMeter(0x71543298, 11, 9600));
    start();
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_RAW_DATA, 0), 0);
    ASSERT_TRUE(mainWindow().rawDataWindow && IsWindow(mainWindow().rawDataWindow));
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_CONNECTION_TEST, BN_CLICKED), 0);
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));

    const std::string text = windowText(GetDlgItem(mainWindow().rawDataWindow, IDC_RAW_DATA_EDIT));
    int sent = 0;
    for (size_t at = text.find("TX:  10 40 FE 3E 16"); at != std::string::npos; at = text.find("TX:  10 40 FE", at + 1))
        ++sent;
    EXPECT_EQ(sent, 2) << text;
    EXPECT_NE(text.find("RX:  E5"), std::string::npos) << text;
}

TEST_F(MainWindowTest, SearchLocksTheControlsButLeavesAbortAndTheMenu) {
    bus->addDevice(temperatureConverter(0x10203040, 5, 9600));
    bus->addDevice(waterMeter(0x71543298, 11, 9600));
    start();
    for (HWND item : lockedControls()) ASSERT_TRUE(enabled(item));

    startHeld([] { SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0); });
    const std::vector<HWND> controls = lockedControls();
    for (size_t i = 0; i < controls.size(); ++i) {
        const bool abortButton = controls[i] == control(IDC_SEARCH_ABORT);
        EXPECT_EQ(enabled(controls[i]), abortButton) << "control #" << i;
    }
    EXPECT_TRUE(mainWindow().commandRunning);
    // The menu stays usable: the extended rates can be switched meanwhile.
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_EXTENDED_BAUDRATES, 0), 0);
    EXPECT_EQ(comboCount(control(IDC_BAUD_COMBO)), 8);
    // A second launch while one runs is refused.
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_CONNECTION_TEST, BN_CLICKED), 0);
    finishHeld();

    for (HWND item : lockedControls()) EXPECT_TRUE(enabled(item));
    EXPECT_FALSE(mainWindow().commandRunning);
    EXPECT_FALSE(IsWindowVisible(mainWindow().progressBar));
    EXPECT_EQ(currentCommand()->kind, CommandKind::SlaveSearch) << "the second launch was refused";
    EXPECT_EQ(rowCount(mainWindow().searchList), 2);
    EXPECT_EQ(controlText(IDC_SEARCH_STATUS), "Suche beendet: 2 Geräte");

    // The next search says at once that it runs: not the last one's end and
    // mask until its first step.
    startHeld([] { SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0); });
    EXPECT_EQ(controlText(IDC_SEARCH_STATUS), "Suche läuft ... ");
    EXPECT_EQ(controlText(IDC_SEARCH_MASK), "");
    finishHeld();
    EXPECT_EQ(controlText(IDC_SEARCH_STATUS), "Suche beendet: 2 Geräte");
}

// The keyboard: F5 starts the search wherever the focus is in the main
// window, Esc stops it while it runs.
TEST_F(MainWindowTest, F5StartsTheSearchAndEscStopsIt) {
    bus->addDevice(temperatureConverter(0x10203040, 5, 9600));
    bus->addDevice(waterMeter(0x71543298, 11, 9600));
    start();
    HWND list = mainWindow().searchList;
    SetFocus(list);
    gate.close();
    PostMessageA(list, WM_KEYDOWN, VK_F5, 1);
    ASSERT_TRUE(pumpUntil([this] { return gate.workerWaiting(); })) << "F5 started no search";
    ASSERT_NE(currentCommand(), nullptr);
    EXPECT_EQ(currentCommand()->kind, CommandKind::SlaveSearch);
    PostMessageA(list, WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_TRUE(pumpUntil([] { return appEngine().status().abortRequested.load(); })) << "Esc did not stop it";
    finishHeld();
    EXPECT_EQ(controlText(IDC_SEARCH_STATUS), "Suche abgebrochen.");
    // Without a search Esc raises nothing that would end the next one.
    PostMessageA(list, WM_KEYDOWN, VK_ESCAPE, 1);
    pumpFor(50);
    EXPECT_FALSE(appEngine().status().abortRequested.load());
}

// The status after a search says whether it ran through: an abort raised
// while the second mask is on the line ends it "abgebrochen" with
// the device found so far; a search that runs through is "beendet".
TEST_F(MainWindowTest, SearchStatusSaysWhetherTheSearchRanThrough) {
    struct Case {
        int abortAtSelection;  // 0: never
        const char* status;
        int rows;
        int selections;
    } cases[] = {
        {0, "Suche beendet: 2 Geräte", 2, 10},
        {2, "Suche abgebrochen.", 1, 2},
    };
    bus->addDevice(temperatureConverter(0x10203040, 5, 9600));
    bus->addDevice(waterMeter(0x71543298, 11, 9600));
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SendMessageA(mainWindow().searchList, LVM_DELETEALLITEMS, 0, 0);
        bus->clearLog();
        std::atomic<int> selections{0};
        bus->setFrameObserver([&](const SimFrame& f) {
            if (f.fromMaster && isSelection(f) && ++selections == c.abortAtSelection)
                appEngine().status().abortRequested = true;
        });
        SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0);
        ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));
        pumpFor(50);
        bus->setFrameObserver({});
        EXPECT_EQ(controlText(IDC_SEARCH_STATUS), c.status);
        EXPECT_EQ(rowCount(mainWindow().searchList), c.rows);
        EXPECT_EQ(bus->selectionCount(), c.selections);
    }
}

// Every ended outcome has its status text; only a search that ran through is
// "beendet", and it says how many devices it found.
TEST(SearchStatusText, OnlyASearchThatRanThroughIsBeendet) {
    struct Case {
        SearchState state;
        SearchOutcome outcome;
        const char* text;
        int found = 3;
    } cases[] = {
        {SearchState::NotStarted, SearchOutcome::Running, "Suche läuft ... "},
        {SearchState::Searching, SearchOutcome::Running, "Suche läuft ... "},
        {SearchState::Ended, SearchOutcome::Complete, "Suche beendet: kein Gerät", 0},
        {SearchState::Ended, SearchOutcome::Complete, "Suche beendet: 1 Gerät", 1},
        {SearchState::Ended, SearchOutcome::Complete, "Suche beendet: 5 Geräte", 5},
        {SearchState::Ended, SearchOutcome::Incomplete, "Suche beendet: 250 Geräte", 250},
        {SearchState::Ended, SearchOutcome::Aborted, "Suche abgebrochen."},
        {SearchState::Ended, SearchOutcome::PortLost, "Suche abgebrochen."},
        {SearchState::Ended, SearchOutcome::LineFault, "Suche abgebrochen."},
        {SearchState::Ended, SearchOutcome::Running, "Suche abgebrochen."},
    };
    for (const Case& c : cases) {
        SearchProgress progress{};
        progress.searchState = c.state;
        progress.outcome = c.outcome;
        progress.slavesFound = c.found;
        EXPECT_EQ(searchStatusText(progress), c.text) << static_cast<int>(c.outcome);
    }
}

TEST_F(MainWindowTest, AbortButtonOnlyRaisesTheFlag) {
    // Enabled while idle too; what a raised flag does to the next search is
    // the search's own business.
    start();
    ASSERT_TRUE(enabled(control(IDC_SEARCH_ABORT)));
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_ABORT, BN_CLICKED), 0);
    EXPECT_TRUE(appEngine().status().abortRequested);
    EXPECT_FALSE(workerActive());
    EXPECT_FALSE(mainWindow().commandRunning);
    EXPECT_TRUE(bus->masterFrames().empty()) << "nothing was sent";
}

}  // namespace
