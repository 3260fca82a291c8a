// A device selected in the search list: its type, its parameter rows and
// the values read from it; the selected row's whole bold name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui_converters/module_window_fixture.h"

TEST_F(ModuleWindows, SelectingTheTemperatureConverterShowsItsTypeRowsAndValues) {
    MainWindow& ui = mainWindow();
    selectDevice("T/M-Converter");

    // The row is found by the device's type, so the test does not depend on the order in which the
    // search found the devices.
    const int row = rowOf(ui.searchList, "T/M-Converter");
    EXPECT_EQ(controlText(ui.window, IDC_DEVICE_ADDRESS), cellText(ui.searchList, row, 0));
    EXPECT_EQ(std::string(ui.selectedSecondaryAddress), cellText(ui.searchList, row, 0));
    EXPECT_EQ(std::string(ui.selectedPrimaryAddress), "1");
    EXPECT_EQ(controlText(ui.window, IDC_DEVICE_TYPE), "T/M-Converter");

    EXPECT_EQ(column(ui.parameterList, 0),
              (std::vector<std::string>{"Baudrate", "Primäradresse", "Widerstand", "Widerstands-Offset", "Temperatur",
                                        "Sensortyp", "Temperatur-Offset"}));
    // The expected texts are built from the simulated device's own state, so they follow it when
    // its values change.
    const SimDevice& device = program().bus->device(program().temperatureDevice);
    char resistance[64];
    std::snprintf(resistance, sizeof resistance, "%.1f Ohm", device.temperature.resistanceOhm);
    char offset[64];
    // The offset is held in tenths: 15 would be shown as "1.5 Ohm". The temperature offset below
    // is converted in the same way.
    std::snprintf(offset, sizeof offset, "%.1f Ohm", device.temperature.resistanceOffsetTenths * 0.1);
    const std::vector<std::string> values = column(ui.parameterList, 1);
    // ASSERT, because the following lines index up to values[6].
    ASSERT_EQ(values.size(), 7u);
    EXPECT_EQ(values[0], "9600");
    EXPECT_EQ(values[1], "1");
    EXPECT_EQ(values[2], resistance);
    EXPECT_EQ(values[3], offset);
    // Only the unit is checked for the temperature; its number is not compared. The failure
    // message shows the whole text.
    EXPECT_NE(values[4].find(" °C"), std::string::npos) << values[4];
    EXPECT_EQ(values[5], sensorTypeLabels[device.temperature.sensorType]);
    char temperatureOffset[64];
    std::snprintf(temperatureOffset, sizeof temperatureOffset, "%.1f °C",
                  device.temperature.temperatureOffsetTenths * 0.1);
    EXPECT_EQ(values[6], temperatureOffset);

    // Every parameter row carries its index as item data.
    for (int i = 0; i < 7; ++i) {
        // LVIF_PARAM asks for the item data; without it the list would leave lParam at 0. The
        // custom drawing is handed this value for each row.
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
    // Row 6 is "Temperatur-Offset", the last of the converter's seven rows. After this click both
    // lists have a selected row to measure.
    clickParameter(6);
    struct Shown {
        HWND list;
        int row;
    };
    for (const Shown& shown :
         {Shown{ui.searchList, rowOf(ui.searchList, "T/M-Converter")}, Shown{ui.parameterList, 6}}) {
        const std::string name = cellText(shown.list, shown.row, 0);
        // The highlight is only meaningful on a selected row, so the test stops here if the
        // selection is missing.
        ASSERT_NE(SendMessageA(shown.list, LVM_GETITEMSTATE, static_cast<WPARAM>(shown.row), LVIS_SELECTED), 0) << name;
        auto itemRect = [&](int part) {
            RECT r{};
            // LVM_GETITEMRECT reads the wanted part from the left field and then overwrites the
            // structure with the rectangle.
            r.left = part;
            SendMessageA(shown.list, LVM_GETITEMRECT, static_cast<WPARAM>(shown.row), reinterpret_cast<LPARAM>(&r));
            return r;
        };
        const RECT box = itemRect(LVIR_SELECTBOUNDS);
        const RECT column = itemRect(LVIR_LABEL);  // the name's column
        HDC dc = GetDC(shown.list);
        // The name is drawn in the bold font, which can run wider than the list's own, so it has
        // to be measured in that one.
        HGDIOBJ old = SelectObject(dc, ui.boldListFont);
        SIZE text{};
        GetTextExtentPoint32A(dc, name.c_str(), static_cast<int>(name.size()), &text);
        SelectObject(dc, old);
        ReleaseDC(shown.list, dc);
        // Strictly less: a name of 150 pixels in a column from 0 to 150 already fails, as it would
        // touch the column's edge.
        EXPECT_LT(column.left + text.cx, column.right) << name << ": the column is too narrow for it";
        // The highlight may reach beyond the name's column but must not end before it.
        EXPECT_GE(box.right, column.right) << name << ": the highlight ends inside the name's column";
    }
}

TEST_F(ModuleWindows, OtherDevicesShowTheirRows) {
    MainWindow& ui = mainWindow();
    // Choosing another device replaces the rows: five here, in place of the temperature
    // converter's seven.
    selectDevice("S0/M-Converter");
    EXPECT_EQ(controlText(ui.window, IDC_DEVICE_TYPE), "S0/M-Converter");
    EXPECT_EQ(column(ui.parameterList, 0), (std::vector<std::string>{"Baudrate", "Primäradresse", "Zählerstand aktuell",
                                                                     "Zeitstempel", "Zählerstand freeze"}));
    std::vector<std::string> values = column(ui.parameterList, 1);
    EXPECT_EQ(values[0], "9600");
    EXPECT_EQ(values[1], "2");
    // The reading and its time stamp are only checked for being there, not for their content.
    EXPECT_FALSE(values[2].empty());
    EXPECT_FALSE(values[3].empty());

    selectDevice("Fremdgerät");
    EXPECT_EQ(controlText(ui.window, IDC_DEVICE_TYPE), "Fremdgerät");
    // Its two rows, then the records of its first telegram (the water
    // meter's volume first; tests/ui/meter_values_tests.cpp shows them all).
    const std::vector<std::string> names = column(ui.parameterList, 0);
    // Read again after the selection, since the vector still holds the previous device's values.
    values = column(ui.parameterList, 1);
    // Only a lower limit: how many records follow the two fixed rows depends on the meter's
    // telegram. Index 2 must exist for the checks below.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "Baudrate");
    EXPECT_EQ(names[1], "Primäradresse");
    EXPECT_EQ(names[2], "Volumen");
    EXPECT_EQ(values[0], "9600");
    EXPECT_EQ(values[1], "3");
    // The volume is written with a decimal comma, three decimals and its unit.
    EXPECT_EQ(values[2], "123,456 m³");
}
