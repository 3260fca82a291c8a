/*
 * Runs the installed line check as a service job from a modal dialog and shows, saves and logs its
 * result. The installed function does the bus work and fills a shared outcome; a second function
 * then puts that outcome into the dialog's controls. The file-level state ties the steps together:
 * one flag blocks a second start, saving and closing during a check, and the noted time and line
 * go into the head of the saved document. A check has to be installed first, otherwise neither the
 * menu item nor the window appears.
 */
#include "app/service/line_check_window.h"

#include <memory>
#include <string>

#include "app/commissioning.h"
#include "app/command_launch.h"
#include "app/main_window.h"
#include "app/save_file.h"
#include "app/service/gateway.h"
#include "app/service/line_check_picture_list.h"
#include "app/service/service_job.h"
#include "export/utf8_text.h"
#include "mbus/core/fixed_text.h"
#include "resources/service_ids.h"

namespace {

// The function-local static is built on first use, so a check can be installed even from another
// file's static initialisation. Until then it holds an empty function, which counts as no check
// available.
LineCheckRunner& runner() {
    static LineCheckRunner installed;
    return installed;
}

// Set while the dialog exists. It stops a second window from opening and is where
// writeLineCheckReport finds the report text.
HWND openWindow = nullptr;
bool running = false;

// When the check shown ran and on which line, for the saved report's head
// (user-interface thread).
SYSTEMTIME checkedAt{};
std::string checkedLine;

const char* endText(LineCheckEnd end) {
    switch (end) {
        case LineCheckEnd::Complete:
            return "Prüfung vollständig.";
        case LineCheckEnd::Aborted:
            return "Prüfung abgebrochen; der Bericht enthält die Schritte bis dahin.";
        case LineCheckEnd::Failed:
            break;
    }
    return "Prüfung fehlgeschlagen.";
}

std::string windowTextOf(HWND control) {
    const int length = GetWindowTextLengthA(control);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    // The buffer has one char more than the reported length for the terminator. The copied count
    // decides the final size, because the reported length may be larger than the text; a failed
    // read gives an empty string.
    const int got = GetWindowTextA(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return text;
}

void setButtons(HWND window, bool enabled) {
    for (int id : {IDC_LINE_CHECK_RUN, IDC_LINE_CHECK_SAVE, IDCANCEL})
        EnableWindow(GetDlgItem(window, id), enabled ? TRUE : FALSE);
}

// Lines end in CR LF because the multi-line edit control breaks only there, and the saved file
// takes over the same text. The verdict heading appears only when there are verdicts, and Save
// stays disabled for an empty text.
void showOutcome(HWND window, const LineCheckOutcome& outcome) {
    std::string text;
    for (const std::string& line : outcome.report) text += line + "\r\n";
    if (!outcome.verdicts.empty()) {
        text += "\r\nBewertung:\r\n";
        for (const std::string& line : outcome.verdicts) text += line + "\r\n";
    }
    SetDlgItemTextA(window, IDC_LINE_CHECK_REPORT, text.c_str());
    showLineCheckPicture(GetDlgItem(window, IDC_LINE_CHECK_DEVICES), outcome.picture);
    SetDlgItemTextA(window, IDC_LINE_CHECK_STATE, endText(outcome.end));
    EnableWindow(GetDlgItem(window, IDC_LINE_CHECK_SAVE), text.empty() ? FALSE : TRUE);
}

void runCheck(HWND window) {
    auto outcome = std::make_shared<LineCheckOutcome>();
    // The job gets its own copy of the function, so installing another check does not change a run
    // in progress. The outcome is shared by both lambdas and outlives this call.
    const LineCheckRunner check = runner();
    const bool started = startServiceJob(
        [check, outcome](BusEngine& engine, const BusLine& line) { *outcome = check(engine, line); },
        [window, outcome] {
            // Cleared before the window test, so that a vanished window cannot leave the flag set
            // and block later checks.
            running = false;
            if (!IsWindow(window)) return;
            // Enabling the buttons comes before showOutcome, which may disable Save again when
            // there is no text. The other order would offer an empty report for saving.
            setButtons(window, true);
            showOutcome(window, *outcome);
            noteLineCheckForProtocol(endText(outcome->end), outcome->verdicts, checkedAt, checkedLine);
            // The focus leaves the report (its caret) for the next step.
            SendMessageA(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(window, IDC_LINE_CHECK_RUN)), TRUE);
            if (outcome->portLost) showPortLost();
        });
    if (!started) {
        SetDlgItemTextA(window, IDC_LINE_CHECK_STATE, "Es läuft schon ein Befehl; bitte warten.");
        return;
    }
    // Reached only when the job was accepted: a refused start leaves the previous result and its
    // time and line as they were. Time and line are noted now, so a later save names the
    // conditions of the check, not those at saving.
    running = true;
    GetLocalTime(&checkedAt);
    checkedLine = lineDescription();
    setButtons(window, false);
    showLineCheckPicture(GetDlgItem(window, IDC_LINE_CHECK_DEVICES), LinePicture{});
    SetDlgItemTextA(window, IDC_LINE_CHECK_STATE, "Prüfung läuft ...");
}

void saveReport(HWND window) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Only the suggested name carries today's date, zero-padded so that names sort by day (7 March
    // ends in 0307). The head inside the file uses the time of the check.
    char name[64];
    formatText(name, "Leitungspruefung-%04d%02d%02d.txt", now.wYear, now.wMonth, now.wDay);
    std::string path = name;
    int filterIndex = 1;
    if (!askForSavePath(window, "Leitungsprüfung speichern", "Textdatei (*.txt)\0*.txt\0", "txt", path, filterIndex))
        return;
    if (!writeLineCheckReport(path.c_str()))
        MessageBoxA(window, "Der Bericht konnte nicht gespeichert werden.", "Quorvel Message", MB_OK | MB_ICONERROR);
}

INT_PTR CALLBACK lineCheckProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            openWindow = window;
            SetWindowTextA(window, "Leitungsprüfung");
            SetDlgItemTextA(window, IDC_LINE_CHECK_RUN, "Prüfung starten");
            SetDlgItemTextA(window, IDC_LINE_CHECK_SAVE, "Speichern…");
            SetDlgItemTextA(window, IDCANCEL, "Schließen");
            EnableWindow(GetDlgItem(window, IDC_LINE_CHECK_SAVE), FALSE);
            setUpLineCheckPictureList(window, GetDlgItem(window, IDC_LINE_CHECK_DEVICES));
            return TRUE;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header->idFrom != IDC_LINE_CHECK_DEVICES || header->code != NM_CUSTOMDRAW) break;
            // A dialog procedure cannot return a notification's result directly: the value goes
            // into DWLP_MSGRESULT and TRUE says it is there. Without this the list would not
            // receive the custom draw answer and would paint its cells itself.
            SetWindowLongPtrA(window, DWLP_MSGRESULT,
                              onLineCheckPictureDraw(header->hwndFrom, *reinterpret_cast<NMLVCUSTOMDRAW*>(lParam)));
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_LINE_CHECK_RUN:
                    if (!running) runCheck(window);
                    return TRUE;
                case IDC_LINE_CHECK_SAVE:
                    if (!running) saveReport(window);
                    return TRUE;
                case IDOK:  // Enter starts nothing
                    return TRUE;
                case IDCANCEL:
                    if (running) return TRUE;  // the check ends first
                    openWindow = nullptr;
                    EndDialog(window, IDCANCEL);
                    return TRUE;
            }
            break;
    }
    return FALSE;
}

}  // namespace

void setLineCheckRunner(LineCheckRunner check) { runner() = std::move(check); }

bool lineCheckAvailable() { return static_cast<bool>(runner()); }

void addLineCheckMenuItem(HWND window) {
    if (!lineCheckAvailable()) return;
    // Menu positions count from zero, so the item goes to the end of the second menu in the bar.
    // Reordering the bar means changing this index.
    AppendMenuA(GetSubMenu(GetMenu(window), 1), MF_STRING, IDM_LINE_CHECK, "&Leitungsprüfung…");
    DrawMenuBar(window);
}

void openLineCheckWindow() {
    MainWindow& ui = mainWindow();
    if (!lineCheckAvailable() || openWindow || !ui.window) return;
    DialogBoxParamA(ui.instance, MAKEINTRESOURCEA(IDD_SERVICE_LINE_CHECK), ui.window, lineCheckProcedure, 0);
    // DialogBoxParamA returns only once the dialog is gone or could not be created, so no stale
    // handle remains whichever way it ended.
    openWindow = nullptr;
}

std::string lineCheckDocument(const std::string& report, const SYSTEMTIME& at, const std::string& line) {
    char dateTime[32];
    formatText(dateTime, "%02u.%02u.%04u %02u:%02u:%02u", at.wDay, at.wMonth, at.wYear, at.wHour, at.wMinute,
               at.wSecond);
    std::string head = "Leitungsprüfung Quorvel\r\n";
    head += "=======================\r\n\r\n";
    head += std::string("  Datum und Uhrzeit: ") + dateTime + "\r\n";
    head += "  Quorvel-Version: " QUORVEL_VERSION "\r\n";
    head += "  Schnittstelle: " + line + "\r\n\r\n";
    // As the saved readings: UTF-8 with a byte order mark.
    return "\xEF\xBB\xBF" + cp1252ToUtf8(head + report);
}

bool writeLineCheckReport(const char* path) {
    if (!openWindow) return false;
    // The text comes from the control, so the file holds the verdict lines too, but not the bars
    // of the device list.
    const std::string text =
        lineCheckDocument(windowTextOf(GetDlgItem(openWindow, IDC_LINE_CHECK_REPORT)), checkedAt, checkedLine);
    return writeWholeFile(path, text);
}

HWND lineCheckWindow() { return openWindow; }
