// The main window as a service engineer uses it, against the simulated bus
// in virtual time: Enter in the parameter panels, the dialog manager's
// command ids, a reading without an answer, the device's status byte, the
// silent no-ops that now say something, the click into the "Wert" cell,
// saving a reading and the raw data, copying rows, and the protocol file.

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/command_launch.h"
#include "app/file_menu.h"
#include "app/main_window.h"
#include "app/panels/parameter_panels_win32.h"
#include "app/parameter_list.h"
#include "app/protocol_file.h"
#include "app/startup.h"
#include "cli/decode_command.h"
#include "mbus/core/fixed_text.h"
#include "resources/resource.h"
#include "mbus/link/command_catalogue.h"
#include "settings/ini_file.h"
#include "settings/port_settings.h"
#include "sim/simulated_bus.h"
#include "tests/support/sim_address.h"
#include "tests/support/sim_port_driver.h"
#include "tests/support/sleep_gate.h"
#include "tests/support/ui_helpers.h"
#include "tests/support/window_picture.h"

namespace {

// Tests the main window from the user's side: keys, clicks and menu commands go in, and texts,
// files, the clipboard and the launched command are checked. The fixture gives each test a folder
// and a simulated bus, and routes the engine's sleeps through a gate into the bus's virtual time.
// A test usually adds devices, calls start(), acts, and then pumps messages until the worker is
// idle, since results are complete only then. The window, the engine and the current directory
// belong to the whole process, so TearDown() has to put them back. File checks rely on readFile()
// returning an empty string for a file that cannot be opened.
std::string readFile(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
        std::fclose(file);
    }
    return bytes;
}

// Counts matches that do not overlap, since the search goes on behind each match: "aa" is found
// twice in "aaaa". The part must not be empty, because the search would then stay in one place.
int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Reads and confirms the next "Quorvel Message" box on a helper thread: the
// box runs its modal loop on the window's thread, inside the action.
struct BoxWatcher {
    // The thread starts in the constructor's body, when all members are initialized. Started from
    // the initializer of watcher, it could write to message before that string exists, as message
    // is declared after it.
    BoxWatcher() {
        watcher = std::thread([this] {
            const DWORD start = GetTickCount();
            while (GetTickCount() - start < 10000) {
                HWND box = FindWindowA("#32770", "Quorvel Message");
                char buffer[256] = "";
                if (box) GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);
                // The box can be found before its text is there, so an empty text counts as "not
                // yet" and the search goes on. 0xFFFF is the id of the text control in a standard
                // message box.
                if (buffer[0] == '\0') {
                    Sleep(5);
                    continue;
                }
                message = buffer;
                // OK is posted again every 20 ms until the box is gone, so seen turns true only
                // after the box has closed.
                while (IsWindow(box)) {
                    PostMessageA(box, WM_COMMAND, IDOK, 0);
                    Sleep(20);
                }
                seen = true;
                return;
            }
        });
    }
    // A std::thread that is destroyed while joinable ends the program. After finish() the thread
    // is no longer joinable, and the join is skipped.
    ~BoxWatcher() {
        if (watcher.joinable()) watcher.join();
    }
    // Waits until the box was confirmed, or up to ten seconds if none appears, and then message
    // stays empty. The thread writes message without a lock, so it may be read only after this
    // call.
    void finish() {
        if (watcher.joinable()) watcher.join();
    }
    std::thread watcher;
    std::atomic<bool> seen{false};
    std::string message;
};

class ServiceWindow : public ::testing::Test {
protected:
    void SetUp() override {
        GetCurrentDirectoryA(MAX_PATH, previousDirectory_);
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // With 0 as its number the call picks an unused name and creates an empty file for it. The
        // file is deleted so that the folder can take over the name.
        GetTempFileNameA(temp, "qvs", 0, directory_);
        DeleteFileA(directory_);
        CreateDirectoryA(directory_, nullptr);
        SetCurrentDirectoryA(directory_);  // no Quorvel.ini: COM 1 at 9600 Bd
        // A sleep passes the gate first, so a closed gate holds the worker before any virtual time
        // goes by. The function refers to this fixture, which is why TearDown() replaces it with
        // an empty one.
        appEngine().setSleep([this](int ms) {
            gate.pass();
            bus->sleep(ms);
        });
    }

    void TearDown() override {
        // This has to come first: a worker still held at a closed gate would not finish, and the
        // wait below would fail. That can happen when an assertion ends a test between close() and
        // release().
        gate.release();
        if (mainWindow().window && IsWindow(mainWindow().window)) {
            EXPECT_TRUE(pumpUntil([] { return !workerActive(); }));
            SendMessageA(mainWindow().window, WM_CLOSE, 0, 0);
        }
        pumpFor(20);
        UnregisterClassA("TESTBOX", GetModuleHandleA(nullptr));
        resetPortSettings();
        appEngine().setSleep({});
        // Windows does not remove a folder that is a process's current directory, so the test
        // steps out of it before the cleanup.
        SetCurrentDirectoryA(previousDirectory_);
        for (const std::string& file : files) DeleteFileA(file.c_str());
        WIN32_FIND_DATAA found;
        // RemoveDirectoryA() needs an empty folder, so files that the program itself wrote are
        // deleted too, not just those named through inDirectory(). The attribute check passes over
        // the "." and ".." entries.
        const std::string pattern = std::string(directory_) + "\\*";
        HANDLE search = FindFirstFileA(pattern.c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileA((std::string(directory_) + "\\" + found.cFileName).c_str());
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA(directory_);
    }

    void start() {
        ASSERT_TRUE(startMainWindow(GetModuleHandleA(nullptr), &driver));
        pumpFor(30);
    }

    // The message is sent, not posted, so the window's handler has returned when this does. A
    // worker started by the handler may still be running, which is what idle() is for.
    void command(UINT id) { SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

    // Both conditions are needed together: the worker must have ended and the window must have
    // cleared its own mark of a running command.
    bool idle() {
        return pumpUntil([] { return !workerActive() && !mainWindow().commandRunning; });
    }

    // The device as a click in the search list selects it, without the
    // search: its addresses, its rows, then its reading.
    void select(const SimDevice& device, bool read = true) {
        MainWindow& ui = mainWindow();
        copyText(ui.selectedSecondaryAddress, secondaryAddressOf(device).c_str());
        formatText(ui.selectedPrimaryAddress, "%d", device.primaryAddress);
        SetDlgItemTextA(ui.window, IDC_DEVICE_ADDRESS, ui.selectedSecondaryAddress);
        SetDlgItemTextA(ui.window, IDC_DEVICE_TYPE, moduleTypeText(classifyModule(ui.selectedSecondaryAddress)));
        setUpParameterRows(classifyModule(ui.selectedSecondaryAddress));
        // With read set to false the addresses and rows are in place but no value has been
        // requested.
        if (read) {
            requestParameters();
            ASSERT_TRUE(idle());
        }
    }

    void search() {
        command(IDC_SEARCH_START);
        ASSERT_TRUE(idle());
    }

    // Only builds the path and notes it for deletion in TearDown(); the file itself is left for
    // the caller to create.
    std::string inDirectory(const char* name) {
        std::string path = std::string(directory_) + "\\" + name;
        files.push_back(path);
        return path;
    }

    std::string statusLine() { return windowText(GetDlgItem(mainWindow().window, IDC_DEVICE_STATUS)); }

    // Must be declared before driver, which is initialized from it, because members are
    // initialized in the order of their declaration.
    std::shared_ptr<SimulatedBus> bus = std::make_shared<SimulatedBus>();
    SimPortDriver driver{bus};
    SleepGate gate;
    std::vector<std::string> files;

private:
    char previousDirectory_[MAX_PATH] = {};
    char directory_[MAX_PATH] = {};
};

// ---- Enter and the dialog manager's ids ----

struct EnterCase {
    const char* name;
    ParameterPanel panel;
    int row;  // the parameter row that opens it
    HWND MainWindow::*window;
    void (*enter)(HWND panel);  // types the entry
    const char* command;
    // The number the launched command must carry, in the command's own unit, not as typed: "-1,5"
    // in the temperature panel becomes -15 tenths.
    std::int32_t parameter;
};

// GoogleTest finds this function by the type of its argument and prints the name for a failed case
// in place of the raw bytes of the struct.
void PrintTo(const EnterCase& c, std::ostream* out) { *out << c.name; }

// The combo entries are chosen by index, and what is sent differs between them: index 2 of the
// baud rate list has to arrive as 1200, while index 3 of the sensor list arrives as 3 itself.
const EnterCase enterCases[] = {
    {"baud rate", ParameterPanel::baudRate, 0, &MainWindow::baudRatePanel,
     [](HWND panel) { SendDlgItemMessageA(panel, IDC_PANEL_COMBO, CB_SETCURSEL, 2, 0); }, "SET_BAUDRATE", 1200},
    {"primary address", ParameterPanel::primaryAddress, 1, &MainWindow::primaryAddressPanel,
     [](HWND panel) { SetDlgItemTextA(panel, IDC_PANEL_EDIT, "7"); }, "SET_PRIMARY_ADDRESS", 7},
    {"temperature offset", ParameterPanel::temperatureOffset, 6, &MainWindow::temperatureOffsetPanel,
     [](HWND panel) { SetDlgItemTextA(panel, IDC_PANEL_EDIT, "-1,5"); }, "SND_UD_SET_TEMP", -15},
    {"sensor type", ParameterPanel::sensorType, 5, &MainWindow::sensorTypePanel,
     [](HWND panel) { SendDlgItemMessageA(panel, IDC_PANEL_COMBO, CB_SETCURSEL, 3, 0); }, "SND_UD_SET_SENSOR", 3},
};

class EnterInAPanel : public ServiceWindow, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterInAPanel, SendsItsParameterAndTheWindowStaysOpen) {
    const EnterCase& test = GetParam();
    const int converter = bus->addDevice(temperatureConverter(0x26120001, 5, 9600));
    start();
    select(bus->device(converter));
    // The member pointer is resolved only here, after start(), because the table is built before
    // any window exists.
    HWND panel = mainWindow().*test.window;
    openPanel(test.panel, test.row);
    ASSERT_TRUE(IsWindowVisible(panel));
    test.enter(panel);
    HWND entry = GetDlgItem(
        panel, test.panel == ParameterPanel::primaryAddress || test.panel == ParameterPanel::temperatureOffset
                   ? IDC_PANEL_EDIT
                   : IDC_PANEL_COMBO);
    // The sensor list's entry field is the combo's own edit.
    HWND focus = FindWindowExA(entry, nullptr, "Edit", nullptr);
    SetFocus(focus ? focus : entry);
    ASSERT_TRUE(GetFocus() == entry || IsChild(entry, GetFocus()));

    // The gate is closed before Enter is pressed, so the worker stops in its first sleep and the
    // command can be examined while it is still the current one.
    gate.close();
    HWND window = mainWindow().window;
    // The keys are posted so that they pass through the message loop, where the dialog manager's
    // handling of Enter takes place. Sent directly to the control, they would go round it.
    PostMessageA(GetFocus(), WM_KEYDOWN, VK_RETURN, 1);
    // The value is what a real key release carries: repeat count 1, with the top two bits set for
    // "was down before" and "is being released".
    PostMessageA(GetFocus(), WM_KEYUP, VK_RETURN, 0xC0000001);
    ASSERT_TRUE(pumpUntil([this] { return gate.workerWaiting(); }, 5000)) << "Enter launched no command";
    EXPECT_TRUE(IsWindow(window)) << "Enter closed Quorvel";
    ASSERT_NE(currentCommand(), nullptr);
    EXPECT_STREQ(commandRow(currentCommand()->kind).name, test.command);
    EXPECT_EQ(currentCommand()->parameter, test.parameter);
    // The worker must be let go before idle(), which otherwise would wait for a command that
    // cannot end.
    gate.release();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(IsWindowVisible(panel)) << "the panel stays open after its send";
}

INSTANTIATE_TEST_SUITE_P(FourPanels, EnterInAPanel, ::testing::ValuesIn(enterCases),
                         [](const ::testing::TestParamInfo<EnterCase>& info) {
                             std::string name;
                             // GoogleTest does not accept spaces in the names of parameterized
                             // tests, so "baud rate" becomes "baudrate".
                             for (const char* c = info.param.name; *c; ++c)
                                 if (*c != ' ') name += *c;
                             return name;
                         });

// Every item of a menu and its drop-downs.
void collectMenuIds(HMENU menu, std::vector<int>& ids) {
    const int items = GetMenuItemCount(menu);
    // An item with a drop-down contributes the ids of its entries but none of its own, and
    // separators are left out because they stand for no command.
    for (int i = 0; i < items; ++i) {
        if (HMENU sub = GetSubMenu(menu, i))
            collectMenuIds(sub, ids);
        else if (!(GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR))
            ids.push_back(static_cast<int>(GetMenuItemID(menu, i)));
    }
}

TEST_F(ServiceWindow, DialogManagerIdsAreNoCommandAndCloseNothing) {
    start();
    const MainWindow& ui = mainWindow();
    std::vector<int> ids;
    collectMenuIds(GetMenu(ui.window), ids);
    // Guards the comparison below, which would pass without checking anything if the menu had
    // yielded no ids.
    ASSERT_GT(ids.size(), 5u);
    // Only direct children are visited. Controls with an id of 0 or less are left out, since the
    // ids to compare with are positive.
    for (HWND parent :
         {ui.window, ui.baudRatePanel, ui.primaryAddressPanel, ui.temperatureOffsetPanel, ui.sensorTypePanel})
        for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (GetDlgCtrlID(child) > 0) ids.push_back(GetDlgCtrlID(child));

    const int dialogManagerIds[] = {IDOK, IDCANCEL, IDABORT, IDRETRY,    IDIGNORE,  IDYES,
                                    IDNO, IDCLOSE,  IDHELP,  IDTRYAGAIN, IDCONTINUE};
    for (int reserved : dialogManagerIds) {
        SCOPED_TRACE(reserved);
        for (int id : ids) EXPECT_NE(id, reserved) << "a command or control uses a dialog manager id";
        // From no panel with the focus: nothing happens at all.
        SetFocus(ui.searchList);
        SendMessageA(ui.window, WM_COMMAND, MAKEWPARAM(reserved, 0), 0);
        pumpFor(10);
        ASSERT_TRUE(IsWindow(ui.window));
        EXPECT_FALSE(workerActive());
    }
}

// ---- What a reading shows ----

TEST_F(ServiceWindow, ReadingWithoutAnswerShowsNoValuesAndSaysSo) {
    start();
    command(IDM_DATA_ANALYSIS);
    select(temperatureConverter(0x26120009, 9, 9600));  // nobody on the bus
    const MainWindow& ui = mainWindow();
    ASSERT_EQ(rowCount(ui.parameterList), 7);
    // The seven rows come from the type in the device's address, before anything is read, so they
    // stand there without an answer and only their value column must be empty.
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
    // The expected words name the bits that are set, from the lowest up. In 0x29 the low two bits
    // give 1 for a busy application, 0x08 is the permanent error, and the remaining 0x20 is shown
    // as a number.
    const Case cases[] = {
        {0x00, "Gerätestatus: kein Fehler"},
        {0x14, "Gerätestatus: Spannung niedrig, vorübergehender Fehler"},
        {0x29, "Gerätestatus: Anwendung beschäftigt, permanenter Fehler, Herstellerbits 0x20"},
    };
    start();
    command(IDM_DATA_ANALYSIS);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.shown);
        // The status also shifts the id, so the secondary address tells the cases apart on a bus
        // that keeps all of them: 0x26120001 + 0x29 gives 0x2612002A.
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
        // Before the call the RECT is input, with the column in top and the part in left.
        // Afterwards it holds the cell's bounds in the list's client coordinates, which are also
        // what the mouse messages expect.
        cellRect.left = LVIR_BOUNDS;
        ASSERT_TRUE(
            SendMessageA(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(test.row), reinterpret_cast<LPARAM>(&cellRect)));
        const LPARAM point = MAKELPARAM((cellRect.left + cellRect.right) / 2, (cellRect.top + cellRect.bottom) / 2);
        // On a button-down the list looks for the start of a drag and waits for further mouse
        // input, so the button-up must already be in the queue. Sending the two one after the
        // other would not give that.
        PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, point);
        PostMessageA(list, WM_LBUTTONUP, 0, point);
        EXPECT_TRUE(pumpUntil([&] { return IsWindowVisible(mainWindow().*test.panel) != FALSE; }, 3000))
            << "the click into the value opened no panel";
    }
}

// ---- Saving and copying ----

TEST_F(ServiceWindow, SavedReadingIsTheCliDocumentASpreadsheetCsvAndAReport) {
    for (const SimDevice& device : defaultBusDevices()) bus->addDevice(device);
    start();
    SimDevice converter;
    // The converter is taken from the same list that filled the bus, so the selected address
    // belongs to a device that is really there.
    for (const SimDevice& device : defaultBusDevices())
        if (device.id == 0x26120001) converter = device;
    select(converter);
    ASSERT_EQ(rowCount(mainWindow().parameterList), 7);

    // JSON: byte for byte what `quorvel-cli read 26120001-QLM-63-0 --sim --json` prints.
    const std::string json = inDirectory("reading.json");
    ASSERT_TRUE(saveReadingFile(json, SaveFormat::json));
    const std::string golden = readFile(directoryOfProgram() + "temperature_converter_read.json");
    // An absent reference file would read as an empty string and match an output that is absent
    // too, so it has to have content before the comparison means anything.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(readFile(json), golden);

    // CSV: the CLI's columns, ';', a decimal comma in "number", UTF-8 with
    // BOM; then the customer's columns.
    const std::string csv = readFile([&] {
        // Saving happens inside the argument, so the file is complete before readFile() is
        // entered.
        const std::string path = inDirectory("reading.csv");
        EXPECT_TRUE(saveReadingFile(path, SaveFormat::csv));
        return path;
    }());
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    // Starts after the three BOM bytes and includes the line feed at index p: from byte 3, p - 2
    // characters end exactly at p.
    EXPECT_EQ(csv.substr(3, csv.find('\n') - 2),
              "telegram;record;description;value;unit;info;number;base_unit;time;time_valid;function;storage;"
              "tariff;subunit;Bezeichnung;Messwert;Messeinheit\n");
    // One line for the header and one for each record, where the records are counted by the
    // "telegram" key in the JSON reference.
    EXPECT_EQ(count(csv, "\n"), 1 + count(golden, "\"telegram\":"));
    EXPECT_NE(csv.find(";108,309998;"), std::string::npos) << csv;
    EXPECT_NE(csv.find(";21,3;"), std::string::npos) << csv;

    // The German report for the customer.
    const std::string report = readFile([&] {
        const std::string path = inDirectory("reading.txt");
        EXPECT_TRUE(saveReadingFile(path, SaveFormat::report));
        return path;
    }());
    // The report is UTF-8; the expected texts here are CP1252 literals.
    auto utf8 = [](const char* cp1252) {
        // Windows converts between code pages by way of UTF-16, hence two steps. The buffers suit
        // short texts only: at most 255 characters plus the terminator.
        wchar_t wide[256];
        char out[512];
        MultiByteToWideChar(1252, 0, cp1252, -1, wide, 256);
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, sizeof out, nullptr, nullptr);
        return std::string(out);
    };
    ASSERT_EQ(report.substr(0, 3), "\xEF\xBB\xBF");
    for (const char* part :
         {"Auslesebericht Quorvel\r\n", "  Quorvel-Version:  1.0.0\r\n", "  Schnittstelle:    COM 1, 9600 Baud\r\n",
          "  Sekundäradresse:  26120001-QLM-63-0\r\n", "  Status:           kein Fehler\r\n",
          "  Typ:              T/M-Converter\r\n", "  Temperatur:       21.3 °C\r\n", "Datensätze: 5\r\n",
          "Die Auslesung ist vollständig.\r\n"})
        EXPECT_NE(report.find(utf8(part)), std::string::npos) << part << "\n" << report.substr(3);
    // Matches the "Datensätze: 5" above: the word has to appear once for each of the five records.
    EXPECT_EQ(count(report, "Momentanwert"), 5) << report.substr(3);

    // A fixed day makes the whole name comparable and shows the padding: month 3 and day 7 become
    // 03 and 07.
    SYSTEMTIME day{};
    day.wYear = 2026;
    day.wMonth = 3;
    day.wDay = 7;
    EXPECT_EQ(defaultReadingFileName(SaveFormat::csv, day), "26120001-QLM-63-0_2026-03-07.csv");
    EXPECT_EQ(defaultReadingFileName(SaveFormat::report, day), "26120001-QLM-63-0_2026-03-07.txt");
}

TEST_F(ServiceWindow, SavedRawDataIsReadBackByTheCliDecoder) {
    const int meter = bus->addDevice(heatMeter(0x71543210, 3, 9600));
    start();
    command(IDM_RAW_DATA);
    select(bus->device(meter));
    const std::string path = inDirectory("raw.txt");
    ASSERT_TRUE(saveRawDataFile(mainWindow().rawDataWindow, path));
    const std::string saved = readFile(path);
    EXPECT_EQ(saved, windowText(GetDlgItem(mainWindow().rawDataWindow, IDC_RAW_DATA_EDIT)));
    // Counts only received long frames, which begin with the byte 68 in M-Bus. A one-byte
    // acknowledgement also arrives but does not match.
    ASSERT_EQ(count(saved, "RX:  68 "), 2) << "the heat meter's two telegrams";

    CommandIo io;
    // The id must come out twice, once for each telegram, and the error text must stay empty, so
    // the decoder has to accept the other lines of the saved text as well.
    const int exitCode = runDecodeCommand({"--file", path}, io);
    EXPECT_EQ(exitCode, 0) << io.err;
    EXPECT_EQ(count(io.out, "71543210"), 2) << io.out;
    EXPECT_EQ(io.err, "");
}

// Returns an empty string when the clipboard cannot be opened or holds no text. The text is copied
// while the memory is locked and the clipboard open, because the handle belongs to the clipboard.
std::string clipboardText() {
    std::string text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        text = static_cast<const char*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

void selectRows(HWND list, std::initializer_list<int> rowsToSelect) {
    LVITEMA none{};
    none.stateMask = LVIS_SELECTED;
    // The index -1 addresses all rows at once. The mask names the selected bit and the state
    // leaves it at 0, so an earlier selection is cleared before the wanted rows are set.
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    for (int row : rowsToSelect) {
        LVITEMA item{};
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
}

// Ctrl+C as the keyboard gives it: the Ctrl key down in the thread's key
// state, then the C key to the list.
void pressCtrlC(HWND list) {
    BYTE keys[256];
    GetKeyboardState(keys);
    // The high bit marks a key as held down. The table belongs to this thread, which also runs the
    // window, so GetKeyState() sees it there.
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SetFocus(list);
    PostMessageA(list, WM_KEYDOWN, 'C', 1);
    PostMessageA(list, WM_KEYUP, 'C', 0xC0000001);
    pumpFor(50);
    // Ctrl is let go only after the messages were pumped, as the posted C is handled during the
    // pumping. Left down, it would turn later keys and clicks into Ctrl combinations.
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
}

TEST_F(ServiceWindow, CtrlCAndKopierenCopyTheSelectedRowsTabSeparated) {
    for (const SimDevice& device : defaultBusDevices())
        if (device.baudRate == 9600) bus->addDevice(device);
    start();
    search();
    const MainWindow& ui = mainWindow();
    ASSERT_EQ(rowCount(ui.searchList), 4);

    // Rows 1 and 3 leave row 2 between them unselected, so copying a continuous range would be
    // noticed.
    selectRows(ui.searchList, {1, 3});
    pressCtrlC(ui.searchList);
    EXPECT_EQ(clipboardText(), cellText(ui.searchList, 1, 0) + "\t" + cellText(ui.searchList, 1, 1) + "\r\n" +
                                   cellText(ui.searchList, 3, 0) + "\t" + cellText(ui.searchList, 3, 1) + "\r\n");

    command(IDM_DATA_ANALYSIS);
    SimDevice converter;
    for (const SimDevice& device : defaultBusDevices())
        if (device.id == 0x26120001) converter = device;
    select(converter);
    // "Kopieren" from the menu copies from the list with the focus.
    selectRows(ui.parameterList, {4});
    SetFocus(ui.parameterList);
    command(IDM_COPY);
    EXPECT_EQ(clipboardText(), "Temperatur\t" + cellText(ui.parameterList, 4, 1) + "\r\n");

    selectRows(ui.analysisList, {0});
    pressCtrlC(ui.analysisList);
    // Every column of the row, the detail columns after the record's texts included.
    HWND header = reinterpret_cast<HWND>(SendMessageA(ui.analysisList, LVM_GETHEADER, 0, 0));
    const int columns = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
    ASSERT_GE(columns, 5);
    // The first two columns of the first row must both be 1. The others are read from the list, so
    // the expected text follows the number of columns the header reports.
    std::string expected = "1\t1";
    for (int column = 2; column < columns; ++column) expected += "\t" + cellText(ui.analysisList, 0, column);
    EXPECT_EQ(clipboardText(), expected + "\r\n");
}

TEST_F(ServiceWindow, ProtocolFileIsOffByDefaultAndWritesStampedLinesWhenOn) {
    start();
    HMENU menu = GetMenu(mainWindow().window);
    EXPECT_EQ(GetMenuState(menu, IDM_PROTOCOL_FILE, MF_BYCOMMAND) & MF_CHECKED, 0u);
    const std::string path = protocolFilePath();
    startConnectionTest();
    ASSERT_TRUE(idle());
    // Holds for a file that does not exist as well as for an empty one, since readFile() gives the
    // same result for both.
    EXPECT_EQ(readFile(path), "") << "off by default";

    command(IDM_PROTOCOL_FILE);
    EXPECT_NE(GetMenuState(menu, IDM_PROTOCOL_FILE, MF_BYCOMMAND) & MF_CHECKED, 0u);
    char ini[settingsPathCapacity];
    settingsFilePath(ini);
    // The default -1 tells a missing entry from a stored 0, so both checks prove that the command
    // wrote the setting.
    EXPECT_EQ(readProfileInt(ini, "COM", "protocolfile", -1), 1);
    EXPECT_NE(path.find("\\Quorvel-"), std::string::npos);
    startConnectionTest();
    ASSERT_TRUE(idle());
    command(IDM_PROTOCOL_FILE);
    EXPECT_EQ(readProfileInt(ini, "COM", "protocolfile", -1), 0);

    const std::string log = readFile(path);
    // "HH:MM:SS.mmm " before every line, CR LF after it.
    const std::size_t line = log.find("mbus-Param   br:9600   command:HALLO");
    ASSERT_NE(line, std::string::npos) << log;
    // The stamp is 13 characters wide: 8 for the time, 1 for the point, 3 for the milliseconds and
    // 1 for the space. Without this check the subtraction below could wrap round.
    ASSERT_GE(line, 13u);
    const std::string stamp = log.substr(line - 13, 13);
    EXPECT_TRUE(stamp[2] == ':' && stamp[5] == ':' && stamp[8] == '.' && stamp[12] == ' ') << stamp;
    EXPECT_NE(log.find("TX: 5 Bytes written\r\n"), std::string::npos) << log;
    // One message a line, each with its own stamp: the command line, the
    // frame counts, the hex dumps and the outcome are never glued.
    std::vector<std::string> lines;
    // Each pass takes the text up to the next CR LF and continues 2 bytes behind it. Text after
    // the last CR LF finds no end and fails the test.
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
        lines.push_back(log.substr(at, end - at));
        at = end + 2;
    }
    auto stamped = [](const std::string& line) {
        // The length is tested first, which keeps the indexes up to 12 in range and also demands
        // at least one character of message after the stamp.
        return line.size() > 13 && line[2] == ':' && line[5] == ':' && line[8] == '.' && line[12] == ' ';
    };
    int commandLines = 0;
    for (const std::string& line : lines) {
        EXPECT_TRUE(stamped(line)) << line;
        const std::string message = line.substr(13);
        // The lines were split at CR LF, so what is looked for here is a lone line feed inside a
        // message.
        EXPECT_EQ(message.find('\n'), std::string::npos) << line;
        if (message.rfind("mbus-Param", 0) == 0) {
            ++commandLines;
            // "param:0" has 7 characters and must end the line. Anything glued on behind it would
            // push it away from the end; the 16 characters of "readed from MBus" serve the same
            // purpose.
            EXPECT_EQ(message.substr(message.size() - 7), "param:0") << line;
        }
        if (message.rfind("RX: ", 0) == 0 && message.find("readed") != std::string::npos) {
            EXPECT_EQ(message.substr(message.size() - 16), "readed from MBus") << line;
        }
        if (message.find("response = ") != std::string::npos) {
            EXPECT_EQ(message.rfind("HALLO", 0), 0u) << line;
        }
    }
    EXPECT_EQ(commandLines, 2) << "the connection test runs HALLO twice";
    // The size is kept before a further connection test, so a single line written after switching
    // off would show as a difference.
    const std::size_t size = log.size();
    startConnectionTest();
    ASSERT_TRUE(idle());
    EXPECT_EQ(readFile(path).size(), size) << "nothing more once it is off";
}

TEST_F(ServiceWindow, SaveDialogOffersTheThreeTypesAndNamesTheDeviceAndTheDate) {
    const int converter = bus->addDevice(temperatureConverter(0x26120001, 5, 9600));
    start();
    select(bus->device(converter));
    SYSTEMTIME today;
    GetLocalTime(&today);
    const std::string proposed = defaultReadingFileName(SaveFormat::csv, today);
    ASSERT_EQ(proposed.rfind("26120001-QLM-63-0_", 0), 0u) << proposed;

    // The dialog is modal on this thread: a helper reads it and cancels it.
    std::string title, name;
    int types = -1;
    std::atomic<bool> done{false};
    // The helper has to exist before the command is sent, because the test's thread stays in the
    // dialog until someone closes it. Its search ends after 15 seconds, and done is set in that
    // case too.
    std::thread helper([&] {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < 15000) {
            HWND dialog = FindWindowA("#32770", "Auslesung speichern");
            if (!dialog || !IsWindowVisible(dialog)) {
                Sleep(20);
                continue;
            }
            Sleep(300);                           // let it draw
            constexpr int fileNameField = 0x47C;  // cmb13 of the common dialog
            constexpr int fileTypeList = 0x470;   // cmb1
            char text[MAX_PATH] = "";
            GetDlgItemTextA(dialog, fileNameField, text, sizeof text);
            name = text;
            types = static_cast<int>(SendDlgItemMessageA(dialog, fileTypeList, CB_GETCOUNT, 0, 0));
            saveWindowPicture(dialog, directoryOfProgram() + "artifacts\\save_reading_dialog.bmp");
            // Cancelling is repeated until the dialog has gone, because command() below can return
            // only then.
            while (IsWindow(dialog)) {
                PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
                Sleep(50);
            }
            break;
        }
        done = true;
    });
    command(IDM_SAVE_READING);
    pumpUntil([&] { return done.load(); });
    // After join() the helper's writes to name and types are visible here; neither is protected by
    // a lock.
    helper.join();
    EXPECT_EQ(name, proposed);
    EXPECT_EQ(types, 3) << "CSV, JSON and the report";
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    char ini[settingsPathCapacity];
    settingsFilePath(ini);
    // Position 0 restricts rfind() to a match at the very start, so this asks whether the settings
    // path begins with the current directory.
    EXPECT_EQ(std::string(ini).rfind(current, 0), 0u) << "the dialog left the current directory alone";
}

TEST_F(ServiceWindow, SavingWithoutAReadingOrRawDataWindowSaysSo) {
    start();
    BoxWatcher box;
    command(IDM_SAVE_RAW_DATA);
    // Joins the watcher before its message is compared. If no box came up, the message is empty
    // and the comparison fails.
    box.finish();
    EXPECT_EQ(box.message, "Kein Rohdatenfenster geöffnet: bitte zuerst \"M-Bus Rohdaten\" öffnen.");
}

}  // namespace
