// The four parameter-change panels: sensor type, temperature offset,
// primary address and baud rate changed through them and read back; refused
// entries with their box and nothing sent; the panels' presets and the rows
// without a panel.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui_converters/module_window_fixture.h"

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
