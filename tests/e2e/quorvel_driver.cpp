// End-to-end driver: runs beside the real Quorvel.exe (same Wine prefix and
// desktop), finds its windows, works them by control id the way a user
// would, and checks what they show against the simulated bus that mbus-sim
// serves on COM1.
//
//   quorvel_driver --artifacts DIR [--bus FILE] [--rate BAUD] [--tour | --port-loss search|reading]
//
// Without --tour it walks the whole journey (connection test, search, every
// device, converter values, the four setting commands, analysis and raw-data
// windows, info dialog, close). With --tour it walks the short demo tour and
// checks only what holds for any bus. With --port-loss it has the test
// script end mbus-sim during the search or a reading and checks the one box
// that says so. A picture of the screen is saved into
// DIR after every stage. Exit code 0 when every check held.

#include <windows.h>

#include <commctrl.h>

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export/german_count.h"
#include "resources/resource.h"
#include "resources/service_ids.h"
#include "sim/sensor_curves.h"
#include "sim/simulated_bus.h"
#include "tests/e2e/expected_bus.h"
#include "tests/e2e/remote_window.h"

namespace {

// ---- Reporting ----

int failures = 0;
int checks = 0;

void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

bool check(bool condition, const char* format, ...) {
    ++checks;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::printf("%s %s\n", condition ? "  ok  " : "  FAIL", text);
    std::fflush(stdout);
    if (!condition) ++failures;
    return condition;
}

bool checkText(const std::string& actual, const std::string& expected, const char* what) {
    return check(actual == expected, "%s: \"%s\" (expected \"%s\")", what, actual.c_str(), expected.c_str());
}

// ---- The program under test ----

struct Quorvel {
    HWND window = nullptr;
    DWORD processId = 0;
    HWND searchList = nullptr;
    HWND parameterList = nullptr;
    HWND progress = nullptr;
    std::string artifacts = ".";
    int shot = 0;
};

Quorvel app;

void screenshot(const char* stage) {
    // Let the program finish painting before the picture is taken.
    Sleep(400);
    char name[64];
    std::snprintf(name, sizeof name, "%02d-%s.bmp", ++app.shot, stage);
    const std::string path = app.artifacts + "\\" + name;
    if (!saveScreenBitmap(path)) say("  note  no picture saved for %s", stage);
}

// Moves a window of the program (keeps its size), so the pictures show the
// main window beside the secondary windows instead of under them.
void placeWindow(HWND window, int x, int y) {
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A "Quorvel Message" box (a failed setting command, a refused entry) or a
// box of the serial driver means the journey went off its path: report its
// text, confirm it so the program goes on, and count a failure.
bool dismissUnexpectedBoxes() {
    bool found = false;
    for (const char* caption : {"Quorvel Message", "COM - Modul                 ", "error                  "}) {
        for (HWND box : findProcessWindows(app.processId, "#32770", caption)) {
            check(false, "unexpected message box \"%s\": %s", caption, staticTexts(box).c_str());
            SendMessageA(box, WM_COMMAND, IDOK, 0);
            found = true;
        }
    }
    return found;
}

bool idleNow() { return IsWindowEnabled(GetDlgItem(app.window, IDC_GET_PARAMETERS)) && !IsWindowVisible(app.progress); }

// Waits until no command runs: the command controls are enabled and the
// progress bar is hidden, continuously for half a second (a setting command
// ends and starts its follow-up reading in between).
bool waitIdle(int timeoutMs) {
    ULONGLONG idleSince = 0;
    const bool idle = waitFor(
        [&] {
            dismissUnexpectedBoxes();
            if (!idleNow()) {
                idleSince = 0;
                return false;
            }
            if (idleSince == 0) idleSince = GetTickCount64();
            return GetTickCount64() - idleSince >= 500;
        },
        timeoutMs);
    return check(idle, "no command running within %d s", timeoutMs / 1000);
}

// Clicks a button of the main window; a disabled button takes no click.
bool clickMain(int id) {
    HWND button = GetDlgItem(app.window, id);
    if (!check(button != nullptr && IsWindowEnabled(button), "button %d is enabled", id)) return false;
    SendMessageA(app.window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return true;
}

void menuCommand(int id, bool post = false) {
    if (post) {
        PostMessageA(app.window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    } else {
        SendMessageA(app.window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    }
}

// A parameter-change panel: the child of the main window that holds the
// panel's send button.
HWND panelWith(int sendButton) {
    HWND button = findDescendant(app.window, sendButton);
    return button == nullptr ? nullptr : GetParent(button);
}

bool clickPanel(int sendButton) {
    HWND button = findDescendant(app.window, sendButton);
    if (!check(button != nullptr && IsWindowEnabled(button), "send button %d is there and enabled", sendButton)) {
        return false;
    }
    SendMessageA(GetParent(button), WM_COMMAND, MAKEWPARAM(sendButton, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return true;
}

std::vector<std::string> parameterValues() {
    RemoteList list(app.parameterList);
    std::vector<std::string> values;
    for (int row = 0; row < list.rowCount(); ++row) values.push_back(list.cell(row, 1));
    return values;
}

std::string parameterValue(int row) {
    RemoteList list(app.parameterList);
    return list.cell(row, 1);
}

bool waitParameterValue(int row, const std::string& expected, int timeoutMs) {
    std::string last;
    const bool matched = waitFor(
        [&] {
            dismissUnexpectedBoxes();
            last = parameterValue(row);
            return last == expected && idleNow();
        },
        timeoutMs, 100);
    return check(matched, "parameter row %d shows \"%s\" (last seen \"%s\")", row, expected.c_str(), last.c_str());
}

// Gives a row of the parameter list the focus, as a click does, and returns
// the panel that opened (null when none).
HWND openPanelByRow(int row, int sendButton) {
    RemoteList list(app.parameterList);
    list.select(row);
    HWND panel = panelWith(sendButton);
    const bool shown = waitFor([&] { return panel != nullptr && IsWindowVisible(panel); }, 3000);
    check(shown, "clicking parameter row %d (\"%s\") opens its panel", row, list.cell(row, 0).c_str());
    return shown ? panel : nullptr;
}

double number(const std::string& text) { return std::atof(text.c_str()); }

std::string tenthsText(double value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%s", value, unit);
    return text;
}

// ---- Stages ----

bool findProgram() {
    HWND window = nullptr;
    waitFor(
        [&] {
            window = FindWindowA("TESTBOX", nullptr);
            return window != nullptr && IsWindowVisible(window);
        },
        60000, 200);
    if (!check(window != nullptr, "the main window (class TESTBOX) appears")) return false;
    app.window = window;
    GetWindowThreadProcessId(window, &app.processId);
    app.searchList = GetDlgItem(window, IDC_SEARCH_LIST);
    app.parameterList = GetDlgItem(window, IDC_PARAMETER_LIST);
    app.progress = GetDlgItem(window, IDC_PROGRESS);
    checkText(windowText(window), "Quorvel v1.0", "caption");
    placeWindow(window, 0, 0);
    return check(app.searchList && app.parameterList && app.progress, "lists and progress bar are there");
}

void startUp(int rate) {
    // The port opens during start-up; give it a moment, then nothing may
    // have complained.
    Sleep(1000);
    dismissUnexpectedBoxes();
    char status[64];
    std::snprintf(status, sizeof status, "COM 1: %d 8 EVEN 1", rate);
    checkText(controlText(app.window, IDC_PORT_STATUS), status, "port status line");
    checkText(controlText(app.window, IDC_CONNECTION_TEST), "Verbindungstest", "button 1018");
    checkText(controlText(app.window, IDC_SEARCH_START), "Suche starten", "button 1020");
    checkText(controlText(app.window, IDC_GET_PARAMETERS), "Parameter abrufen", "button 1024");
    const int index = rate == 300    ? 0
                      : rate == 600  ? 1
                      : rate == 1200 ? 2
                      : rate == 2400 ? 3
                      : rate == 4800 ? 4
                      : rate == 9600 ? 5
                                     : -1;
    check(comboSelection(app.window, IDC_BAUD_COMBO) == index, "baud combo selects the rate %d", rate);
    screenshot("start");
}

HWND openRawData() {
    menuCommand(IDM_RAW_DATA);
    HWND raw = nullptr;
    waitFor([&] { return (raw = findProcessWindow(app.processId, "#32770", "M-Bus Rohdaten")) != nullptr; }, 5000);
    if (check(raw != nullptr, "menu \"M-Bus Rohdaten\" opens the raw data window")) {
        placeWindow(raw, 700, 560);
        checkText(controlText(raw, IDC_RAW_DATA_CLEAR), "Daten löschen", "raw data button");
    }
    return raw;
}

HWND openAnalysis() {
    menuCommand(IDM_DATA_ANALYSIS);
    HWND analysis = nullptr;
    waitFor([&] { return (analysis = findProcessWindow(app.processId, "#32770", "M-Bus Datenanalyse")) != nullptr; },
            5000);
    if (check(analysis != nullptr, "menu \"M-Bus Datenanalyse\" opens the analysis window")) {
        placeWindow(analysis, 700, 0);
    }
    return analysis;
}

void connectionTest() {
    clickMain(IDC_CONNECTION_TEST);
    std::string result;
    waitFor(
        [&] {
            result = controlText(app.window, IDC_CONNECTION_RESULT);
            return !result.empty() && idleNow();
        },
        20000, 100);
    checkText(result, "OK", "connection test result");
    waitIdle(5000);
    screenshot("connection-test");
}

// The status of a search that ran through, for the rows it listed: it counts
// the devices found, not the rows of devices that answer no data request.
std::string endedSearchStatus(const std::vector<std::vector<std::string>>& rows) {
    int devices = 0;
    for (const auto& row : rows)
        if (row.empty() || row[0].find("(keine Daten)") == std::string::npos) ++devices;
    return "Suche beendet: " + devicesText(devices);
}

std::vector<std::vector<std::string>> search(int timeoutMs) {
    clickMain(IDC_SEARCH_START);
    std::string status;
    const bool ended = waitFor(
        [&] {
            dismissUnexpectedBoxes();
            status = controlText(app.window, IDC_SEARCH_STATUS);
            return status.rfind("Suche beendet: ", 0) == 0 && idleNow();
        },
        timeoutMs, 200);
    check(ended, "search ends with \"Suche beendet: ...\" (last status \"%s\")", status.c_str());
    waitIdle(5000);
    checkText(controlText(app.window, IDC_SEARCH_STATUS), endedSearchStatus(RemoteList(app.searchList).rows(2)),
              "the search status counts the devices found");
    check(!controlText(app.window, IDC_SEARCH_MASK).empty(), "search mask shows the last mask probed: \"%s\"",
          controlText(app.window, IDC_SEARCH_MASK).c_str());
    screenshot("search");
    return RemoteList(app.searchList).rows(2);
}

// Selects a device of the search list and waits for its reading.
bool selectDevice(int row) {
    RemoteList list(app.searchList);
    if (!list.select(row)) return check(false, "search row %d can be selected", row);
    return waitIdle(30000);
}

// The analysis list of the newest analysis window: telegram, record,
// description, unit, value.
std::vector<std::vector<std::string>> analysisRows(HWND analysis) {
    if (analysis == nullptr) return {};
    return RemoteList(GetDlgItem(analysis, IDC_ANALYSIS_LIST)).rows(5);
}

void checkDevice(const ExpectedDevice& device, HWND analysis, int rate) {
    say("device %s (%s)", device.secondaryAddress.c_str(), device.device.name.c_str());
    checkText(controlText(app.window, IDC_DEVICE_ADDRESS), device.secondaryAddress, "M-Bus-Gerät");
    checkText(controlText(app.window, IDC_DEVICE_TYPE), device.type, "Typ");
    const std::vector<std::string> labels = expectedParameterLabels(device.type);
    RemoteList list(app.parameterList);
    const auto rows = list.rows(2);
    const auto records = analysisRows(analysis);
    const bool converter = device.type == "T/M-Converter" || device.type == "S0/M-Converter";
    if (converter) {
        check(rows.size() == labels.size(), "%zu parameter rows (expected %zu)", rows.size(), labels.size());
    } else {
        // A meter of another maker: its two rows, then the values of its
        // first telegram (its records without the special functions).
        size_t firstTelegram = 0;
        for (const auto& record : records) firstTelegram += record[0] == "1";
        check(rows.size() > labels.size() && rows.size() - labels.size() <= firstTelegram,
              "%zu parameter rows (2 and at most the %zu records of the first telegram)", rows.size(), firstTelegram);
    }
    for (size_t i = 0; i < rows.size() && i < labels.size(); ++i) {
        checkText(rows[i][0], labels[i], "parameter label");
    }
    for (size_t i = labels.size(); !converter && i < rows.size(); ++i)
        check(!rows[i][0].empty(), "value row %zu has a name (\"%s\")", i, rows[i][1].c_str());
    if (rows.size() < 2) return;
    checkText(rows[0][1], std::to_string(rate), "Baudrate value");
    checkText(rows[1][1], device.primaryAddress, "Primäradresse value");
    for (size_t i = 2; i < rows.size(); ++i) {
        check(!rows[i][1].empty(), "row \"%s\" has a value: \"%s\"", rows[i][0].c_str(), rows[i][1].c_str());
    }

    check(!records.empty(), "analysis list shows the reading (%zu rows)", records.size());
    std::set<std::string> telegrams;
    int expectedRecord = 1;
    std::string telegram = "1";
    bool numbered = true;
    for (const auto& record : records) {
        if (record[0] != telegram) {
            telegram = record[0];
            expectedRecord = 1;
        }
        numbered = numbered && record[1] == std::to_string(expectedRecord++);
        telegrams.insert(record[0]);
    }
    check(numbered && !records.empty() && records.front()[0] == "1",
          "analysis rows are numbered from telegram 1, record 1 within each telegram");
    const size_t expectedTelegrams = device.device.model == SimModel::Meter ? device.device.telegrams.size() : 1;
    check(telegrams.size() == expectedTelegrams, "analysis list holds %zu telegram(s) (expected %zu)", telegrams.size(),
          expectedTelegrams);
}

// The converter's rows against the state of the simulated module, and the
// parameter list against the analysis list it was filled from.
void checkTemperatureValues(const TemperatureConverterState& state, HWND analysis) {
    const std::vector<std::string> values = parameterValues();
    if (!check(values.size() == 7, "T/M-Converter shows seven rows")) return;
    check(std::fabs(number(values[2]) - state.resistanceOhm) < 0.051 && values[2].find(" Ohm") != std::string::npos,
          "Widerstand \"%s\" matches the module's %.2f Ohm", values[2].c_str(), state.resistanceOhm);
    checkText(values[3], tenthsText(state.resistanceOffsetTenths * 0.1, " Ohm"), "Widerstands-Offset");
    checkText(values[5], sensorTypeLabels()[static_cast<size_t>(state.sensorType)], "Sensortyp");
    checkText(values[6], tenthsText(state.temperatureOffsetTenths * 0.1, " °C"), "Temperatur-Offset");
    // The module's temperature: its sensor curve at the corrected
    // resistance, plus the temperature offset (sent in tenths of a degree).
    if (const SensorCurveRow* curve = sensorCurve(state.sensorType); curve != nullptr && state.sensorType != 0) {
        const double expected = sensorTemperature(*curve, state.resistanceOhm - state.resistanceOffsetTenths * 0.1) +
                                state.temperatureOffsetTenths * 0.1;
        check(std::fabs(number(values[4]) - expected) < 0.11 && values[4].find(" °C") != std::string::npos,
              "Temperatur \"%s\" matches the module's %.2f °C", values[4].c_str(), expected);
    }

    const auto records = analysisRows(analysis);
    if (!check(records.size() >= 5, "analysis list holds the converter's five records")) return;
    checkText(values[4], tenthsText(number(records[2][4]) * 0.1, " °C"), "Temperatur from record 3");
    checkText(values[5], sensorTypeLabels()[static_cast<size_t>(std::atoi(records[3][4].c_str()) % 12)],
              "Sensortyp from record 4");
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t zero = text.find('\0');
    return zero == std::string::npos ? text : text.substr(0, zero);
}

void infoDialog() {
    // The dialog is modal: post the command, so this driver does not wait
    // inside the program's dialog loop.
    menuCommand(IDM_INFO, true);
    HWND info = nullptr;
    waitFor([&] { return (info = findProcessWindow(app.processId, "#32770", "Info...")) != nullptr; }, 5000);
    if (!check(info != nullptr, "menu \"Info...\" opens the info dialog")) return;
    checkText(controlText(info, IDC_INFO_VERSION), "Software Version 1.0", "version line");
    const std::string notice = readFile("Rechtliche Hinweise.txt");
    const std::string shown = controlText(info, IDC_INFO_NOTICE);
    check(!notice.empty() && shown == notice, "the legal notice shows \"Rechtliche Hinweise.txt\" (%zu of %zu bytes)",
          shown.size(), notice.size());
    check(!IsWindowEnabled(app.window), "the main window takes no input while the info dialog is open");
    screenshot("info");
    // Escape arrives as IDCANCEL; the dialog does not take it.
    SendMessageA(info, WM_COMMAND, IDCANCEL, 0);
    Sleep(300);
    check(IsWindow(info) != FALSE, "Escape does not close the info dialog");
    SendMessageA(info, WM_COMMAND, IDOK, 0);
    check(waitFor([&] { return !IsWindow(info); }, 5000), "OK closes the info dialog");
}

// "Optionen > Leitungsprüfung…": the program's own check on this bus, with
// the real waits; the report names every device the search found.
void lineCheck(const std::vector<ExpectedDevice>& expected) {
    menuCommand(IDM_LINE_CHECK, true);
    HWND window = nullptr;
    waitFor([&] { return (window = findProcessWindow(app.processId, "#32770", "Leitungsprüfung")) != nullptr; }, 5000);
    if (!check(window != nullptr, "menu \"Leitungsprüfung…\" opens the line check window")) return;
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_LINE_CHECK_RUN, BN_CLICKED), 0);
    std::string state;
    waitFor(
        [&] {
            state = controlText(window, IDC_LINE_CHECK_STATE);
            return !state.empty() && state != "Prüfung läuft ...";
        },
        300000, 200);
    // Read again: the text may have changed between its length and its read.
    state = controlText(window, IDC_LINE_CHECK_STATE);
    checkText(state, "Prüfung vollständig.", "line check state");
    const std::string report = controlText(window, IDC_LINE_CHECK_REPORT);
    const std::string found = "  Suche: vollständig, " + std::to_string(expected.size()) +
                              (expected.size() == 1 ? " Gerät" : " Geräte") + " gefunden\r\n";
    check(report.find(found) != std::string::npos, "the line check's search found %zu devices", expected.size());
    check(report.find("  Echo: nein\r\n") != std::string::npos, "the line check sees no echo");
    for (const ExpectedDevice& device : expected)
        check(report.find("Gerät " + device.secondaryAddress + ":\r\n") != std::string::npos,
              "the line check reports %s", device.secondaryAddress.c_str());
    check(report.find("\r\nBewertung:\r\n") != std::string::npos, "the line check shows its verdict lines");
    screenshot("line-check");
    SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
    check(waitFor([&] { return !IsWindow(window); }, 5000), "\"Schließen\" closes the line check window");
}

void closeProgram() {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, app.processId);
    menuCommand(IDM_EXIT, true);
    if (!check(process != nullptr, "the program's process can be watched")) return;
    const bool ended = WaitForSingleObject(process, 15000) == WAIT_OBJECT_0;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    check(ended && code == 0, "\"Beenden\" ends the program with exit code 0 (code %lu)", code);
}

// Checks the shape of every raw data line and that the frames of the
// journey are there (the connection test's only when the window was open
// then).
void checkRawData(HWND raw, bool expectConnectionTest) {
    if (raw == nullptr) return;
    const std::string text = controlText(raw, IDC_RAW_DATA_EDIT);
    std::istringstream lines(text);
    std::string line;
    int tx = 0, rx = 0, malformed = 0;
    std::vector<std::string> txLines;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const bool isTx = line.rfind("TX:  ", 0) == 0;
        const bool isRx = line.rfind("RX:  ", 0) == 0;
        bool bytesWellFormed = line.size() >= 5 && (line.size() - 5) % 3 == 0;
        for (size_t i = 5; bytesWellFormed && i + 3 <= line.size(); i += 3) {
            bytesWellFormed = std::isxdigit(static_cast<unsigned char>(line[i])) &&
                              std::isxdigit(static_cast<unsigned char>(line[i + 1])) &&
                              !std::islower(static_cast<unsigned char>(line[i])) &&
                              !std::islower(static_cast<unsigned char>(line[i + 1])) && line[i + 2] == ' ';
        }
        if (!(isTx || isRx) || !bytesWellFormed) {
            if (++malformed <= 3) say("  note  odd raw data line \"%s\"", line.c_str());
        }
        if (isTx) {
            ++tx;
            txLines.push_back(line);
        }
        if (isRx) ++rx;
    }
    say("raw data: %d TX lines, %d RX lines", tx, rx);
    check(malformed == 0, "every raw data line is \"TX:  \" or \"RX:  \" and bytes as \"%%02X \" (%d odd)", malformed);
    if (expectConnectionTest) {
        int hallo = 0;
        for (const auto& l : txLines) hallo += l == "TX:  10 40 FE 3E 16 ";
        check(hallo == 2, "the connection test sent SND_NKE to 254 twice (%d lines \"TX:  10 40 FE 3E 16 \")", hallo);
    }
    int broadcasts = 0;
    for (const auto& l : txLines) broadcasts += l == "TX:  10 40 FF 3F 16 ";
    check(broadcasts >= 1, "readings start with SND_NKE to 255 (%d lines)", broadcasts);
    check(rx >= 1, "answers are shown as RX lines");
    {
        int selections = 0;
        // SND_UD with CI 52 to address 253: 68 0B 0B 68 C FD 52 ...
        for (const auto& l : txLines) {
            selections += l.size() >= 26 && l.rfind("TX:  68 0B 0B 68 ", 0) == 0 && l.compare(20, 6, "FD 52 ") == 0;
        }
        check(selections >= 1, "selections by secondary address are shown (%d)", selections);
    }
}

// ---- The two journeys ----

int runJourney(const std::vector<ExpectedDevice>& expected, int rate) {
    startUp(rate);
    HWND raw = openRawData();
    connectionTest();

    say("search");
    const auto found = search(180000);
    check(found.size() == expected.size(), "search found %zu devices (expected %zu)", found.size(), expected.size());
    for (size_t i = 0; i < found.size() && i < expected.size(); ++i) {
        checkText(found[i][0], expected[i].secondaryAddress, "search row, secondary address");
        checkText(found[i][1], expected[i].primaryAddress, "search row, primary address");
    }

    // The line check at the rate of the search: the same devices.
    say("line check");
    lineCheck(expected);
    if (found.size() != expected.size()) return 1;

    HWND analysis = openAnalysis();
    int temperatureRow = -1;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (!selectDevice(static_cast<int>(i))) continue;
        checkDevice(expected[i], analysis, rate);
        if (expected[i].type == "T/M-Converter" && temperatureRow < 0) temperatureRow = static_cast<int>(i);
        char stage[48];
        std::snprintf(stage, sizeof stage, "device-%zu", i + 1);
        screenshot(stage);
    }
    if (!check(temperatureRow >= 0, "the bus has a T/M-Converter")) return 1;

    const ExpectedDevice& converter = expected[static_cast<size_t>(temperatureRow)];
    say("T/M-Converter %s", converter.secondaryAddress.c_str());
    if (!selectDevice(temperatureRow)) return 1;
    TemperatureConverterState state = converter.device.temperature;
    checkTemperatureValues(state, analysis);
    const double temperatureBefore = number(parameterValue(4));

    say("temperature offset");
    if (HWND panel = openPanelByRow(6, IDC_PANEL_TEMP_SEND)) {
        checkText(controlText(panel, IDC_PANEL_EDIT), parameterValue(6), "offset panel preset");
        checkText(controlText(panel, IDC_PANEL_TEMP_LABEL), "Neuer Temperatur-Offset:", "offset panel label");
        setControlText(panel, IDC_PANEL_EDIT, "1,5");
        if (clickPanel(IDC_PANEL_TEMP_SEND) && waitParameterValue(6, "1.5 °C", 30000)) {
            state.temperatureOffsetTenths = 15;
            const double temperatureAfter = number(parameterValue(4));
            const double shift = 1.5 - converter.device.temperature.temperatureOffsetTenths * 0.1;
            check(std::fabs(temperatureAfter - temperatureBefore - shift) < 0.11,
                  "Temperatur follows the offset: %.1f -> %.1f", temperatureBefore, temperatureAfter);
            checkTemperatureValues(state, analysis);
        }
        screenshot("temperature-offset");
    }

    say("sensor type");
    if (HWND panel = openPanelByRow(5, IDC_PANEL_SENSOR_SEND)) {
        check(comboSelection(panel, IDC_PANEL_COMBO) == state.sensorType, "sensor panel preselects code %d",
              state.sensorType);
        const std::vector<std::string> entries = comboEntries(panel, IDC_PANEL_COMBO);
        std::string shown;
        for (const auto& entry : entries) shown += "\"" + entry + "\" ";
        check(entries == sensorTypeLabels(), "sensor panel lists the twelve types: %s", shown.c_str());
        const int newType = state.sensorType == 3 ? 1 : 3;
        comboSelect(panel, IDC_PANEL_COMBO, newType);
        const double temperatureBeforeType = number(parameterValue(4));
        if (clickPanel(IDC_PANEL_SENSOR_SEND) &&
            waitParameterValue(5, sensorTypeLabels()[static_cast<size_t>(newType)], 30000)) {
            state.sensorType = newType;
            checkTemperatureValues(state, analysis);
            check(number(parameterValue(4)) != temperatureBeforeType, "Temperatur follows the sensor type: %s",
                  parameterValue(4).c_str());
        }
        screenshot("sensor-type");
    }

    say("primary address");
    std::set<std::string> taken;
    for (const auto& device : expected) taken.insert(device.primaryAddress);
    int newAddress = 17;
    while (taken.count(std::to_string(newAddress)) != 0) ++newAddress;
    if (HWND panel = openPanelByRow(1, IDC_PANEL_PRIMARY_SEND)) {
        checkText(controlText(panel, IDC_PANEL_EDIT), converter.primaryAddress, "address panel preset");
        setControlText(panel, IDC_PANEL_EDIT, std::to_string(newAddress).c_str());
        if (clickPanel(IDC_PANEL_PRIMARY_SEND)) waitParameterValue(1, std::to_string(newAddress), 30000);
        screenshot("primary-address");
    }

    say("baud rate");
    const int newRate = rate == 2400 ? 4800 : 2400;
    const int newIndex = newRate == 2400 ? 3 : 4;
    if (HWND panel = openPanelByRow(0, IDC_PANEL_BAUDRATE_SEND)) {
        const int oldIndex = rate == 300    ? 0
                             : rate == 600  ? 1
                             : rate == 1200 ? 2
                             : rate == 2400 ? 3
                             : rate == 4800 ? 4
                             : rate == 9600 ? 5
                                            : -1;
        check(comboSelection(panel, IDC_PANEL_COMBO) == oldIndex, "baud panel preselects %d Bd", rate);
        comboSelect(panel, IDC_PANEL_COMBO, newIndex);
        if (clickPanel(IDC_PANEL_BAUDRATE_SEND)) {
            char status[64];
            std::snprintf(status, sizeof status, "COM 1: %d 8 EVEN 1", newRate);
            const bool restarted =
                waitFor([&] { return controlText(app.window, IDC_PORT_STATUS) == status; }, 30000, 100);
            checkText(controlText(app.window, IDC_PORT_STATUS), status, "port status after the baud change");
            if (restarted && waitParameterValue(0, std::to_string(newRate), 30000)) {
                // The reading after the change ran at the new rate: only
                // then does the module answer with its data again.
                checkText(parameterValue(1), std::to_string(newAddress), "reading at the new rate, Primäradresse");
                checkTemperatureValues(state, analysis);
                check(comboSelection(app.window, IDC_BAUD_COMBO) == newIndex, "main baud combo selects %d Bd", newRate);
                char directory[MAX_PATH] = {};
                GetCurrentDirectoryA(sizeof directory, directory);
                const std::string ini = std::string(directory) + "\\Quorvel.ini";
                check(static_cast<int>(GetPrivateProfileIntA("COM", "baudrate", 0, ini.c_str())) == newRate,
                      "Quorvel.ini holds baudrate=%d", newRate);
            }
        }
        screenshot("baud-rate");
    }

    say("raw data and analysis");
    checkRawData(raw, true);
    if (raw != nullptr) {
        SetForegroundWindow(raw);
        screenshot("raw-data");
    }
    if (analysis != nullptr) {
        SetForegroundWindow(analysis);
        screenshot("analysis");
    }

    // Escape closes the raw data window, Enter the analysis window.
    if (raw != nullptr) {
        SendMessageA(raw, WM_COMMAND, IDCANCEL, 0);
        check(waitFor([&] { return !IsWindow(raw); }, 3000), "Escape closes the raw data window");
    }
    if (analysis != nullptr) {
        SendMessageA(analysis, WM_COMMAND, IDOK, 0);
        check(waitFor([&] { return !IsWindow(analysis); }, 3000), "Enter closes the analysis window");
    }

    say("info");
    infoDialog();
    say("close");
    closeProgram();
    return 0;
}

// The short demo tour: works on any bus that has at least one device.
int runTour(int rate) {
    startUp(rate);
    connectionTest();
    const auto found = search(300000);
    if (!check(!found.empty(), "search found %zu device(s)", found.size())) return 1;
    int row = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        if (found[i][0].find("QLM-63") != std::string::npos) {
            row = static_cast<int>(i);
            break;
        }
    }
    selectDevice(row);
    say("device %s: %s", controlText(app.window, IDC_DEVICE_ADDRESS).c_str(),
        controlText(app.window, IDC_DEVICE_TYPE).c_str());
    check(RemoteList(app.parameterList).rowCount() >= 2, "the device's parameters are listed");
    screenshot("device");
    HWND analysis = openAnalysis();
    HWND raw = openRawData();
    // The windows show readings made while they are open: read again.
    clickMain(IDC_GET_PARAMETERS);
    waitIdle(30000);
    check(!analysisRows(analysis).empty(), "\"Parameter abrufen\" fills the analysis window");
    screenshot("analysis");
    if (controlText(app.window, IDC_DEVICE_TYPE) == "T/M-Converter") {
        if (HWND panel = openPanelByRow(5, IDC_PANEL_SENSOR_SEND)) {
            const int newType = comboSelection(panel, IDC_PANEL_COMBO) == 3 ? 1 : 3;
            comboSelect(panel, IDC_PANEL_COMBO, newType);
            if (clickPanel(IDC_PANEL_SENSOR_SEND)) {
                waitParameterValue(5, sensorTypeLabels()[static_cast<size_t>(newType)], 30000);
            }
            screenshot("sensor-type");
        }
    }
    checkRawData(raw, false);
    if (raw != nullptr) {
        SetForegroundWindow(raw);
        screenshot("raw-data");
    }
    closeProgram();
    return 0;
}

// ---- The bus goes away while a command runs ----

// Asks the test script to end mbus-sim (it watches for this file), as when
// the converter is pulled out.
void endTheBus() {
    const std::string path = app.artifacts + "\\end-the-bus";
    if (FILE* file = std::fopen(path.c_str(), "w")) std::fclose(file);
    say("  the bus is ended now");
}

// Waits for the boxes that say the connection is lost: exactly one, with
// "unterbrochen" in it, and after it confirmed no other.
void checkOnePortLostBox() {
    std::vector<std::string> texts;
    auto collect = [&] {
        for (HWND box : findProcessWindows(app.processId, "#32770", "Quorvel Message")) {
            texts.push_back(staticTexts(box));
            SendMessageA(box, WM_COMMAND, IDOK, 0);
            waitFor([&] { return !IsWindow(box); }, 3000);
        }
    };
    waitFor(
        [&] {
            collect();
            return !texts.empty();
        },
        30000, 100);
    screenshot("port-lost");
    // The command ends and no second box follows.
    const ULONGLONG until = GetTickCount64() + 4000;
    while (GetTickCount64() < until) {
        collect();
        Sleep(100);
    }
    check(texts.size() == 1, "exactly one box after the bus went away (%zu)", texts.size());
    for (const std::string& text : texts)
        check(text.find("unterbrochen") != std::string::npos, "the box says the connection is lost: \"%s\"",
              text.c_str());
    check(idleNow(), "no command runs after the box");
}

// stage "search": the bus goes away once the search has found its first
// device; stage "reading": once the reading of the device that keeps
// announcing more records (id 22222222) has begun. Either way one box says
// the connection is lost, and the search list is not passed off as finished.
int runPortLoss(const std::string& stage, int busDevices, int rate) {
    startUp(rate);
    if (stage == "search") {
        clickMain(IDC_SEARCH_START);
        const bool first = waitFor([] { return RemoteList(app.searchList).rowCount() >= 1; }, 60000, 20);
        if (!check(first, "the search finds a first device")) return 1;
        endTheBus();
        checkOnePortLostBox();
        const std::string status = controlText(app.window, IDC_SEARCH_STATUS);
        checkText(status, "Suche abgebrochen.", "search status after the bus went away");
        const int rows = RemoteList(app.searchList).rowCount();
        check(rows >= 1 && rows < busDevices, "the search list keeps the %d device(s) found before (bus of %d)", rows,
              busDevices);
    } else if (stage == "reading") {
        const auto found = search(300000);
        check(static_cast<int>(found.size()) == busDevices, "search found %zu devices (expected %d)", found.size(),
              busDevices);
        int row = -1;
        for (size_t i = 0; i < found.size(); ++i) {
            if (found[i][0].rfind("22222222", 0) == 0) row = static_cast<int>(i);
        }
        if (!check(row >= 0, "the bus has the device 22222222")) return 1;
        if (!check(RemoteList(app.searchList).select(row), "search row %d can be selected", row)) return 1;
        const bool reading = waitFor([] { return !idleNow(); }, 10000, 10);
        if (!check(reading, "the reading begins")) return 1;
        Sleep(300);
        endTheBus();
        checkOnePortLostBox();
        checkText(controlText(app.window, IDC_SEARCH_STATUS), endedSearchStatus(found),
                  "the earlier search stays finished");
    } else {
        return check(false, "unknown port-loss stage %s", stage.c_str()), 1;
    }
    closeProgram();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string busFile;
    int rate = 9600;
    bool tour = false;
    std::string portLoss;  // "search" or "reading": the bus goes away during it
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--artifacts" && i + 1 < argc) {
            app.artifacts = argv[++i];
        } else if (arg == "--bus" && i + 1 < argc) {
            busFile = argv[++i];
        } else if (arg == "--rate" && i + 1 < argc) {
            rate = std::atoi(argv[++i]);
        } else if (arg == "--tour") {
            tour = true;
        } else if (arg == "--port-loss" && i + 1 < argc) {
            portLoss = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: quorvel_driver --artifacts DIR [--bus FILE] [--rate BAUD] [--tour | --port-loss "
                         "search|reading]\n");
            return 2;
        }
    }

    std::vector<SimDevice> devices;
    if (!tour) {
        if (busFile.empty()) {
            devices = defaultBusDevices();
        } else {
            SimulatedBus bus;
            std::string error;
            if (!loadBusFile(busFile.c_str(), bus, error)) {
                std::fprintf(stderr, "bus file %s: %s\n", busFile.c_str(), error.c_str());
                return 2;
            }
            for (int i = 0; i < bus.deviceCount(); ++i) devices.push_back(bus.device(i));
        }
    }

    if (!findProgram()) return 1;
    const int result = !portLoss.empty() ? runPortLoss(portLoss, static_cast<int>(devices.size()), rate)
                       : tour            ? runTour(rate)
                                         : runJourney(expectedSearchResult(devices, rate), rate);
    say("%d checks, %d failed", checks, failures);
    return result != 0 || failures != 0 ? 1 : 0;
}
