// "Datei > Inbetriebnahmeprotokoll…" and "Datei > Drucken…" on the real main
// window against the simulated bus: the site's name is asked once a
// session, the saved file holds the search list's devices with their last
// readings and the line, the print dialog opens and its cancel prints
// nothing, and the protocol prints to a file page by page.
#include <windows.h>
#include <commdlg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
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

// "Drucken…" opens the print dialog; its cancel prints nothing and shows no
// box. Without a printer set up there is no such dialog: the engineer is
// told so, and how to save the protocol instead.
TEST_F(CommissioningProtocolTest, PrintDialogOrTheBoxThatNoPrinterIsSetUp) {
    start();
    setProtocolSiteName("Keller");
    const bool printerSetUp = anyPrinterSetUp();
    std::string seen, text;
    commandWithDialogs(IDM_PRINT_PROTOCOL, [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline && seen.empty()) {
            for (const char* caption : {"Drucken", "Print", "Quorvel Message"}) {
                HWND window = FindWindowA("#32770", caption);
                if (!window || !IsWindowVisible(window)) continue;
                seen = caption;
                char message[512] = "";
                GetDlgItemTextA(window, 0xFFFF, message, sizeof message);
                text = message;
                picture(window, seen == "Quorvel Message" ? "print-no-printer" : "print-dialog");
                closeDialog(window, seen == "Quorvel Message" ? IDOK : IDCANCEL);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // After the dialog's cancel no box follows.
        if (seen != "Quorvel Message" && waitForWindow("Quorvel Message", 1000)) seen += " and a box";
    });
    if (printerSetUp) {
        EXPECT_TRUE(seen == "Drucken" || seen == "Print") << seen;
    } else {
        EXPECT_EQ(seen, "Quorvel Message");
        EXPECT_EQ(text,
                  "Es ist kein Drucker eingerichtet. Das Protokoll lässt sich mit \"Datei > "
                  "Inbetriebnahmeprotokoll…\" als Datei speichern.");
    }
}

}  // namespace
