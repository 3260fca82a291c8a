// The search list, the parameter list and the four parameter-change panels
// in the real main window, built from the real resources, talking to a
// simulated bus that is attached in-process as the serial port.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "app/command_launch.h"
#include "app/main_window.h"
#include "app/parameter_values.h"
#include "app/startup.h"
#include "converters/module_model.h"
#include "app/panels/parameter_panels_win32.h"
#include "converters/sensor_types.h"
#include "resources/resource.h"
#include "settings/port_settings.h"
#include "sim/simulated_bus.h"
#include "tests/support/ui_helpers.h"

namespace {

// ---- The bus and the program under test -----------------------------------

// Devices whose first id digits differ, so the search meets them at
// different times: T/M-Converter, S0/M-Converter, a third-party water meter.
constexpr std::uint32_t temperatureId = 0x10000001;
constexpr std::uint32_t pulseId = 0x50000002;
constexpr std::uint32_t meterId = 0x90000003;

// Real milliseconds per virtual second of bus time: 0 runs the bus in pure
// virtual time; the search test slows it down so that the 500 ms timer sees
// the search running.
std::atomic<int> realMsPerBusSecond{0};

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
Program& program() {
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

bool waitForIdle() {
    return pumpUntil([] { return !workerActive() && !mainWindow().commandRunning; });
}

std::string controlText(HWND window, int id) {
    char text[256] = "";
    GetDlgItemTextA(window, id, text, sizeof text);
    return text;
}

std::vector<std::string> column(HWND list, int index) {
    std::vector<std::string> texts;
    for (int row = 0; row < rowCount(list); ++row) texts.push_back(cellText(list, row, index));
    return texts;
}

void setRowState(HWND list, int row, UINT state) {
    LVITEMA item{};
    item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    item.state = state;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// A click on a row: it takes the focus and the selection from every other.
void clickRow(HWND list, int row) {
    setRowState(list, -1, 0);
    setRowState(list, row, LVIS_FOCUSED | LVIS_SELECTED);
}

int rowOf(HWND list, const char* type) {
    for (int row = 0; row < rowCount(list); ++row) {
        if (std::string(moduleTypeText(classifyModule(cellText(list, row, 0).c_str()))) == type) return row;
    }
    return -1;
}

bool visible(HWND window) { return IsWindowVisible(window) != FALSE; }

// A reading that showed this value on the parameter row: the row's value and
// its cell, as the parameter list fills them.
void showRowValue(int row, const char* value) {
    std::vector<ShownParameter>& shown = shownParameters();
    ASSERT_LT(row, static_cast<int>(shown.size()));
    shown[static_cast<std::size_t>(row)].value = value;
    listSetCellText(mainWindow().parameterList, row, 1, value);
}

void clickSend(HWND panel, int buttonId) { SendMessageA(GetDlgItem(panel, buttonId), BM_CLICK, 0, 0); }

// Runs the search once for the tests that need the devices in the list.
void ensureSearched() {
    HWND list = mainWindow().searchList;
    if (rowCount(list) == 3) return;
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0);
    ASSERT_TRUE(waitForIdle());
    ASSERT_EQ(rowCount(list), 3);
}

// Selects a device by a click and waits for its reading.
void selectDevice(const char* type) {
    ensureSearched();
    const int row = rowOf(mainWindow().searchList, type);
    ASSERT_GE(row, 0) << type;
    clickRow(mainWindow().searchList, row);
    ASSERT_TRUE(waitForIdle());
}

// Opens the panel of a parameter row by a click on the row.
void clickParameter(int row) { clickRow(mainWindow().parameterList, row); }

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

}  // namespace

TEST_F(ModuleWindows, SearchFillsTheListRowByRowWhileItRuns) {
    MainWindow& ui = mainWindow();
    realMsPerBusSecond = 1000;  // the bus at real speed

    struct Sample {
        int rows;
        std::string status;
    };
    std::vector<Sample> samples;
    bool clickedDuringSearch = false;
    const std::string addressBefore = controlText(ui.window, IDC_DEVICE_ADDRESS);
    const std::string selectedBefore = ui.selectedSecondaryAddress;

    SendMessageA(ui.window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0);
    ASSERT_TRUE(ui.commandRunning);
    EXPECT_EQ(rowCount(ui.searchList), 0);  // a new search starts with empty lists
    EXPECT_EQ(rowCount(ui.parameterList), 0);

    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }, 120000,
                          [&] {
                              const int rows = rowCount(ui.searchList);
                              samples.push_back({rows, controlText(ui.window, IDC_SEARCH_STATUS)});
                              // A click on a device while the search runs selects nothing.
                              if (rows > 0 && !clickedDuringSearch) {
                                  clickRow(ui.searchList, 0);
                                  clickedDuringSearch = true;
                              }
                          }));
    realMsPerBusSecond = 0;
    ASSERT_TRUE(waitForIdle());

    // While the search ran the list grew by the timer's refreshes: some
    // samples show the search running with part of the devices.
    bool partlyFilledWhileRunning = false;
    for (const Sample& sample : samples) {
        if (sample.status == "Suche läuft ... " && sample.rows > 0 && sample.rows < 3) partlyFilledWhileRunning = true;
    }
    EXPECT_TRUE(partlyFilledWhileRunning);
    for (std::size_t i = 1; i < samples.size(); ++i) EXPECT_GE(samples[i].rows, samples[i - 1].rows);

    EXPECT_EQ(controlText(ui.window, IDC_SEARCH_STATUS), "Suche beendet: 3 Geräte");
    SearchProgress progress;
    static SearchResultTable table;
    readSearchSnapshot(*currentCommand(), progress, table);
    EXPECT_EQ(controlText(ui.window, IDC_SEARCH_MASK), progress.searchMask);
    EXPECT_FALSE(controlText(ui.window, IDC_SEARCH_MASK).empty());

    ASSERT_EQ(rowCount(ui.searchList), 3);
    std::vector<std::string> types;
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(cellText(ui.searchList, row, 0), table.entries[row].secondaryAddress);
        EXPECT_EQ(cellText(ui.searchList, row, 1), std::to_string(table.entries[row].primaryAddress));
        types.emplace_back(moduleTypeText(classifyModule(cellText(ui.searchList, row, 0).c_str())));
    }
    EXPECT_EQ(types, (std::vector<std::string>{"T/M-Converter", "S0/M-Converter", "Fremdgerät"}));

    ASSERT_TRUE(clickedDuringSearch);
    EXPECT_EQ(controlText(ui.window, IDC_DEVICE_ADDRESS), addressBefore);
    EXPECT_EQ(std::string(ui.selectedSecondaryAddress), selectedBefore);
    EXPECT_EQ(rowCount(ui.parameterList), 0);

    // The row that got the focus during the search keeps it; clicking it
    // again changes no focus state and so selects nothing either.
    setRowState(ui.searchList, 0, LVIS_FOCUSED | LVIS_SELECTED);
    pumpUntil([] { return false; }, 100);
    EXPECT_FALSE(workerActive());
    EXPECT_EQ(std::string(ui.selectedSecondaryAddress), selectedBefore);
}

TEST_F(ModuleWindows, SelectingTheTemperatureConverterShowsItsTypeRowsAndValues) {
    MainWindow& ui = mainWindow();
    selectDevice("T/M-Converter");

    const int row = rowOf(ui.searchList, "T/M-Converter");
    EXPECT_EQ(controlText(ui.window, IDC_DEVICE_ADDRESS), cellText(ui.searchList, row, 0));
    EXPECT_EQ(std::string(ui.selectedSecondaryAddress), cellText(ui.searchList, row, 0));
    EXPECT_EQ(std::string(ui.selectedPrimaryAddress), "1");
    EXPECT_EQ(controlText(ui.window, IDC_DEVICE_TYPE), "T/M-Converter");

    EXPECT_EQ(column(ui.parameterList, 0),
              (std::vector<std::string>{"Baudrate", "Primäradresse", "Widerstand", "Widerstands-Offset", "Temperatur",
                                        "Sensortyp", "Temperatur-Offset"}));
    const SimDevice& device = program().bus->device(program().temperatureDevice);
    char resistance[64];
    std::snprintf(resistance, sizeof resistance, "%.1f Ohm", device.temperature.resistanceOhm);
    char offset[64];
    std::snprintf(offset, sizeof offset, "%.1f Ohm", device.temperature.resistanceOffsetTenths * 0.1);
    const std::vector<std::string> values = column(ui.parameterList, 1);
    ASSERT_EQ(values.size(), 7u);
    EXPECT_EQ(values[0], "9600");
    EXPECT_EQ(values[1], "1");
    EXPECT_EQ(values[2], resistance);
    EXPECT_EQ(values[3], offset);
    EXPECT_NE(values[4].find(" °C"), std::string::npos) << values[4];
    EXPECT_EQ(values[5], sensorTypeLabels[device.temperature.sensorType]);
    char temperatureOffset[64];
    std::snprintf(temperatureOffset, sizeof temperatureOffset, "%.1f °C",
                  device.temperature.temperatureOffsetTenths * 0.1);
    EXPECT_EQ(values[6], temperatureOffset);

    // Every parameter row carries its index as item data.
    for (int i = 0; i < 7; ++i) {
        LVITEMA item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        SendMessageA(ui.parameterList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(item.lParam, i);
    }
}

// A selected row is highlighted over its whole name column: a box measured
// for the list's normal font ended before the bold name did and cut the
// last digit of the address.
TEST_F(ModuleWindows, SelectedRowsShowTheirWholeBoldName) {
    MainWindow& ui = mainWindow();
    selectDevice("T/M-Converter");
    clickParameter(6);
    struct Shown {
        HWND list;
        int row;
    };
    for (const Shown& shown :
         {Shown{ui.searchList, rowOf(ui.searchList, "T/M-Converter")}, Shown{ui.parameterList, 6}}) {
        const std::string name = cellText(shown.list, shown.row, 0);
        ASSERT_NE(SendMessageA(shown.list, LVM_GETITEMSTATE, static_cast<WPARAM>(shown.row), LVIS_SELECTED), 0) << name;
        auto itemRect = [&](int part) {
            RECT r{};
            r.left = part;
            SendMessageA(shown.list, LVM_GETITEMRECT, static_cast<WPARAM>(shown.row), reinterpret_cast<LPARAM>(&r));
            return r;
        };
        const RECT box = itemRect(LVIR_SELECTBOUNDS);
        const RECT column = itemRect(LVIR_LABEL);  // the name's column
        HDC dc = GetDC(shown.list);
        HGDIOBJ old = SelectObject(dc, ui.boldListFont);
        SIZE text{};
        GetTextExtentPoint32A(dc, name.c_str(), static_cast<int>(name.size()), &text);
        SelectObject(dc, old);
        ReleaseDC(shown.list, dc);
        EXPECT_LT(column.left + text.cx, column.right) << name << ": the column is too narrow for it";
        EXPECT_GE(box.right, column.right) << name << ": the highlight ends inside the name's column";
    }
}

TEST_F(ModuleWindows, OtherDevicesShowTheirRows) {
    MainWindow& ui = mainWindow();
    selectDevice("S0/M-Converter");
    EXPECT_EQ(controlText(ui.window, IDC_DEVICE_TYPE), "S0/M-Converter");
    EXPECT_EQ(column(ui.parameterList, 0), (std::vector<std::string>{"Baudrate", "Primäradresse", "Zählerstand aktuell",
                                                                     "Zeitstempel", "Zählerstand freeze"}));
    std::vector<std::string> values = column(ui.parameterList, 1);
    EXPECT_EQ(values[0], "9600");
    EXPECT_EQ(values[1], "2");
    EXPECT_FALSE(values[2].empty());
    EXPECT_FALSE(values[3].empty());

    selectDevice("Fremdgerät");
    EXPECT_EQ(controlText(ui.window, IDC_DEVICE_TYPE), "Fremdgerät");
    // Its two rows, then the records of its first telegram (the water
    // meter's volume first; tests/ui/meter_values_tests.cpp shows them all).
    const std::vector<std::string> names = column(ui.parameterList, 0);
    values = column(ui.parameterList, 1);
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "Baudrate");
    EXPECT_EQ(names[1], "Primäradresse");
    EXPECT_EQ(names[2], "Volumen");
    EXPECT_EQ(values[0], "9600");
    EXPECT_EQ(values[1], "3");
    EXPECT_EQ(values[2], "123,456 m³");
}

TEST_F(ModuleWindows, SensorTypeAndTemperatureOffsetAreChangedThroughThePanels) {
    MainWindow& ui = mainWindow();
    selectDevice("T/M-Converter");
    SimulatedBus& bus = *program().bus;
    const int device = program().temperatureDevice;

    // Sensor type: the panel opens on the current type; NTC10k is sent, the
    // module takes it and the list is read again.
    clickParameter(5);
    ASSERT_TRUE(visible(ui.sensorTypePanel));
    EXPECT_FALSE(visible(ui.baudRatePanel) || visible(ui.primaryAddressPanel) || visible(ui.temperatureOffsetPanel));
    EXPECT_EQ(controlText(ui.sensorTypePanel, IDC_PANEL_SENSOR_LABEL), "Neuer Sensortyp:");
    EXPECT_EQ(controlText(ui.sensorTypePanel, IDC_PANEL_SENSOR_SEND), "Parameter senden");
    HWND sensorList = GetDlgItem(ui.sensorTypePanel, IDC_PANEL_COMBO);
    EXPECT_EQ(SendMessageA(sensorList, CB_GETCOUNT, 0, 0), sensorTypeCount);
    EXPECT_EQ(SendMessageA(sensorList, CB_GETCURSEL, 0, 0), bus.device(device).temperature.sensorType);

    SendMessageA(sensorList, CB_SETCURSEL, 7, 0);
    clickSend(ui.sensorTypePanel, IDC_PANEL_SENSOR_SEND);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(bus.device(device).temperature.sensorType, 7);
    EXPECT_EQ(cellText(ui.parameterList, 5, 1), "NTC10k (-30...+130°C)");
    EXPECT_TRUE(visible(ui.sensorTypePanel));  // stays open after its send

    // Temperature offset: the panel opens with the row's text, unit included.
    clickParameter(6);
    ASSERT_TRUE(visible(ui.temperatureOffsetPanel));
    EXPECT_FALSE(visible(ui.sensorTypePanel));
    EXPECT_EQ(controlText(ui.temperatureOffsetPanel, IDC_PANEL_TEMP_LABEL), "Neuer Temperatur-Offset:");
    EXPECT_EQ(controlText(ui.temperatureOffsetPanel, IDC_PANEL_EDIT), cellText(ui.parameterList, 6, 1));

    // Beside the entry, as it is typed: the offset it sends, read as the
    // panel reads it ("2" is tenths already).
    const std::pair<const char*, const char*> previews[] = {
        {"2", "= 0,2 °C"}, {"1,5", "= 1,5 °C"}, {"-0,5", "= -0,5 °C"}, {"abc", "ungültig"}, {"7", "ungültig"}, {"", ""},
    };
    for (const auto& [entry, preview] : previews) {
        SetDlgItemTextA(ui.temperatureOffsetPanel, IDC_PANEL_EDIT, entry);
        EXPECT_EQ(controlText(ui.temperatureOffsetPanel, IDC_PANEL_TEMP_PREVIEW), preview) << entry;
    }
    SetDlgItemTextA(ui.temperatureOffsetPanel, IDC_PANEL_EDIT, "-1,5");
    EXPECT_EQ(controlText(ui.temperatureOffsetPanel, IDC_PANEL_TEMP_PREVIEW), "= -1,5 °C");
    clickSend(ui.temperatureOffsetPanel, IDC_PANEL_TEMP_SEND);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(bus.device(device).temperature.temperatureOffsetTenths, -15);
    EXPECT_EQ(cellText(ui.parameterList, 6, 1), "-1.5 °C");

    // Re-opening presets the new text; sent unchanged it gives the same offset.
    clickParameter(5);
    clickParameter(6);
    EXPECT_EQ(controlText(ui.temperatureOffsetPanel, IDC_PANEL_EDIT), "-1.5 °C");
    clickSend(ui.temperatureOffsetPanel, IDC_PANEL_TEMP_SEND);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(bus.device(device).temperature.temperatureOffsetTenths, -15);

    // The sensor-type panel now opens on the new type.
    clickParameter(5);
    EXPECT_EQ(SendMessageA(sensorList, CB_GETCURSEL, 0, 0), 7);
}

TEST_F(ModuleWindows, RefusedEntriesShowTheirBoxAndSendNothing) {
    MainWindow& ui = mainWindow();
    selectDevice("T/M-Converter");
    SimulatedBus& bus = *program().bus;

    struct Case {
        HWND panel;
        int parameterRow;
        int buttonId;
        const char* entry;
        const char* message;
    };
    const Case cases[] = {
        {ui.primaryAddressPanel, 1, IDC_PANEL_PRIMARY_SEND, "251",
         "Primäradressen nur im Bereich von 1 bis 250 gültig"},
        {ui.primaryAddressPanel, 1, IDC_PANEL_PRIMARY_SEND, "", "Primäradressen nur im Bereich von 1 bis 250 gültig"},
        {ui.temperatureOffsetPanel, 6, IDC_PANEL_TEMP_SEND, "6,5",
         "Temperatur-Offset nur im Bereich zwischen -6,4 und +6,4 °C gültig"},
        // No number: never FA 00 00, an offset the engineer did not mean.
        {ui.temperatureOffsetPanel, 6, IDC_PANEL_TEMP_SEND, "abc",
         "Temperatur-Offset nur im Bereich zwischen -6,4 und +6,4 °C gültig"},
        {ui.temperatureOffsetPanel, 6, IDC_PANEL_TEMP_SEND, "",
         "Temperatur-Offset nur im Bereich zwischen -6,4 und +6,4 °C gültig"},
    };
    for (const Case& c : cases) {
        clickParameter(c.parameterRow);
        ASSERT_TRUE(visible(c.panel));
        SetDlgItemTextA(c.panel, IDC_PANEL_EDIT, c.entry);
        const std::size_t framesBefore = bus.masterFrames().size();

        MessageBoxWatcher box;
        clickSend(c.panel, c.buttonId);
        box.finish();
        EXPECT_TRUE(box.seen) << c.entry;
        EXPECT_EQ(box.text, c.message);
        EXPECT_EQ(box.owner, ui.window);
        EXPECT_FALSE(workerActive());
        EXPECT_EQ(bus.masterFrames().size(), framesBefore) << c.entry;
        EXPECT_EQ(controlText(c.panel, IDC_PANEL_EDIT), c.entry);  // the entry stays as typed
        EXPECT_TRUE(visible(c.panel));
    }
}

TEST_F(ModuleWindows, PanelPresetsAndRowsWithoutPanel) {
    MainWindow& ui = mainWindow();
    selectDevice("T/M-Converter");
    SimulatedBus& bus = *program().bus;

    // The primary address comes from the search list, not from the row.
    showRowValue(1, "77");
    clickParameter(1);
    ASSERT_TRUE(visible(ui.primaryAddressPanel));
    EXPECT_EQ(controlText(ui.primaryAddressPanel, IDC_PANEL_EDIT), "1");
    EXPECT_EQ(controlText(ui.primaryAddressPanel, IDC_PANEL_PRIMARY_LABEL), "Neue Primäradresse:");

    // A fixed value row hides the open panel and opens none.
    clickParameter(3);
    EXPECT_FALSE(visible(ui.primaryAddressPanel) || visible(ui.baudRatePanel) || visible(ui.sensorTypePanel) ||
                 visible(ui.temperatureOffsetPanel));

    // The baud-rate panel: the port's rate is selected; the extended rates
    // are added once however often the panel opens, and taken away again.
    HWND rates = GetDlgItem(ui.baudRatePanel, IDC_PANEL_COMBO);
    clickParameter(0);
    ASSERT_TRUE(visible(ui.baudRatePanel));
    EXPECT_EQ(controlText(ui.baudRatePanel, IDC_PANEL_BAUDRATE_LABEL), "Neue Baudrate:");
    EXPECT_EQ(SendMessageA(rates, CB_GETCOUNT, 0, 0), 6);
    EXPECT_EQ(SendMessageA(rates, CB_GETCURSEL, 0, 0), 5);  // 9600

    SendMessageA(ui.window, WM_COMMAND, MAKEWPARAM(IDM_EXTENDED_BAUDRATES, 0), 0);
    ASSERT_TRUE(portSettings().extendedBaudRates);
    clickParameter(2);
    clickParameter(0);
    clickParameter(2);
    clickParameter(0);
    EXPECT_EQ(SendMessageA(rates, CB_GETCOUNT, 0, 0), 8);

    // A row value of 19200 with the extended rates off: six entries, none
    // selected.
    SendMessageA(ui.window, WM_COMMAND, MAKEWPARAM(IDM_EXTENDED_BAUDRATES, 0), 0);
    ASSERT_FALSE(portSettings().extendedBaudRates);
    showRowValue(0, "19200");
    clickParameter(2);
    clickParameter(0);
    EXPECT_EQ(SendMessageA(rates, CB_GETCOUNT, 0, 0), 6);
    EXPECT_EQ(SendMessageA(rates, CB_GETCURSEL, 0, 0), CB_ERR);

    // Esc in a panel changes nothing and sends nothing.
    const std::size_t framesBefore = bus.masterFrames().size();
    SendMessageA(ui.baudRatePanel, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    pumpUntil([] { return false; }, 100);
    EXPECT_TRUE(visible(ui.baudRatePanel));
    EXPECT_FALSE(workerActive());
    EXPECT_EQ(bus.masterFrames().size(), framesBefore);
}

TEST_F(ModuleWindows, PrimaryAddressIsSentAsReadAndReadBack) {
    MainWindow& ui = mainWindow();
    selectDevice("S0/M-Converter");
    SimulatedBus& bus = *program().bus;
    const int device = program().pulseDevice;

    // "12abc" is read as 12; the module takes it and the new reading shows it.
    clickParameter(1);
    ASSERT_TRUE(visible(ui.primaryAddressPanel));
    EXPECT_EQ(controlText(ui.primaryAddressPanel, IDC_PANEL_EDIT), "2");
    SetDlgItemTextA(ui.primaryAddressPanel, IDC_PANEL_EDIT, "12abc");
    clickSend(ui.primaryAddressPanel, IDC_PANEL_PRIMARY_SEND);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(bus.device(device).primaryAddress, 12);
    EXPECT_EQ(cellText(ui.parameterList, 1, 1), "12");

    // The search list's entry and the panel's preset follow the change; 2
    // puts the module back.
    EXPECT_EQ(cellText(ui.searchList, rowOf(ui.searchList, "S0/M-Converter"), 1), "12");
    clickParameter(0);
    clickParameter(1);
    EXPECT_EQ(controlText(ui.primaryAddressPanel, IDC_PANEL_EDIT), "12");
    SetDlgItemTextA(ui.primaryAddressPanel, IDC_PANEL_EDIT, "2");
    clickSend(ui.primaryAddressPanel, IDC_PANEL_PRIMARY_SEND);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(bus.device(device).primaryAddress, 2);
    EXPECT_EQ(cellText(ui.parameterList, 1, 1), "2");
    EXPECT_EQ(cellText(ui.searchList, rowOf(ui.searchList, "S0/M-Converter"), 1), "2");
}

TEST_F(ModuleWindows, SensorTypeTypedIntoTheListSendsNothingAndSaysSo) {
    MainWindow& ui = mainWindow();
    selectDevice("T/M-Converter");
    SimulatedBus& bus = *program().bus;
    const std::int32_t sensorBefore = bus.device(program().temperatureDevice).temperature.sensorType;

    clickParameter(5);
    HWND sensorList = GetDlgItem(ui.sensorTypePanel, IDC_PANEL_COMBO);
    SendMessageA(sensorList, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SetWindowTextA(sensorList, "PT100");
    ASSERT_EQ(SendMessageA(sensorList, CB_GETCURSEL, 0, 0), CB_ERR);
    const std::size_t framesBefore = bus.masterFrames().size();
    MessageBoxWatcher box;
    clickSend(ui.sensorTypePanel, IDC_PANEL_SENSOR_SEND);
    box.finish();
    EXPECT_TRUE(box.seen) << "a typed type that is no list entry is not dropped silently";
    EXPECT_EQ(box.text, "Unbekannter Sensortyp: bitte einen Sensortyp aus der Liste wählen.");
    EXPECT_EQ(box.owner, ui.window);
    EXPECT_FALSE(workerActive());
    EXPECT_EQ(bus.masterFrames().size(), framesBefore);
    EXPECT_EQ(bus.device(program().temperatureDevice).temperature.sensorType, sensorBefore);

    // A label typed in full is that list entry: its code is sent.
    SendMessageA(sensorList, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SetWindowTextA(sensorList, "PT1000 (-30...+130°C)");
    clickSend(ui.sensorTypePanel, IDC_PANEL_SENSOR_SEND);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(bus.device(program().temperatureDevice).temperature.sensorType, 3);
    SendMessageA(sensorList, CB_SETCURSEL, static_cast<WPARAM>(sensorBefore), 0);
    clickSend(ui.sensorTypePanel, IDC_PANEL_SENSOR_SEND);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(bus.device(program().temperatureDevice).temperature.sensorType, sensorBefore);
}

TEST_F(ModuleWindows, BaudRatePanelSwitchesModuleAndPortAndResendsTheLastRate) {
    MainWindow& ui = mainWindow();
    selectDevice("Fremdgerät");
    SimulatedBus& bus = *program().bus;
    const int meter = rowOf(ui.searchList, "Fremdgerät");
    ASSERT_GE(meter, 0);
    const int device = 2;  // the water meter, added third
    HWND rates = GetDlgItem(ui.baudRatePanel, IDC_PANEL_COMBO);

    // 2400 Bd: the module switches, the port follows and the reading after
    // it runs at the new rate.
    clickParameter(0);
    ASSERT_TRUE(visible(ui.baudRatePanel));
    SendMessageA(rates, CB_SETCURSEL, 3, 0);
    clickSend(ui.baudRatePanel, IDC_PANEL_BAUDRATE_SEND);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(lastSentBaudRate(), 2400);
    EXPECT_EQ(bus.device(device).baudRate, 2400);
    EXPECT_EQ(portSettings().baudRate, 2400);
    EXPECT_EQ(cellText(ui.parameterList, 0, 1), "2400");
    EXPECT_EQ(cellText(ui.parameterList, 1, 1), "3");

    // A row rate the list does not hold leaves it without a selection: the
    // send repeats the rate sent last.
    showRowValue(0, "19200");
    clickParameter(1);
    clickParameter(0);
    ASSERT_EQ(SendMessageA(rates, CB_GETCURSEL, 0, 0), CB_ERR);
    bus.clearLog();
    clickSend(ui.baudRatePanel, IDC_PANEL_BAUDRATE_SEND);
    ASSERT_TRUE(waitForIdle());
    bool switchTo2400Sent = false;
    for (const SimFrame& frame : bus.masterFrames()) {
        if (frameCi(frame) == 0xBB) switchTo2400Sent = true;
        EXPECT_TRUE(frameCi(frame) < 0xB8 || frameCi(frame) > 0xBF || frameCi(frame) == 0xBB) << frameCi(frame);
    }
    EXPECT_TRUE(switchTo2400Sent);
    EXPECT_EQ(bus.device(device).baudRate, 2400);

    // Back to 9600 Bd for the other tests.
    clickParameter(1);
    clickParameter(0);
    SendMessageA(rates, CB_SETCURSEL, 5, 0);
    clickSend(ui.baudRatePanel, IDC_PANEL_BAUDRATE_SEND);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(bus.device(device).baudRate, 9600);
    EXPECT_EQ(portSettings().baudRate, 9600);
    EXPECT_EQ(cellText(ui.parameterList, 0, 1), "9600");
}

TEST_F(ModuleWindows, SearchWithoutAnswersEndsWithAnEmptyList) {
    MainWindow& ui = mainWindow();
    SimulatedBus& bus = *program().bus;
    for (int i = 0; i < bus.deviceCount(); ++i) bus.device(i).faults.silent = true;

    SendMessageA(ui.window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0);
    const bool ended = waitForIdle();
    for (int i = 0; i < bus.deviceCount(); ++i) bus.device(i).faults.silent = false;
    ASSERT_TRUE(ended);

    EXPECT_EQ(rowCount(ui.searchList), 0);
    EXPECT_EQ(controlText(ui.window, IDC_SEARCH_STATUS), "Suche beendet: kein Gerät");
    SearchProgress progress;
    static SearchResultTable table;
    readSearchSnapshot(*currentCommand(), progress, table);
    EXPECT_FALSE(controlText(ui.window, IDC_SEARCH_MASK).empty());
    EXPECT_EQ(controlText(ui.window, IDC_SEARCH_MASK), progress.searchMask);
}

TEST_F(ModuleWindows, ArrowKeysSelectDevicesLikeAClick) {
    MainWindow& ui = mainWindow();
    selectDevice("T/M-Converter");
    const int first = rowOf(ui.searchList, "T/M-Converter");
    ASSERT_EQ(first, 0);

    SetFocus(ui.searchList);
    SendMessageA(ui.searchList, WM_KEYDOWN, VK_DOWN, 1);
    SendMessageA(ui.searchList, WM_KEYUP, VK_DOWN, 0xC0000001);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(std::string(ui.selectedSecondaryAddress), cellText(ui.searchList, 1, 0));
    EXPECT_EQ(controlText(ui.window, IDC_DEVICE_TYPE), "S0/M-Converter");
    EXPECT_EQ(rowCount(ui.parameterList), 5);
    EXPECT_EQ(cellText(ui.parameterList, 1, 1), "2");  // read from the device
}
