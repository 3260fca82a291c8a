// The commands on a selected device: its reading into the parameter list,
// the setting commands' outcome (a failed one's box, the reading after a
// successful one) and closing the window while a command of each kind runs.
#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "app/file_menu.h"
#include "mbus/link/command_catalogue.h"
#include "tests/support/main_window_fixture.h"

namespace {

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

// The copy of selected rows ("Kopieren", Ctrl+C) gives what the lists show:
// the search list's device and the parameter list's rows, a third-party
// meter's telegram values after its two changeable rows included.
TEST_F(MainWindowTest, CopiedRowsAreTheRowsTheListsShow) {
    bus->addDevice(heatMeter(0x71543210, 10, 9600));
    start();
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0);
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));
    ASSERT_EQ(rowCount(mainWindow().searchList), 1);
    LVITEMA state = {};
    state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    state.state = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessageA(mainWindow().searchList, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));
    EXPECT_EQ(selectedRowsText(mainWindow().searchList),
              cellText(mainWindow().searchList, 0, 0) + "\t" + cellText(mainWindow().searchList, 0, 1) + "\r\n");

    HWND parameters = mainWindow().parameterList;
    ASSERT_GT(rowCount(parameters), 2) << "the meter's values follow its two rows";
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    SendMessageA(parameters, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
    std::string shown;
    for (int row = 0; row < rowCount(parameters); ++row)
        shown += cellText(parameters, row, 0) + "\t" + cellText(parameters, row, 1) + "\r\n";
    EXPECT_EQ(selectedRowsText(parameters), shown);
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
