// The line check window inside the real program: the check against the
// simulated bus with an echoing line, a late and a weak device, its report,
// verdicts and saved file; a clean line; a port lost during or before the
// check. Without a check installed its menu item is not shown.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/service/line_check_runner.h"
#include "app/service/line_check_window.h"
#include "export/utf8_text.h"
#include "resources/service_ids.h"
#include "tests/ui_service/service_window_fixture.h"
#include "tests/ui_service/window_picture.h"

namespace {

// The window with the program's own check installed before start-up, as
// the program installs it.
class LineCheckWindow : public ServiceWindows {
protected:
    void SetUp() override {
        setLineCheckRunner(checkTheLine);
        ServiceWindows::SetUp();
    }
    void TearDown() override {
        ServiceWindows::TearDown();
        setLineCheckRunner({});
    }

    // Opens the window, runs the check and waits for its end; the window's
    // state, report and a picture are taken before it closes. `whileOpen`
    // runs on the driver thread after the check (boxes it raised).
    void runCheck(const char* picture = nullptr, const std::function<void()>& whileOpen = {}) {
        drive([] { SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_LINE_CHECK, 0), 0); },
              [&] {
                  HWND window = waitForDialog("Leitungsprüfung");
                  if (!window) return;
                  saveEnabledBefore = IsWindowEnabled(GetDlgItem(window, IDC_LINE_CHECK_SAVE));
                  click(window, IDC_LINE_CHECK_RUN);
                  waitUntil([&] { return windowText(GetDlgItem(window, IDC_LINE_CHECK_STATE)) != "Prüfung läuft ..."; },
                            60000);
                  if (whileOpen) whileOpen();
                  state = windowText(GetDlgItem(window, IDC_LINE_CHECK_STATE));
                  report = windowText(GetDlgItem(window, IDC_LINE_CHECK_REPORT));
                  saveEnabledAfter = IsWindowEnabled(GetDlgItem(window, IDC_LINE_CHECK_SAVE));
                  saved = writeLineCheckReport(savePath.c_str());
                  if (picture) savePicture(window, picture);
                  click(window, IDCANCEL);
              });
    }

    // The report's lines (CRLF-separated, as shown).
    std::vector<std::string> reportLines() const {
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (std::size_t end; (end = report.find("\r\n", from)) != std::string::npos; from = end + 2)
            lines.push_back(report.substr(from, end - from));
        return lines;
    }

    // The lines after "Bewertung:".
    std::vector<std::string> verdictLines() const {
        const std::vector<std::string> lines = reportLines();
        std::vector<std::string> verdicts;
        bool inVerdicts = false;
        for (const std::string& line : lines) {
            if (inVerdicts) verdicts.push_back(line);
            inVerdicts = inVerdicts || line == "Bewertung:";
        }
        return verdicts;
    }

    bool reportHas(const std::string& line) const {
        const std::vector<std::string> lines = reportLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The line after `line`, empty when there is none.
    std::string lineAfter(const std::string& line) const {
        const std::vector<std::string> lines = reportLines();
        const auto at = std::find(lines.begin(), lines.end(), line);
        return at == lines.end() || at + 1 == lines.end() ? "" : *(at + 1);
    }

    std::string savedText() const {
        FILE* file = std::fopen(savePath.c_str(), "rb");
        if (!file) return "(not saved)";
        std::string text;
        char bytes[4096];
        for (std::size_t got; (got = std::fread(bytes, 1, sizeof bytes, file)) > 0;) text.append(bytes, got);
        std::fclose(file);
        DeleteFileA(savePath.c_str());
        return text;
    }

    std::string savePath = [] {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        return std::string(temp) + "quorvel-line-check.txt";
    }();
    BOOL saveEnabledBefore = TRUE;
    BOOL saveEnabledAfter = FALSE;
    bool saved = false;
    std::string state;
    std::string report;
};

std::vector<std::string> optionsMenuItems() {
    HMENU options = GetSubMenu(GetMenu(mainWindow().window), 1);
    std::vector<std::string> items;
    for (int i = 0; i < GetMenuItemCount(options); ++i) {
        char text[80] = {};
        GetMenuStringA(options, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        if (text[0]) items.push_back(text);
    }
    return items;
}

TEST_F(ServiceWindows, WithoutALineCheckItsMenuItemIsNotShown) {
    const std::vector<std::string> items = optionsMenuItems();
    EXPECT_EQ(items.back(), "Primäradressen &vergeben…");
    for (const std::string& item : items) EXPECT_NE(item, "&Leitungsprüfung…");
}

TEST_F(LineCheckWindow, ReportsAnEchoingLineWithALateAndAWeakDeviceAndSavesIt) {
    EXPECT_EQ(optionsMenuItems().back(), "&Leitungsprüfung…");
    SimLineFaults faults;
    faults.echoEvery = 1;
    bus->setLineFaults(faults);
    SimDevice weak = plainMeter(0x71000001, 21);
    weak.faults.missEvery = 2;
    SimDevice late = plainMeter(0x72000002, 22);
    late.answersAtLatest = true;
    const std::string weakAddress = secondaryAddressOf(weak);
    const std::string lateAddress = secondaryAddressOf(late);
    bus->addDevice(std::move(weak));
    bus->addDevice(std::move(late));

    runCheck("line-check-window");
    EXPECT_FALSE(saveEnabledBefore);
    EXPECT_TRUE(saveEnabledAfter);
    EXPECT_EQ(state, "Prüfung vollständig.");
    const std::vector<std::string> lines = reportLines();
    ASSERT_GE(lines.size(), 7u) << report;
    EXPECT_EQ(lines[0], "Leitungsprüfung mit 9600 Bd, 3 Durchgänge je Gerät");
    EXPECT_EQ(lines[1], "Grenze der Antwortzeit nach EN 13757-2: 330 Bitzeiten + 50 ms = 85 ms");
    EXPECT_EQ(lines[3], "  Echo: ja");
    EXPECT_EQ(lines[4], "  Störbytes auf der ruhenden Leitung: 0 (in 1 s ohne Anfrage)");
    EXPECT_EQ(lines[5], "  Unaufgelöste Kollisionen: 0");
    EXPECT_EQ(lines[6], "  Suche: vollständig, 6 Geräte gefunden");
    // Every device of the bus, each read three times; the weak one misses
    // every second request and is answered on the repeat.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(reportHas("Gerät " + secondaryAddressOf(bus->device(i)) + ":")) << i;
    EXPECT_TRUE(reportHas("Gerät " + weakAddress + ":")) << report;
    EXPECT_TRUE(reportHas("Gerät " + lateAddress + ":")) << report;
    EXPECT_EQ(lineAfter("Gerät " + weakAddress + ":"),
              "  Anfragen 6, beantwortet 3, beschädigt 0, verpasst 3, Wiederholungen 3");
    EXPECT_EQ(lineAfter("Gerät " + lateAddress + ":"),
              "  Anfragen 3, beantwortet 3, beschädigt 0, verpasst 0, Wiederholungen 0");

    const std::vector<std::string> verdicts = verdictLines();
    ASSERT_EQ(verdicts.size(), 3u) << report;
    EXPECT_EQ(verdicts[0],
              "Echoender Pegelwandler: die Leitung gibt die gesendeten Bytes des Masters zurück (hier "
              "herausgefiltert; andere Master halten sie für Kollisionen).");
    const std::string lateStart = "Ein Gerät antwortet spät: " + lateAddress + " antwortet bis zu ";
    const std::string lateEnd = " ms nach der Anfrage (knapp unter der Grenze von 85 ms).";
    EXPECT_EQ(verdicts[1].substr(0, lateStart.size()), lateStart) << verdicts[1];
    ASSERT_GT(verdicts[1].size(), lateEnd.size());
    EXPECT_EQ(verdicts[1].substr(verdicts[1].size() - lateEnd.size()), lateEnd) << verdicts[1];
    EXPECT_EQ(verdicts[2],
              "Ein schwaches Gerät: " + weakAddress + " hat 3 von 6 Anfragen verpasst und 0 beschädigt beantwortet.");

    // "Speichern…" writes what the window shows under a head naming when
    // and on which line it ran, in the encoding of the saved readings.
    ASSERT_TRUE(saved);
    const std::string text = savedText();
    const std::string head = "\xEF\xBB\xBF" + cp1252ToUtf8("Leitungsprüfung Quorvel\r\n");
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_NE(text.find("\r\n  Schnittstelle: COM 1, 9600 Baud\r\n"), std::string::npos) << text;
    const std::size_t date = text.find("\r\n  Datum und Uhrzeit: ");
    ASSERT_NE(date, std::string::npos) << text;
    const std::string stamp = text.substr(date + 23, 19);  // "21.12.2026 09:40:12"
    EXPECT_TRUE(stamp[2] == '.' && stamp[5] == '.' && stamp[10] == ' ' && stamp[13] == ':' && stamp[16] == ':')
        << stamp;
    const std::string body = cp1252ToUtf8(report);
    ASSERT_GT(text.size(), body.size());
    EXPECT_EQ(text.substr(text.size() - body.size()), body);
}

TEST_F(LineCheckWindow, ACleanLineHasNoProblem) {
    // "Speichern…" asks for the file in a dialog with a German title.
    bool saveDialogSeen = false;
    runCheck(nullptr, [&] {
        PostMessageA(lineCheckWindow(), WM_COMMAND, MAKEWPARAM(IDC_LINE_CHECK_SAVE, BN_CLICKED), 0);
        HWND dialog = waitForDialog("Leitungsprüfung speichern");
        saveDialogSeen = dialog != nullptr;
        if (dialog) savePicture(dialog, "line-check-save-dialog");
        while (dialog && IsWindow(dialog)) {
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    EXPECT_TRUE(saveDialogSeen);
    EXPECT_EQ(state, "Prüfung vollständig.");
    EXPECT_TRUE(reportHas("  Echo: nein")) << report;
    EXPECT_TRUE(reportHas("  Suche: vollständig, 4 Geräte gefunden")) << report;
    EXPECT_EQ(verdictLines(), std::vector<std::string>{"Kein Problem gefunden."}) << report;
}

TEST_F(LineCheckWindow, APortLostDuringTheReadingsIsAnAbortedCheckAndOneBox) {
    // The converter is pulled out at the second data request of the readings
    // (the search's header reads are the first four).
    auto requests = std::make_shared<std::atomic<int>>(0);
    SimulatedBus* line = bus.get();
    bus->setFrameObserver([requests, line](const SimFrame& f) {
        if (f.fromMaster && isReqUd2(f) && ++*requests == 6) line->setVanished(true);
    });
    std::vector<std::string> boxes;
    runCheck(nullptr, [&] {
        boxes.push_back(answerBox());
        // No second box follows.
        if (waitForDialog("Quorvel Message", 500)) boxes.push_back(answerBox());
    });
    bus->setFrameObserver({});
    EXPECT_EQ(state, "Prüfung abgebrochen; der Bericht enthält die Schritte bis dahin.");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("unterbrochen"), std::string::npos) << boxes[0];
    EXPECT_TRUE(reportHas("Die Verbindung zur Schnittstelle ist unterbrochen: die Prüfung ist unvollständig."))
        << report;
    EXPECT_EQ(verdictLines(), std::vector<std::string>{"Kein Problem gefunden, die Prüfung ist aber unvollständig."})
        << report;
    ASSERT_TRUE(saved);
    const std::string body = cp1252ToUtf8(report);  // the aborted report is saved as it stands
    const std::string text = savedText();
    ASSERT_GT(text.size(), body.size());
    EXPECT_EQ(text.substr(text.size() - body.size()), body);
}

TEST_F(LineCheckWindow, APortGoneBeforeTheCheckFails) {
    bus->setVanished(true);
    runCheck(nullptr, [&] { answerBox(); });
    EXPECT_EQ(state, "Prüfung fehlgeschlagen.");
    EXPECT_TRUE(reportHas("  Suche: nicht ausgeführt")) << report;
    EXPECT_TRUE(reportHas("Die Verbindung zur Schnittstelle ist unterbrochen: die Prüfung ist unvollständig."))
        << report;
}

}  // namespace
