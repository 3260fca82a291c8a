// The main window against the simulated bus: start-up texts, menu, the
// baud-rate list, the commands on the worker thread with their lock, the
// setting commands' outcome, the port selection window, and closing while
// a command runs.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/command_launch.h"
#include "app/main_window.h"
#include "app/search_list.h"
#include "app/startup.h"
#include "mbus/core/fixed_text.h"
#include "mbus/link/command_catalogue.h"
#include "resources/resource.h"
#include "settings/ini_file.h"
#include "settings/port_settings.h"
#include "sim/simulated_bus.h"
#include "tests/support/sim_address.h"
#include "tests/support/sleep_gate.h"
#include "tests/support/ui_helpers.h"
#include "tests/support/window_picture.h"

namespace {

// One opening of the port onto the shared bus. Each open gets its own, so a
// port that was closed stays closed while the bus lives on.
class BusPort : public PortDevice {
public:
    explicit BusPort(std::shared_ptr<SimulatedBus> bus) : bus_(std::move(bus)) {}
    bool write(const std::uint8_t* bytes, int count) override { return !closed_ && !gone && bus_->write(bytes, count); }
    bool read(std::uint8_t* buffer, int capacity, int& count) override {
        count = 0;
        return !closed_ && !gone && bus_->read(buffer, capacity, count);
    }
    void close() override { closed_ = true; }
    bool isClosed() const { return closed_; }
    // An adapter pulled out: every call fails and the device says why.
    PortFailureInfo lastFailure() const override {
        if (gone) return {PortFailure::Gone, 2};
        return {};
    }

    std::atomic<bool> gone{false};

private:
    std::shared_ptr<SimulatedBus> bus_;
    std::atomic<bool> closed_{false};
};

// COM 1 is the simulated bus; every other port is missing. An open port
// does not probe (it is held exclusively).
class BusDriver : public PortDriver {
public:
    explicit BusDriver(std::shared_ptr<SimulatedBus> bus) : bus_(std::move(bus)) {}
    bool probe(int portNumber) override { return portNumber == 1 && !anyOpen(); }
    PortOpenResult open(int portNumber, std::int32_t baudRate) override {
        if (portNumber != 1) {
            // Stands in for the ownerless failure box the window shows after
            // a failed open (the user can still reach the windows beneath
            // it): onFailedOpen is what the user does meanwhile, so no real
            // box is asked for.
            if (onFailedOpen) onFailedOpen();
            return {};
        }
        bus_->setLineBaudRate(baudRate);
        opened.push_back(std::make_shared<BusPort>(bus_));
        return {SerialPort::attach(opened.back()), PortOpenError::none};
    }
    void close(SerialPort& port) override { SerialPort::close(port); }
    bool anyOpen() const {
        for (const auto& port : opened)
            if (!port->isClosed()) return true;
        return false;
    }

    std::vector<std::shared_ptr<BusPort>> opened;  // user-interface thread only
    std::function<void()> onFailedOpen;            // what the user does while the failure box is up

private:
    std::shared_ptr<SimulatedBus> bus_;
};

HWND control(int id) { return GetDlgItem(mainWindow().window, id); }
std::string controlText(int id) { return windowText(control(id)); }
bool enabled(HWND window) { return IsWindowEnabled(window) != FALSE; }

std::string columnTitle(HWND list, int index) {
    char text[64] = {};
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
    return text;
}

int comboCount(HWND combo) { return static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0)); }
int comboSelection(HWND combo) { return static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0)); }

std::string menuText(HMENU menu, UINT item, UINT how) {
    char text[128] = {};
    GetMenuStringA(menu, item, text, sizeof text, how);
    return text;
}

// The box the worker shows for a failed setting command, once it is up
// (while it is being built its text control may not hold the text yet).
HWND findCommandBox() {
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

    void runConnectionTest(const char* expected);

    void selectDevice(const SimDevice& device) {
        copyText(mainWindow().selectedSecondaryAddress, secondaryAddressOf(device).c_str());
        formatText(mainWindow().selectedPrimaryAddress, "%d", device.primaryAddress);
    }

    std::shared_ptr<SimulatedBus> bus = std::make_shared<SimulatedBus>();
    BusDriver driver{bus};
    SleepGate gate;

private:
    char originalDirectory_[MAX_PATH] = {};
    char directory_[MAX_PATH] = {};
};

// The controls whose enabled state the lock switches, main window first.
std::vector<HWND> lockedControls() {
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

TEST_F(MainWindowTest, StartsWithTheGermanTextsMenuListsAndThePortOpen) {
    start();
    const MainWindow& ui = mainWindow();
    ASSERT_TRUE(IsWindowVisible(ui.window));
    char className[32] = {};
    GetClassNameA(ui.window, className, sizeof className);
    EXPECT_STREQ(className, "TESTBOX");
    EXPECT_EQ(windowText(ui.window), "Quorvel v1.0");

    struct Shown {
        int id;
        const char* text;
    };
    const Shown shown[] = {
        {IDC_COM_PORTS, "COM - Ports"},
        {IDC_BAUD_LABEL, "Baudrate:"},
        {IDC_GROUP_COMMUNICATION, "Kommunikation M-Bus"},
        {IDC_CONNECTION_TEST, "Verbindungstest"},
        {IDC_GROUP_SEARCH, "Suche am M-Bus"},
        {IDC_SEARCH_HINT, "Automatische Ermittlung der Adressen der M-Bus-Geräte"},
        {IDC_SEARCH_START, "Suche starten"},
        {IDC_SEARCH_ABORT, "Suche abbrechen"},
        {IDC_STATUS_LABEL, "Status"},
        {IDC_SEARCH_MASK_LABEL, "Suchmaske"},
        {IDC_SELECT_HINT, "Auswahl des Zählers durch Anklicken der Sekundäradresse"},
        {IDC_GROUP_MODULE, "Modul - Parameter"},
        {IDC_DEVICE_LABEL, "M-Bus-Gerät:"},
        {IDC_TYPE_LABEL, "Typ:"},
        {IDC_PARAMETER_HINT, "Zu ändernden Parameter anklicken"},
        {IDC_GET_PARAMETERS, "Parameter abrufen"},
        {IDC_CONNECTION_RESULT, ""},
        // No file: port 1 at 9600 Bd.
        {IDC_PORT_STATUS, "COM 1: 9600 8 EVEN 1"},
    };
    for (const Shown& row : shown) EXPECT_EQ(controlText(row.id), row.text) << "control " << row.id;

    HMENU menu = GetMenu(ui.window);
    EXPECT_EQ(menuText(menu, 0, MF_BYPOSITION), "Datei");
    EXPECT_EQ(menuText(menu, 1, MF_BYPOSITION), "Optionen");
    EXPECT_EQ(menuText(menu, 2, MF_BYPOSITION), "Info...");
    EXPECT_EQ(menuText(GetSubMenu(menu, 0), IDM_EXIT, MF_BYCOMMAND), "Beenden");
    EXPECT_EQ(menuText(GetSubMenu(menu, 1), IDM_RAW_DATA, MF_BYCOMMAND), "M-Bus Rohdaten");
    EXPECT_EQ(menuText(GetSubMenu(menu, 1), IDM_DATA_ANALYSIS, MF_BYCOMMAND), "M-Bus Datenanalyse");
    EXPECT_EQ(menuText(GetSubMenu(menu, 1), IDM_EXTENDED_BAUDRATES, MF_BYCOMMAND), "Erweiterte Baudraten");
    EXPECT_EQ(menuText(GetSubMenu(menu, 2), IDM_INFO, MF_BYCOMMAND), "&Info...");
    EXPECT_EQ(GetMenuState(menu, IDM_EXTENDED_BAUDRATES, MF_BYCOMMAND) & MF_CHECKED, 0u);

    EXPECT_EQ(comboCount(control(IDC_BAUD_COMBO)), 6);
    EXPECT_EQ(comboSelection(control(IDC_BAUD_COMBO)), 5);
    EXPECT_EQ(columnTitle(ui.searchList, 0), "Sekundär");
    EXPECT_EQ(columnTitle(ui.searchList, 1), "Primär");
    EXPECT_EQ(columnTitle(ui.parameterList, 0), "Parameter");
    EXPECT_EQ(columnTitle(ui.parameterList, 1), "Wert");
    EXPECT_NE(ui.boldListFont, nullptr);
    EXPECT_NE(ui.normalListFont, nullptr);

    for (HWND panel : {ui.baudRatePanel, ui.primaryAddressPanel, ui.temperatureOffsetPanel, ui.sensorTypePanel}) {
        ASSERT_TRUE(IsWindow(panel));
        EXPECT_EQ(GetParent(panel), ui.window);
        EXPECT_FALSE(IsWindowVisible(panel));
    }
    EXPECT_EQ(comboCount(GetDlgItem(ui.baudRatePanel, IDC_PANEL_COMBO)), 6);
    EXPECT_EQ(comboSelection(GetDlgItem(ui.baudRatePanel, IDC_PANEL_COMBO)), -1);
    EXPECT_EQ(comboCount(GetDlgItem(ui.sensorTypePanel, IDC_PANEL_COMBO)), 12);

    EXPECT_FALSE(IsWindowVisible(ui.progressBar));
    EXPECT_NE(GetWindowLongPtrA(ui.progressBar, GWL_STYLE) & PBS_MARQUEE, 0);

    ASSERT_EQ(driver.opened.size(), 1u);
    EXPECT_EQ(bus->lineBaudRate(), 9600);
    EXPECT_EQ(storedInt("port"), -1) << "start-up must not create the file";

    UpdateWindow(ui.window);
    pumpFor(300);
    saveWindowPicture(ui.window, directoryOfProgram() + "artifacts\\main_window.bmp");
}

TEST_F(MainWindowTest, StoredHighRateStartsWithoutSelectionAndExtendedRatesToggle) {
    writeIni("[COM]\r\nport=1\r\nbaudrate=38400\r\n");
    start();
    HWND combo = control(IDC_BAUD_COMBO);
    HMENU menu = GetMenu(mainWindow().window);
    EXPECT_EQ(controlText(IDC_PORT_STATUS), "COM 1: 38400 8 EVEN 1");
    EXPECT_EQ(bus->lineBaudRate(), 38400);
    EXPECT_EQ(comboCount(combo), 6);
    EXPECT_EQ(comboSelection(combo), -1);

    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_EXTENDED_BAUDRATES, 0), 0);
    EXPECT_EQ(comboCount(combo), 8);
    EXPECT_EQ(comboSelection(combo), -1);
    EXPECT_NE(GetMenuState(menu, IDM_EXTENDED_BAUDRATES, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(driver.opened.size(), 1u) << "the option does not touch the port";

    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_EXTENDED_BAUDRATES, 0), 0);
    EXPECT_EQ(comboCount(combo), 6);
    EXPECT_EQ(GetMenuState(menu, IDM_EXTENDED_BAUDRATES, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(bus->lineBaudRate(), 38400);
}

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

// Edit 1019 is empty while the test runs; the request goes out twice and
// only the second answer decides.
void MainWindowTest::runConnectionTest(const char* expected) {
    start();
    SetDlgItemTextA(mainWindow().window, IDC_CONNECTION_RESULT, "stale");
    startHeld([] { SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_CONNECTION_TEST, BN_CLICKED), 0); });
    EXPECT_EQ(controlText(IDC_CONNECTION_RESULT), "");
    EXPECT_TRUE(IsWindowVisible(mainWindow().progressBar));
    finishHeld();
    EXPECT_EQ(controlText(IDC_CONNECTION_RESULT), expected);
    EXPECT_EQ(bus->countMasterFrames(isSndNke), 2);
    EXPECT_FALSE(IsWindowVisible(mainWindow().progressBar));
}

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

TEST_F(MainWindowTest, SelectingAFoundDeviceReadsItsParameters) {
    const int converter = bus->addDevice(temperatureConverter(0x10203040, 5, 9600));
    start();
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0);
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));
    ASSERT_EQ(rowCount(mainWindow().searchList), 1);
    bus->clearLog();

    LVITEMA state = {};
    state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    state.state = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessageA(mainWindow().searchList, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));

    const std::string address = secondaryAddressOf(bus->device(converter));
    EXPECT_EQ(controlText(IDC_DEVICE_ADDRESS), address);
    EXPECT_STREQ(mainWindow().selectedSecondaryAddress, address.c_str());
    EXPECT_EQ(controlText(IDC_DEVICE_TYPE), "T/M-Converter");
    EXPECT_GT(bus->reqUd2Count(), 0);
    ASSERT_GT(rowCount(mainWindow().parameterList), 1);
    for (int row = 0; row < 2; ++row) {
        char value[256];
        listGetCellText(mainWindow().parameterList, row, 1, value);
        EXPECT_STRNE(value, "") << "value of row " << row;
    }
}

// The T/M-Converter's temperature offset of -15 tenths, as the simulator
// sends it (VIF E7 with the VIFE 7A, 1 °C) and as a converter that sends it
// with VIF 66 (0.1 °C): the parameter list shows the record's value text as
// tenths either way, -1.5 °C.
TEST_F(MainWindowTest, TemperatureOffsetRowShowsTheRecordsTenthsForBothEncodings) {
    SimDevice simulated = temperatureConverter(0x10203040, 5, 9600);
    simulated.temperature.temperatureOffsetTenths = -15;
    SimDevice vif66 = simulated;
    vif66.id = 0x10203041;
    vif66.primaryAddress = 6;
    vif66.model = SimModel::Meter;
    vif66.telegrams = {{{0x05, 0x7C, 0x03, 'm',  'h', 'O', 0xB8, 0x9E, 0xD8, 0x42,  // resistance 108.31 Ohm
                         0x02, 0xFC, 0x03, 'm',  'h', 'O', 0x7A, 0x00, 0x00,        // resistance offset 0
                         0x02, 0x66, 0xD5, 0x00,                                    // temperature 21.3 °C
                         0x41, 0x7C, 0x03, 'p',  'y', 'T', 0x01,                    // sensor type 1
                         0x41, 0x66, 0xF1},                                         // offset -15 x 0.1 °C
                        {}}};
    bus->addDevice(simulated);
    bus->addDevice(vif66);
    start();
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0);
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));
    ASSERT_EQ(rowCount(mainWindow().searchList), 2);
    for (const SimDevice* device : {&simulated, &vif66}) {
        const std::string address = secondaryAddressOf(*device);
        SCOPED_TRACE(address);
        int row = -1;
        for (int i = 0; i < rowCount(mainWindow().searchList); ++i) {
            char text[256];
            listGetCellText(mainWindow().searchList, i, 0, text);
            if (address == text) row = i;
        }
        ASSERT_GE(row, 0);
        LVITEMA state = {};
        state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
        state.state = LVIS_FOCUSED | LVIS_SELECTED;
        SendMessageA(mainWindow().searchList, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
        ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));
        ASSERT_EQ(controlText(IDC_DEVICE_TYPE), "T/M-Converter");
        ASSERT_EQ(rowCount(mainWindow().parameterList), 7);
        char label[256];
        char value[256];
        listGetCellText(mainWindow().parameterList, 6, 0, label);
        listGetCellText(mainWindow().parameterList, 6, 1, value);
        EXPECT_STREQ(label, "Temperatur-Offset");
        EXPECT_STREQ(value, "-1.5 °C");
        listGetCellText(mainWindow().parameterList, 4, 1, value);
        EXPECT_STRNE(value, "") << "Temperatur";
    }
}

TEST_F(MainWindowTest, SettingCommandOutcomes) {
    // A failed setting shows its box and keeps the lock until it is
    // confirmed; nothing is read afterwards. A successful one reads again.
    struct Case {
        const char* name;
        std::function<void()> launch;
        const char* message;
    };
    const Case cases[] = {
        {"SET_PRIMARY_ADDRESS", [] { requestSetPrimaryAddress(7); }, "Die Primäradresse konnte nicht gesetzt werden!"},
        {"SET_BAUDRATE", [] { requestSetBaudRate(2400); }, "Die Baudrate konnte nicht gesetzt werden!"},
        {"SND_UD_SET_TEMP", [] { requestSetTemperatureOffset(15); },
         "Der Temperatur-Offset konnte nicht gesetzt werden!"},
        {"SND_UD_SET_SENSOR", [] { requestSetSensorType(3); }, "Der Sensortyp konnte nicht gesetzt werden!"},
    };
    const SimDevice absent = temperatureConverter(0x99999999, 9, 9600);
    start();
    const DWORD windowThread = GetCurrentThreadId();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        selectDevice(absent);  // on the bus there is nobody
        bus->clearLog();
        // The box is modal on the window's thread: a helper reads and
        // confirms it while this thread is inside it.
        struct Seen {
            std::string text;
            DWORD thread = 0;
            bool locked = false;
            bool progressShown = false;
            bool workerRunning = false;
        };
        Seen seen;  // the helper's until it is joined
        std::atomic<bool> confirmed{false};
        std::atomic<bool> stop{false};
        std::thread confirmer([&] {
            while (!stop) {
                HWND box = findCommandBox();
                std::string text = box ? windowText(GetDlgItem(box, messageBoxTextId)) : "";
                if (text.empty()) {
                    Sleep(5);
                    continue;
                }
                seen.text = text;
                seen.thread = GetWindowThreadProcessId(box, nullptr);
                seen.locked = !enabled(control(IDC_CONNECTION_TEST));
                seen.progressShown = IsWindowVisible(mainWindow().progressBar) != FALSE;
                seen.workerRunning = workerActive();
                // A confirmation that comes before the box's own loop runs
                // can go astray: confirm until the box is gone.
                while (!stop && IsWindow(box)) {
                    PostMessageA(box, WM_COMMAND, IDOK, 0);
                    Sleep(20);
                }
                confirmed = true;
                return;
            }
        });
        test.launch();
        const bool ended = pumpUntil([&] { return confirmed && !workerActive(); });
        stop = true;
        confirmer.join();
        ASSERT_TRUE(ended) << "no message box";
        EXPECT_EQ(seen.text, test.message);
        EXPECT_EQ(seen.thread, windowThread) << "the box opens on the window's thread";
        EXPECT_TRUE(seen.locked) << "still locked while the box is up";
        EXPECT_TRUE(seen.progressShown);
        EXPECT_TRUE(seen.workerRunning) << "the worker waits for the confirmation";
        EXPECT_TRUE(enabled(control(IDC_CONNECTION_TEST)));
        EXPECT_EQ(bus->reqUd2Count(), 0) << "no reading after a failure";
    }
}

TEST_F(MainWindowTest, SuccessfulPrimaryAddressChangeReadsTheDeviceAgain) {
    const int converter = bus->addDevice(temperatureConverter(0x10203040, 5, 9600));
    start();
    selectDevice(bus->device(converter));
    requestSetPrimaryAddress(42);
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));
    EXPECT_EQ(findCommandBox(), nullptr);
    EXPECT_EQ(bus->device(converter).primaryAddress, 42);
    EXPECT_GT(bus->reqUd2Count(), 0) << "the follow-up reading ran";
    EXPECT_EQ(currentCommand()->kind, CommandKind::GetData);
}

TEST_F(MainWindowTest, SuccessfulBaudRateChangeStoresTheRateAndReopensThePort) {
    const int converter = bus->addDevice(temperatureConverter(0x10203040, 5, 9600));
    start();
    selectDevice(bus->device(converter));
    requestSetBaudRate(2400);
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));
    EXPECT_EQ(findCommandBox(), nullptr);
    EXPECT_EQ(bus->device(converter).baudRate, 2400);
    EXPECT_EQ(comboSelection(control(IDC_BAUD_COMBO)), 3);
    EXPECT_EQ(storedInt("baudrate"), 2400);
    EXPECT_EQ(controlText(IDC_PORT_STATUS), "COM 1: 2400 8 EVEN 1");
    EXPECT_EQ(bus->lineBaudRate(), 2400);
    EXPECT_EQ(currentCommand()->kind, CommandKind::GetData);
    EXPECT_NE(currentCommand()->store.rows[0].telegramNo, 0) << "read again at the new rate";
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

TEST_F(MainWindowTest, ExitClosesThePortDeletesTheFontsAndEndsTheLoop) {
    // "Beenden" and the title bar's close button (command 1 is the dialog
    // manager's Enter and closes nothing, see the panel tests).
    for (bool fromMenu : {true, false}) {
        SCOPED_TRACE(fromMenu ? "Beenden" : "close button");
        start();
        HWND window = mainWindow().window;
        if (fromMenu)
            SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDM_EXIT, 0), 0);
        else
            SendMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_TRUE(driver.opened.back()->isClosed());
        EXPECT_EQ(mainWindow().boldListFont, nullptr);
        EXPECT_EQ(mainWindow().normalListFont, nullptr);
        MSG quit;
        ASSERT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(quit.wParam, 0u);
        UnregisterClassA("TESTBOX", GetModuleHandleA(nullptr));
        resetPortSettings();
    }
}

TEST_F(MainWindowTest, ClassThatCannotBeRegisteredShowsFehlerAndStartUpGoesOn) {
    // A class of that name exists already, so the registration fails.
    WNDCLASSA taken = {};
    taken.lpfnWndProc = DefWindowProcA;
    taken.cbWndExtra = DLGWINDOWEXTRA;
    taken.hInstance = GetModuleHandleA(nullptr);
    taken.lpszClassName = "TESTBOX";
    ASSERT_NE(RegisterClassA(&taken), 0);

    std::atomic<bool> confirmed{false};
    std::string shown;
    const DWORD testThread = GetCurrentThreadId();
    std::thread confirmer([&] {
        // The box of the test's own thread with an empty title and a text.
        for (int i = 0; i < 2000 && !confirmed; ++i) {
            HWND box = nullptr;
            while ((box = FindWindowExA(nullptr, box, "#32770", "")) != nullptr) {
                // Read the text once the box is up: while it is being built
                // the text control may not hold it yet.
                if (GetWindowThreadProcessId(box, nullptr) != testThread || !IsWindowVisible(box)) continue;
                const std::string text = windowText(GetDlgItem(box, messageBoxTextId));
                if (text.empty()) continue;
                shown = text;
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                confirmed = true;
                break;
            }
            Sleep(5);
        }
    });
    const bool started = startMainWindow(GetModuleHandleA(nullptr), &driver);
    confirmer.join();
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(shown, "Fehler");
    EXPECT_TRUE(started);
    EXPECT_EQ(controlText(IDC_PORT_STATUS), "COM 1: 9600 8 EVEN 1") << "start-up went on";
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

// Behind the ownerless failure box of the start-up's port opening, the main
// window shows but takes no input: the lists have no columns yet and the
// baud list is empty. It takes input once start-up is done.
TEST_F(MainWindowTest, MainWindowTakesNoInputUntilStartUpIsDone) {
    writeIni("[COM]\r\nport=2\r\n");
    bool shownBehindTheBox = false;
    bool enabledBehindTheBox = true;
    driver.onFailedOpen = [&] {
        shownBehindTheBox = IsWindowVisible(mainWindow().window) != FALSE;
        enabledBehindTheBox = enabled(mainWindow().window);
    };
    start();
    EXPECT_TRUE(shownBehindTheBox);
    EXPECT_FALSE(enabledBehindTheBox);
    EXPECT_TRUE(enabled(mainWindow().window));
    EXPECT_EQ(comboCount(control(IDC_BAUD_COMBO)), 6);
}

// The search mask edit shows a whole mask of 23 characters; it keeps its
// place in the layout.
TEST_F(MainWindowTest, SearchMaskEditShowsTheWholeMask) {
    start();
    HWND edit = control(IDC_SEARCH_MASK);
    RECT place = {264, 144, 0, 0};
    MapDialogRect(mainWindow().window, &place);
    RECT frame;
    GetWindowRect(edit, &frame);
    MapWindowPoints(nullptr, mainWindow().window, reinterpret_cast<POINT*>(&frame), 2);
    EXPECT_EQ(frame.left, place.left);
    EXPECT_EQ(frame.top, place.top);

    RECT format = {};
    SendMessageA(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    HDC dc = GetDC(edit);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(edit, WM_GETFONT, 0, 0)));
    for (const char* mask : {"9F FF FF FF FF FF FF FF", "FF FF FF FF FF FF FF FF", "00 00 00 00 FF FF FF FF"}) {
        SIZE size = {};
        GetTextExtentPoint32A(dc, mask, lstrlenA(mask), &size);
        EXPECT_LE(size.cx, format.right - format.left) << mask;
    }
    SelectObject(dc, old);
    ReleaseDC(edit, dc);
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

// "Schnelle Buszeiten (EN 13757-2)": off without a file, checked and stored
// by the menu, handed to the next command, and checked again at the next
// start.
TEST_F(MainWindowTest, FastBusTimingOptionIsStoredAndGoesIntoTheCommand) {
    start();
    HMENU menu = GetMenu(mainWindow().window);
    EXPECT_EQ(menuText(GetSubMenu(menu, 1), IDM_FAST_TIMING, MF_BYCOMMAND), "Schnelle Buszeiten (EN 13757-2)");
    EXPECT_EQ(GetMenuState(menu, IDM_FAST_TIMING, MF_BYCOMMAND) & MF_CHECKED, 0u);
    startConnectionTest();
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));
    EXPECT_EQ(currentCommand()->timing, TimingProfile::Classic);

    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_FAST_TIMING, 0), 0);
    EXPECT_NE(GetMenuState(menu, IDM_FAST_TIMING, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(storedInt("fasttiming"), 1);
    EXPECT_EQ(driver.opened.size(), 1u) << "the option does not touch the port";
    startConnectionTest();
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));
    EXPECT_EQ(currentCommand()->timing, TimingProfile::Fast);

    SendMessageA(mainWindow().window, WM_CLOSE, 0, 0);
    pumpFor(20);
    UnregisterClassA("TESTBOX", GetModuleHandleA(nullptr));
    resetPortSettings();
    start();
    menu = GetMenu(mainWindow().window);
    EXPECT_NE(GetMenuState(menu, IDM_FAST_TIMING, MF_BYCOMMAND) & MF_CHECKED, 0u);
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_FAST_TIMING, 0), 0);
    EXPECT_EQ(GetMenuState(menu, IDM_FAST_TIMING, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(storedInt("fasttiming"), 0);
}

TEST_F(MainWindowTest, KeyboardGoesToThePanelsButNotToTheMainWindow) {
    start();
    const MainWindow& ui = mainWindow();
    MSG inPanel = {GetDlgItem(ui.primaryAddressPanel, IDC_PANEL_EDIT), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    MSG inMainWindow = {control(IDC_CONNECTION_TEST), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    EXPECT_TRUE(routeDialogKeyboard(inPanel));
    EXPECT_FALSE(routeDialogKeyboard(inMainWindow));
}

// Closing while a command of each kind runs: the window goes at once, the
// worker finds it gone, shows nothing, closes the port it used and ends.
struct CommandLaunch {
    const char* name;
    void (*launch)();
};

void PrintTo(const CommandLaunch& launch, std::ostream* out) { *out << launch.name; }

class CloseDuringCommandTest : public MainWindowTest, public ::testing::WithParamInterface<CommandLaunch> {};

TEST_P(CloseDuringCommandTest, EndsWithoutWaitingAndTheWorkerLetsGo) {
    const int converter = bus->addDevice(temperatureConverter(0x10203040, 5, 9600));
    start();
    selectDevice(bus->device(converter));
    startHeld(GetParam().launch);
    EXPECT_STREQ(commandName(currentCommand()->kind), GetParam().name);
    HWND window = mainWindow().window;
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window)) << "closed without waiting for the worker";
    ASSERT_FALSE(driver.opened.empty());
    EXPECT_FALSE(driver.opened.back()->isClosed()) << "the device is not closed under the worker";

    finishHeld();
    EXPECT_TRUE(driver.opened.back()->isClosed()) << "the worker closed the port at its end";
    EXPECT_EQ(findCommandBox(), nullptr);
    EXPECT_FALSE(mainWindow().commandRunning);
}

const CommandLaunch commandLaunches[] = {
    {"HALLO", [] { startConnectionTest(); }},
    {"SLAVE_SEARCH", [] { startSearch(); }},
    {"GET_DATA", [] { requestParameters(); }},
    {"SET_PRIMARY_ADDRESS", [] { requestSetPrimaryAddress(7); }},
    {"SET_BAUDRATE", [] { requestSetBaudRate(2400); }},
    {"SND_UD_SET_TEMP", [] { requestSetTemperatureOffset(15); }},
    {"SND_UD_SET_SENSOR", [] { requestSetSensorType(3); }},
};

INSTANTIATE_TEST_SUITE_P(EveryCommand, CloseDuringCommandTest, ::testing::ValuesIn(commandLaunches),
                         [](const ::testing::TestParamInfo<CommandLaunch>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (*c != '_') name += *c;
                             return name;
                         });

}  // namespace
