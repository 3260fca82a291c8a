// A third-party meter's values in the parameter list: after "Baudrate" and
// "Primäradresse" the records of its first telegram, named in German, with
// scaled values and units, drawn in normal weight; and the same values in
// the reading saved as CSV and report. The picture of the list is for
// docs/screenshots.
#include <string>
#include <vector>

#include "app/file_menu.h"
#include "app/parameter_list.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/window_picture.h"

namespace {

void selectSearchRow(int row) {
    LVITEMA state = {};
    state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    state.state = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessageA(mainWindow().searchList, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

std::vector<std::string> column(HWND list, int index) {
    std::vector<std::string> cells;
    for (int row = 0; row < rowCount(list); ++row) cells.push_back(cellText(list, row, index));
    return cells;
}

std::string readFile(const std::string& path) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return text;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return text;
}

// The saved files are UTF-8; the expected texts here are CP1252 literals.
std::string utf8(const char* cp1252) {
    wchar_t wide[512];
    char out[1024];
    MultiByteToWideChar(1252, 0, cp1252, -1, wide, 512);
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, sizeof out, nullptr, nullptr);
    return out;
}

// The custom-draw answer for an item of the parameter list.
LRESULT itemDrawAnswer(int row) {
    HDC hdc = CreateCompatibleDC(nullptr);
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    draw.nmcd.hdc = hdc;
    draw.nmcd.lItemlParam = row;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
    const LRESULT answer = onParameterListCustomDraw(draw);
    DeleteDC(hdc);
    return answer;
}

TEST_F(MainWindowTest, ThirdPartyMeterShowsItsFirstTelegramInTheParameterList) {
    const int meter = bus->addDevice(heatMeter(0x71543210, 10, 9600));
    start();
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0);
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));
    ASSERT_EQ(rowCount(mainWindow().searchList), 1);
    selectSearchRow(0);
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));
    ASSERT_EQ(controlText(IDC_DEVICE_TYPE), "Fremdgerät");

    // The heat meter's first telegram; its second (monthly values) is not shown.
    const std::vector<std::string> names = {
        "Baudrate",
        "Primäradresse",
        "Fabriknummer",
        "Energie",
        "Volumen",
        "Leistung",
        "Volumenstrom",
        "Vorlauftemperatur",
        "Rücklauftemperatur",
        "Temperaturdifferenz",
        "Zeitpunkt",
        "Zeitpunkt",
        "Einschaltdauer",
        "Fehlerflags",
        "Energie",
        "Volumen",
        "Leistung (Maximalwert)",
        "Energie (Tarif 1)",
        "Energie (Teilgerät 1)",
        "Energie (Speicher 3)",
        "Volumen (nur positive Beiträge)",
        "Spannung",
        "Energie (Speicher 1)",
        "Zeitpunkt (Speicher 1)",
        "Herstellerspezifisch",
        "Leistung",
        "Kunde",
    };
    const std::vector<std::string> values = {
        "9600",       "10",         "87654321",     "12345 kWh",      "12345,00 m³", "15,2 kW",
        "0,834 m³/h", "70,5 °C",    "45,3 °C",      "25,20 K",        "20.12.26",    "20.12.26 09:30",
        "12000 h",    "0",          "12300 kWh",    "9876543,210 m³", "20,000 kW",   "5000 kWh",
        "700 kWh",    "10000 kWh",  "123,456 m³",   "230,1 V",        "11000 kWh",   "31.12.25",
        "0a ",        "15,2345 kW", "QUORVEL DEMO",
    };
    EXPECT_EQ(column(mainWindow().parameterList, 0), names);
    EXPECT_EQ(column(mainWindow().parameterList, 1), values);

    const MainWindow& ui = mainWindow();
    RedrawWindow(ui.window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    pumpFor(100);
    saveWindowPicture(ui.window, directoryOfProgram() + "artifacts\\third-party-meter-values.bmp");

    // The two changeable rows keep their bold name; the values are drawn
    // plainly, and a click on one opens no panel.
    EXPECT_EQ(itemDrawAnswer(0), CDRF_NOTIFYSUBITEMDRAW);
    EXPECT_EQ(itemDrawAnswer(1), CDRF_NOTIFYSUBITEMDRAW);
    for (int row = 2; row < static_cast<int>(names.size()); ++row)
        EXPECT_EQ(itemDrawAnswer(row), CDRF_DODEFAULT) << row;
    LVITEMA state = {};
    state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    state.state = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessageA(mainWindow().parameterList, LVM_SETITEMSTATE, 7, reinterpret_cast<LPARAM>(&state));
    pumpPending();
    for (HWND panel : {ui.baudRatePanel, ui.primaryAddressPanel, ui.temperatureOffsetPanel, ui.sensorTypePanel})
        EXPECT_FALSE(IsWindowVisible(panel));

    // The saved CSV has the customer's columns at the end, the report its
    // list of values; both UTF-8.
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    const std::string csvPath = std::string(folder) + "\\meter.csv";
    const std::string reportPath = std::string(folder) + "\\meter.txt";
    ASSERT_TRUE(saveReadingFile(csvPath, SaveFormat::csv));
    ASSERT_TRUE(saveReadingFile(reportPath, SaveFormat::report));
    const std::string csv = readFile(csvPath);
    const std::string report = readFile(reportPath);
    DeleteFileA(csvPath.c_str());
    DeleteFileA(reportPath.c_str());
    EXPECT_NE(
        csv.find(utf8("1;6;Flow Temperature;705;0.1 grad C;value actual / device 0 / tariff 0 / storage 0;70,5;°C;"
                      ";;actual;0;0;0;Vorlauftemperatur;70,5;°C\n")),
        std::string::npos)
        << csv;
    EXPECT_NE(csv.find(utf8(";Energie (Speicher 2);10500;kWh\n")), std::string::npos) << "the second telegram too";
    EXPECT_NE(report.find(utf8("Messwerte\r\n")), std::string::npos) << report;
    EXPECT_NE(report.find(utf8("  1        6    Vorlauftemperatur ")), std::string::npos) << report;
    EXPECT_NE(report.find(utf8(" 70,5 °C\r\n")), std::string::npos) << report;
    EXPECT_NE(report.find(utf8(" 9876543,210 m³\r\n")), std::string::npos) << report;

    // A reading without an answer leaves only the two rows, without values.
    bus->device(meter).faults.silent = true;
    SendMessageA(ui.window, WM_COMMAND, MAKEWPARAM(IDC_GET_PARAMETERS, BN_CLICKED), 0);
    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }));
    EXPECT_EQ(column(ui.parameterList, 0), (std::vector<std::string>{"Baudrate", "Primäradresse"}));
    EXPECT_EQ(column(ui.parameterList, 1), (std::vector<std::string>{"", ""}));
}

}  // namespace
