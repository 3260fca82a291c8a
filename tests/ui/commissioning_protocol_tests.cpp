// "Datei > Inbetriebnahmeprotokoll…" and "Datei > Drucken…" on the real main
// window against the simulated bus: the site's name is asked once a
// session, the saved file holds the search list's devices with their last
// readings and the line, the print dialog opens and its cancel prints
// nothing, and the protocol prints to a file page by page.
#include <windows.h>
#include <commdlg.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "app/commissioning.h"
#include "app/protocol_printing.h"
#include "export/utf8_text.h"
#include "resources/document_ids.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/window_picture.h"

namespace {

HWND waitForWindow(const char* caption, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        HWND window = FindWindowA("#32770", caption);
        if (window && IsWindowVisible(window)) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

void closeDialog(HWND dialog, WPARAM command) {
    while (dialog && IsWindow(dialog)) {
        PostMessageA(dialog, WM_COMMAND, command, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void picture(HWND window, const char* name) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    saveWindowPicture(window, directoryOfProgram() + "artifacts\\" + name + ".bmp");
}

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

std::string fullPath(const char* name) {
    char path[MAX_PATH];
    GetFullPathNameA(name, MAX_PATH, path, nullptr);
    return path;
}

// The save dialog's file name: the combo of the Explorer-style dialog or
// the plain edit, whichever it has.
void typeFileName(HWND dialog, const std::string& path) {
    for (int id : {0x47C, 0x480}) {
        HWND field = GetDlgItem(dialog, id);
        if (field) SetWindowTextA(field, path.c_str());
    }
}

class CommissioningProtocolTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        resetProtocolSession();
    }
    void TearDown() override {
        for (const char* name : {"Protokoll1.txt", "Protokoll2.txt", "Gedruckt.prn"}) DeleteFileA(name);
        resetProtocolSession();
        MainWindowTest::TearDown();
    }

    // Runs the menu command while `driver` answers the dialogs it opens on
    // a thread of its own (the dialogs run their modal loops inside the
    // command).
    static void commandWithDialogs(UINT id, const std::function<void()>& driver) {
        std::thread answering(driver);
        SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        answering.join();
    }

    void searchAndRead(int deviceRow) {
        SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0);
        ASSERT_TRUE(pumpUntil([] { return !workerActive() && !mainWindow().commandRunning; }));
        LVITEMA state = {};
        state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
        state.state = LVIS_FOCUSED | LVIS_SELECTED;
        SendMessageA(mainWindow().searchList, LVM_SETITEMSTATE, static_cast<WPARAM>(deviceRow),
                     reinterpret_cast<LPARAM>(&state));
        ASSERT_TRUE(pumpUntil([] { return !workerActive() && !mainWindow().commandRunning; }));
    }
};

TEST_F(CommissioningProtocolTest, AsksTheSiteOnceAndSavesTheSessionsDevicesAndReadings) {
    const int converter = bus->addDevice(temperatureConverter(0x26120001, 1, 9600));
    const int meter = bus->addDevice(waterMeter(0x71543298, 4, 9600));
    start();
    searchAndRead(0);
    ASSERT_EQ(rowCount(mainWindow().searchList), 2);

    std::string siteCaption, siteLabel, saveTitle;
    commandWithDialogs(IDM_COMMISSIONING_PROTOCOL, [&] {
        HWND site = waitForWindow("Inbetriebnahmeprotokoll");
        if (!site) return;
        siteCaption = windowText(site);
        siteLabel = windowText(GetDlgItem(site, IDC_SITE_NAME_LABEL));
        // An empty name is refused with a box; the dialog stays.
        PostMessageA(site, WM_COMMAND, IDOK, 0);
        HWND refusal = waitForWindow("Quorvel Message", 3000);
        closeDialog(refusal, IDOK);
        SetDlgItemTextA(site, IDC_SITE_NAME_EDIT, "Heizzentrale Nord, Gebäude 3");
        picture(site, "commissioning-site-name");
        closeDialog(site, IDOK);
        HWND save = waitForWindow("Inbetriebnahmeprotokoll speichern");
        if (!save) return;
        saveTitle = windowText(save);
        typeFileName(save, fullPath("Protokoll1.txt"));
        closeDialog(save, IDOK);
    });
    EXPECT_EQ(siteCaption, "Inbetriebnahmeprotokoll");
    EXPECT_EQ(siteLabel, "Name der Anlage (Kunde, Ort, Gebäude):");
    EXPECT_EQ(saveTitle, "Inbetriebnahmeprotokoll speichern");
    EXPECT_EQ(protocolSiteName(), "Heizzentrale Nord, Gebäude 3");

    const std::string file = readFile("Protokoll1.txt");
    ASSERT_FALSE(file.empty()) << "nothing saved";
    EXPECT_EQ(file.compare(0, 3, "\xEF\xBB\xBF"), 0) << "UTF-8 with a byte order mark";
    const std::string utf8Site = cp1252ToUtf8("  Anlage:             Heizzentrale Nord, Gebäude 3\r\n");
    EXPECT_NE(file.find(utf8Site), std::string::npos) << file;
    EXPECT_NE(file.find("  Schnittstelle:      COM 1, 9600 Baud\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find(cp1252ToUtf8("  Gefunden: 2 Geräte\r\n")), std::string::npos) << file;
    const std::string converterAddress = secondaryAddressOf(bus->device(converter));
    const std::string meterAddress = secondaryAddressOf(bus->device(meter));
    EXPECT_NE(file.find(converterAddress + "  1       T/M-Converter"), std::string::npos) << file;
    EXPECT_NE(file.find("  " + converterAddress + "  T/M-Converter  (ausgelesen "), std::string::npos) << file;
    EXPECT_NE(file.find(cp1252ToUtf8("    Gerätestatus: kein Fehler\r\n")), std::string::npos) << file;
    EXPECT_NE(file.find("    Baudrate "), std::string::npos) << file;
    EXPECT_NE(file.find(cp1252ToUtf8("  " + meterAddress + "  Fremdgerät  (in dieser Sitzung nicht ausgelesen)")),
              std::string::npos)
        << file;
    EXPECT_NE(file.find(cp1252ToUtf8("  In dieser Sitzung wurde keine Leitungsprüfung durchgeführt.")),
              std::string::npos)
        << file;

    // The meter read too; the site is not asked again.
    LVITEMA state = {};
    state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    state.state = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessageA(mainWindow().searchList, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
    ASSERT_TRUE(pumpUntil([] { return !workerActive() && !mainWindow().commandRunning; }));
    bool askedAgain = false;
    commandWithDialogs(IDM_COMMISSIONING_PROTOCOL, [&] {
        HWND save = waitForWindow("Inbetriebnahmeprotokoll speichern");
        askedAgain = FindWindowA("#32770", "Inbetriebnahmeprotokoll") != nullptr;
        if (!save) return;
        typeFileName(save, fullPath("Protokoll2.txt"));
        closeDialog(save, IDOK);
    });
    EXPECT_FALSE(askedAgain);
    const std::string second = readFile("Protokoll2.txt");
    CopyFileA("Protokoll2.txt", (directoryOfProgram() + "artifacts\\commissioning-protocol.txt").c_str(), FALSE);
    EXPECT_NE(second.find(cp1252ToUtf8("  " + meterAddress + "  Fremdgerät  (ausgelesen ")), std::string::npos)
        << second;
}

TEST_F(CommissioningProtocolTest, CancelledSiteNameSavesNothing) {
    start();
    bool saveShown = false;
    commandWithDialogs(IDM_COMMISSIONING_PROTOCOL, [&] {
        HWND site = waitForWindow("Inbetriebnahmeprotokoll");
        closeDialog(site, IDCANCEL);
        saveShown = waitForWindow("Inbetriebnahmeprotokoll speichern", 1000) != nullptr;
    });
    EXPECT_FALSE(saveShown);
    EXPECT_EQ(protocolSiteName(), "");
}

// ---- Printing to a file ----

// A printer of the test's own Wine prefix that writes PostScript to a file
// (the Wine PostScript driver on the port FILE:), removed again at the end.
struct FilePrinter {
    static constexpr const char* name = "Quorvel Testdrucker";
    FilePrinter() {
        DRIVER_INFO_3A driver{};
        driver.cVersion = 3;
        driver.pName = const_cast<char*>("Wine PostScript Driver");
        char system[MAX_PATH];
        GetSystemDirectoryA(system, MAX_PATH);
        driverFile = std::string(system) + "\\wineps.drv";
        driver.pDriverPath = driverFile.data();
        driver.pDataFile = driverFile.data();
        driver.pConfigFile = driverFile.data();
        if (!AddPrinterDriverExA(nullptr, 3, reinterpret_cast<BYTE*>(&driver), APD_COPY_NEW_FILES)) return;
        PRINTER_INFO_2A info{};
        info.pPrinterName = const_cast<char*>(name);
        info.pPortName = const_cast<char*>("FILE:");
        info.pDriverName = driver.pName;
        info.pPrintProcessor = const_cast<char*>("WinPrint");
        info.pDatatype = const_cast<char*>("RAW");
        HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&info));
        if (printer) ClosePrinter(printer);
        dc = CreateDCA("WINSPOOL", name, nullptr, nullptr);
    }
    ~FilePrinter() {
        if (dc) DeleteDC(dc);
        HANDLE printer = nullptr;
        if (OpenPrinterA(const_cast<char*>(name), &printer, nullptr)) {
            DeletePrinter(printer);
            ClosePrinter(printer);
        }
    }
    std::string driverFile;
    HDC dc = nullptr;
};

// The text of each page of a PostScript file of the Wine driver, which draws
// every character as a named glyph ("/H glyphshow"); blanks are not drawn.
std::vector<std::string> pageTexts(const std::string& postScript) {
    struct Glyph {
        const char* name;
        char c;
    };
    // The names depend on the font Wine takes for "Courier New": a minus
    // may be "hyphen" or "uni00AD"; a blank, when drawn, "space" or
    // "uni00A0" (left out, as blanks are).
    const Glyph named[] = {{"hyphen", '-'},       {"uni00AD", '-'},   {"period", '.'},       {"comma", ','},
                           {"colon", ':'},        {"parenleft", '('}, {"parenright", ')'},   {"slash", '/'},
                           {"underscore", '_'},   {"equal", '='},     {"adieresis", '\xE4'}, {"odieresis", '\xF6'},
                           {"udieresis", '\xFC'}, {"zero", '0'},      {"one", '1'},          {"two", '2'},
                           {"three", '3'},        {"four", '4'},      {"five", '5'},         {"six", '6'},
                           {"seven", '7'},        {"eight", '8'},     {"nine", '9'}};
    std::vector<std::string> pages;
    std::istringstream lines(postScript);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("%%Page: ", 0) == 0) pages.emplace_back();
        const std::size_t show = line.find(" glyphshow");
        if (pages.empty() || line.empty() || line[0] != '/' || show == std::string::npos) continue;
        const std::string glyph = line.substr(1, show - 1);
        if (glyph.size() == 1) {
            pages.back() += glyph[0];
            continue;
        }
        for (const Glyph& g : named)
            if (glyph == g.name) pages.back() += g.c;
    }
    return pages;
}

std::string withoutBlanks(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

// A protocol of a bus with 60 devices takes several pages; each goes to the
// printer with its lines and its page line, and the print says how many.
TEST_F(CommissioningProtocolTest, PrintsToAFilePageByPage) {
    FilePrinter printer;
    if (!printer.dc) GTEST_SKIP() << "this Wine has no PostScript driver to print to a file";
    CommissioningProtocol protocol;
    protocol.site = "Heizzentrale Nord";
    protocol.dateTime = "21.12.2026 14:05:33";
    protocol.version = "1.0.0";
    protocol.line = "COM 1, 9600 Baud";
    protocol.searched = true;
    for (int i = 0; i < 60; ++i) {
        ProtocolDevice device;
        char address[32];
        std::snprintf(address, sizeof address, "%08d-ABC-1-7", 71540000 + i);
        device.secondaryAddress = address;
        device.primaryAddress = std::to_string(i + 1);
        device.type = "Fremdgerät";
        device.medium = "Wasser";
        protocol.devices.push_back(device);
    }
    const std::vector<std::string> lines = commissioningProtocolLines(protocol);
    const std::string output = fullPath("Gedruckt.prn");
    const PrintResult result = printOnDevice(printer.dc, "Inbetriebnahmeprotokoll", lines, output.c_str());
    ASSERT_EQ(result.outcome, PrintOutcome::Printed) << "error " << result.error;
    EXPECT_GE(result.pages, 2);

    const std::string postScript = readFile(output);
    // For docs/screenshots (a PostScript file: gs turns it into pictures).
    if (std::FILE* kept = std::fopen((directoryOfProgram() + "artifacts\\commissioning-protocol.ps").c_str(), "wb")) {
        std::fwrite(postScript.data(), 1, postScript.size(), kept);
        std::fclose(kept);
    }
    const std::vector<std::string> pages = pageTexts(postScript);
    ASSERT_EQ(static_cast<int>(pages.size()), result.pages);
    const std::string count = std::to_string(result.pages);
    EXPECT_NE(pages.front().find(withoutBlanks("Inbetriebnahmeprotokoll Quorvel")), std::string::npos);
    EXPECT_NE(pages.front().find(withoutBlanks("Anlage: Heizzentrale Nord")), std::string::npos);
    EXPECT_NE(pages.front().find(withoutBlanks("Gefunden: 60 Ger\xE4te")), std::string::npos);
    for (int i = 0; i < result.pages; ++i)
        EXPECT_NE(pages[static_cast<std::size_t>(i)].find(
                      withoutBlanks("Inbetriebnahmeprotokoll - Seite " + std::to_string(i + 1) + " von " + count)),
                  std::string::npos)
            << "page " << i + 1;
    EXPECT_NE(pages.back().find(withoutBlanks("Gepr\xFC"
                                              "ft von:")),
              std::string::npos);
    // Every device is printed once, across the pages.
    std::string all;
    for (const std::string& page : pages) all += page;
    for (const ProtocolDevice& device : protocol.devices) {
        const std::string shown = withoutBlanks(device.secondaryAddress + "  Fremdger\xE4t  (in");
        EXPECT_NE(all.find(shown), std::string::npos) << device.secondaryAddress;
    }
}

// Looks for the print dialog (its caption is Windows' own: "Drucken" on a
// German system) or the program's box, answers it and says which it was.
struct PrintAnswer {
    std::string seen;  // the caption of what came, "" for nothing
    std::string text;  // a box's text
};

PrintAnswer answerPrint(bool keepPicture) {
    PrintAnswer answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && answer.seen.empty()) {
        for (const char* caption : {"Drucken", "Print", "Quorvel Message"}) {
            HWND window = FindWindowA("#32770", caption);
            if (!window || !IsWindowVisible(window)) continue;
            answer.seen = caption;
            const bool box = answer.seen == "Quorvel Message";
            char message[512] = "";
            GetDlgItemTextA(window, 0xFFFF, message, sizeof message);
            answer.text = message;
            if (keepPicture) picture(window, box ? "print-no-printer" : "print-dialog");
            closeDialog(window, box ? IDOK : IDCANCEL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After the dialog's cancel no box follows.
    if (answer.seen != "Quorvel Message" && waitForWindow("Quorvel Message", 1000)) answer.seen += " and a box";
    return answer;
}

// With a printer set up, "Drucken…" opens the print dialog; its cancel
// prints nothing (no job, no file) and shows no box.
TEST_F(CommissioningProtocolTest, PrintDialogCancelPrintsNothing) {
    FilePrinter printer;
    if (!printer.dc) GTEST_SKIP() << "this Wine has no PostScript driver to set up a printer";
    start();
    setProtocolSiteName("Keller");
    PrintAnswer answer;
    commandWithDialogs(IDM_PRINT_PROTOCOL, [&] { answer = answerPrint(true); });
    EXPECT_TRUE(answer.seen == "Drucken" || answer.seen == "Print") << answer.seen;
    HANDLE queue = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<char*>(FilePrinter::name), &queue, nullptr));
    DWORD needed = 0, jobs = 0;
    EnumJobsA(queue, 0, 16, 1, nullptr, 0, &needed, &jobs);
    ClosePrinter(queue);
    EXPECT_EQ(needed, 0u) << "a print job after the dialog's cancel";
}

// Without a printer there is no print dialog: the engineer is told so, and
// how to save the protocol instead.
TEST_F(CommissioningProtocolTest, WithoutAPrinterABoxSaysSo) {
    if (anyPrinterSetUp()) GTEST_SKIP() << "this Wine prefix has a printer set up";
    start();
    setProtocolSiteName("Keller");
    PrintAnswer answer;
    commandWithDialogs(IDM_PRINT_PROTOCOL, [&] { answer = answerPrint(false); });
    EXPECT_EQ(answer.seen, "Quorvel Message");
    EXPECT_EQ(answer.text,
              "Es ist kein Drucker eingerichtet. Das Protokoll lässt sich mit \"Datei > "
              "Inbetriebnahmeprotokoll…\" als Datei speichern.");
}

}  // namespace
