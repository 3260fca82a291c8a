// Saving: a reading as the command line tool's document, a spreadsheet CSV
// and a report; the raw data read back by the command line decoder; the save
// dialog's three types and its name of the device and the date; and saving
// with nothing to save.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cli/decode_command.h"
#include "tests/ui_windows/service_window_fixture.h"
#include "tests/support/window_picture.h"

namespace {

// Saves what the window has read and checks the files by their content, not only by the success of
// the call. A device is selected first, because its finished reading is what the save functions
// write and what the proposed file name is built from. The raw data file goes a step further and
// is fed to the command line decoder. Where an action opens a modal window, a second thread has to
// answer it, since the test's own thread is held inside the action until that window closes.
TEST_F(ServiceWindow, SavedReadingIsTheCliDocumentASpreadsheetCsvAndAReport) {
    for (const SimDevice& device : defaultBusDevices()) bus->addDevice(device);
    start();
    SimDevice converter;
    for (const SimDevice& device : defaultBusDevices())
        if (device.id == 0x26120001) converter = device;
    select(converter);
    ASSERT_EQ(rowCount(mainWindow().parameterList), 7);

    // JSON: byte for byte what `quorvel-cli read 26120001-QLM-63-0 --sim --json` prints.
    const std::string json = inDirectory("reading.json");
    ASSERT_TRUE(saveReadingFile(json, SaveFormat::json));
    const std::string golden = readFile(directoryOfProgram() + "temperature_converter_read.json");
    // readFile() returns an empty string for a file it cannot open, so without this check two
    // absent files would compare as equal.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(readFile(json), golden);

    // CSV: the CLI's columns, ';', a decimal comma in "number", UTF-8 with
    // BOM; then the customer's columns.
    const std::string csv = readFile([&] {
        // The lambda saves before it returns the path, so the file is written by the time
        // readFile() opens it.
        const std::string path = inDirectory("reading.csv");
        EXPECT_TRUE(saveReadingFile(path, SaveFormat::csv));
        return path;
    }());
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    // The header runs from byte 3, after the BOM, up to and including the line feed. With the line
    // feed at index 10 the length is 10 - 2 = 8, which covers bytes 3 to 10.
    EXPECT_EQ(csv.substr(3, csv.find('\n') - 2),
              "telegram;record;description;value;unit;info;number;base_unit;time;time_valid;function;storage;"
              "tariff;subunit;Bezeichnung;Messwert;Messeinheit\n");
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
        // The conversion goes through UTF-16. The length -1 converts the terminating zero as well,
        // which the std::string built from out relies on. "ä" is one byte in CP1252 and two in
        // UTF-8.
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
    EXPECT_EQ(count(report, "Momentanwert"), 5) << report.substr(3);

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
    // 68 is the start byte of an M-Bus long frame, so single-byte acknowledgements among the
    // received lines are not counted.
    ASSERT_EQ(count(saved, "RX:  68 "), 2) << "the heat meter's two telegrams";

    CommandIo io;
    const int exitCode = runDecodeCommand({"--file", path}, io);
    EXPECT_EQ(exitCode, 0) << io.err;
    EXPECT_EQ(count(io.out, "71543210"), 2) << io.out;
    EXPECT_EQ(io.err, "");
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
    // The helper writes name and types without a lock; the test reads them only after join(). It
    // sets done after its 15 seconds as well, and then types is still -1 and the check below
    // fails.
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
            // The cancel is posted again every 50 ms until the window is gone, so one that comes
            // too early does no harm.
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
    helper.join();
    EXPECT_EQ(name, proposed);
    EXPECT_EQ(types, 3) << "CSV, JSON and the report";
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    char ini[settingsPathCapacity];
    settingsFilePath(ini);
    // rfind() with position 0 can match only at the start, so the result 0 means that the settings
    // path begins with the current directory.
    EXPECT_EQ(std::string(ini).rfind(current, 0), 0u) << "the dialog left the current directory alone";
}

TEST_F(ServiceWindow, SavingWithoutAReadingOrRawDataWindowSaysSo) {
    start();
    // The watcher must run before the command is sent, because command() does not return until the
    // box is confirmed.
    BoxWatcher box;
    command(IDM_SAVE_RAW_DATA);
    box.finish();
    EXPECT_EQ(box.message, "Kein Rohdatenfenster geöffnet: bitte zuerst \"M-Bus Rohdaten\" öffnen.");
}

}  // namespace
