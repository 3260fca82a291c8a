// What a reading shows: no values and a word when the device does not
// answer, the device's status byte in German beside the parameters and in
// the analysis, the silent no-op that now says something, and the click
// into the "Wert" cell.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui_windows/service_window_fixture.h"
#include "tests/support/window_picture.h"

namespace {

// Drives the main window over the simulated bus and compares the texts it shows with fixed German
// sentences. The tests that read go through select(), which fills the rows and waits until the
// worker is idle, so the checks after it see a finished reading. Where the analysis window is
// checked too, its menu command runs before the reading. The other two tests cover a request with
// no device selected and the way from a mouse click to a parameter panel.
TEST_F(ServiceWindow, ReadingWithoutAnswerShowsNoValuesAndSaysSo) {
    start();
    command(IDM_DATA_ANALYSIS);
    select(temperatureConverter(0x26120009, 9, 9600));  // nobody on the bus
    const MainWindow& ui = mainWindow();
    ASSERT_EQ(rowCount(ui.parameterList), 7);
    for (int row = 0; row < 7; ++row) EXPECT_EQ(cellText(ui.parameterList, row, 1), "") << "row " << row;
    EXPECT_EQ(statusLine(), "Das Gerät hat nicht geantwortet.");
    EXPECT_EQ(rowCount(ui.analysisList), 0);
    EXPECT_EQ(windowText(GetDlgItem(ui.analysisWindow, IDC_ANALYSIS_STATUS)), "Das Gerät hat nicht geantwortet.");
}

TEST_F(ServiceWindow, DeviceStatusIsShownInGermanBesideTheParametersAndInTheAnalysis) {
    struct Case {
        std::uint8_t status;
        const char* shown;
    };
    // The texts follow from the bits of the status byte: 0x14 is 0x10 (temporary error) plus 0x04
    // (low voltage), and 0x29 is 0x20 plus 0x08 (permanent error) plus 0x01 (application busy).
    const Case cases[] = {
        {0x00, "Gerätestatus: kein Fehler"},
        {0x14, "Gerätestatus: Spannung niedrig, vorübergehender Fehler"},
        {0x29, "Gerätestatus: Anwendung beschäftigt, permanenter Fehler, Herstellerbits 0x20"},
    };
    start();
    command(IDM_DATA_ANALYSIS);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.shown);
        // Devices of earlier cases stay on the bus and share primary address 5, so each case needs
        // an id of its own: 0x26120001 + 0x14 gives 0x26120015.
        SimDevice converter = temperatureConverter(0x26120001 + test.status, 5, 9600);
        converter.status = test.status;
        bus->addDevice(converter);
        select(converter);
        EXPECT_EQ(statusLine(), test.shown);
        EXPECT_EQ(windowText(GetDlgItem(mainWindow().analysisWindow, IDC_ANALYSIS_STATUS)), test.shown);
        EXPECT_NE(cellText(mainWindow().parameterList, 4, 1), "") << "the values are shown";
        if (test.status == 0x14) {
            ShowWindow(mainWindow().analysisWindow, SW_HIDE);
            pumpFor(100);
            saveWindowPicture(mainWindow().window, directoryOfProgram() + "artifacts\\device_status.bmp");
            ShowWindow(mainWindow().analysisWindow, SW_SHOW);
            pumpFor(100);
            saveWindowPicture(mainWindow().analysisWindow, directoryOfProgram() + "artifacts\\analysis_status.bmp");
        }
    }
}

TEST_F(ServiceWindow, GetParametersWithoutADeviceSaysSo) {
    start();
    command(IDC_GET_PARAMETERS);
    EXPECT_FALSE(workerActive());
    EXPECT_EQ(statusLine(), "Kein Gerät ausgewählt: bitte zuerst ein Gerät in der Suchliste anklicken.");
}

TEST_F(ServiceWindow, ClickIntoTheValueCellOpensThePanel) {
    const int converter = bus->addDevice(temperatureConverter(0x26120001, 5, 9600));
    start();
    select(bus->device(converter));
    HWND list = mainWindow().parameterList;
    struct Case {
        int row;
        HWND MainWindow::*panel;
    };
    for (const Case& test : {Case{6, &MainWindow::temperatureOffsetPanel}, Case{5, &MainWindow::sensorTypePanel},
                             Case{1, &MainWindow::primaryAddressPanel}}) {
        SCOPED_TRACE(test.row);
        RECT cellRect{};
        cellRect.top = 1;  // sub-item 1: "Wert"
        // LVM_GETSUBITEMRECT takes its input in the RECT that it then fills: the column in top,
        // the wanted part in left.
        cellRect.left = LVIR_BOUNDS;
        ASSERT_TRUE(
            SendMessageA(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(test.row), reinterpret_cast<LPARAM>(&cellRect)));
        const LPARAM point = MAKELPARAM((cellRect.left + cellRect.right) / 2, (cellRect.top + cellRect.bottom) / 2);
        // Both messages are posted, so the button-up is already queued when the list handles the
        // button-down and waits to see whether a drag begins.
        PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, point);
        PostMessageA(list, WM_LBUTTONUP, 0, point);
        EXPECT_TRUE(pumpUntil([&] { return IsWindowVisible(mainWindow().*test.panel) != FALSE; }, 3000))
            << "the click into the value opened no panel";
    }
}

}  // namespace
