#include "app/analysis_window.h"

#include <commctrl.h>

#include <string>

#include "app/file_menu.h"
#include "app/main_window.h"
#include "app/window_memory.h"
#include "app/window_placement.h"
#include "mbus/core/fixed_text.h"
#include "resources/resource.h"
#include "settings/window_memory.h"

namespace {

constexpr char analysisTitle[] = "M-Bus Datenanalyse";

struct AnalysisColumn {
    const char* title;
    int width;  // pixels
};

// Unit before value, as the service engineer reads a meter's display.
constexpr AnalysisColumn analysisColumns[] = {
    {"Telegr.", 60}, {"Record", 60}, {"Beschreibung", 150}, {"Einheit", 150}, {"Wert", 110},
};

// The list takes what the frame gains; the status line stays under it.
constexpr ControlAnchor analysisAnchors[] = {
    {IDC_ANALYSIS_LIST, Follow::grow, Follow::grow},
    {IDC_ANALYSIS_STATUS, Follow::grow, Follow::move},
};

// The list of the newest analysis window, or null. User-interface thread
// only, where windows are destroyed.
HWND liveAnalysisList() {
    MainWindow& ui = mainWindow();
    if (!ui.analysisWindow || !IsWindow(ui.analysisWindow)) return nullptr;
    return ui.analysisList;
}

}  // namespace

void clearAnalysisList() {
    if (HWND list = liveAnalysisList()) {
        SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
        SetDlgItemTextA(mainWindow().analysisWindow, IDC_ANALYSIS_STATUS, "");
        // The window names the device whose records it shows: an older
        // window, which is not filled any more, keeps its device's name.
        const char* device = mainWindow().selectedSecondaryAddress;
        std::string title = analysisTitle;
        if (device[0] != '\0') title += std::string(" - ") + device;
        SetWindowTextA(mainWindow().analysisWindow, title.c_str());
    }
}

void showAnalysisStatus(const char* text) {
    if (liveAnalysisList()) SetDlgItemTextA(mainWindow().analysisWindow, IDC_ANALYSIS_STATUS, text);
}

void fillAnalysisList(const TelegramStore& store) {
    HWND list = liveAnalysisList();
    if (!list) return;
    // A reading brings up to 250 rows of five cells: draw the list once at
    // the end instead of after every cell, so the user-interface thread is
    // busy for one short moment only.
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    for (int i = 0; i < telegramStoreRows && store.rows[i].telegramNo != 0; ++i) {
        const RecordRow& row = store.rows[i];
        char number[16];
        listInsertRow(list, i);
        formatText(number, "%d", row.telegramNo);
        listSetCellText(list, i, 0, number);
        formatText(number, "%d", row.recordNo);
        listSetCellText(list, i, 1, number);
        listSetCellText(list, i, 2, row.description);
        listSetCellText(list, i, 3, row.unit);
        listSetCellText(list, i, 4, row.value);
    }
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

namespace {

INT_PTR CALLBACK analysisProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->idFrom == IDC_ANALYSIS_LIST && header->code == LVN_KEYDOWN)
                copyOnCtrlC(header->hwndFrom, *reinterpret_cast<const NMLVKEYDOWN*>(lParam));
            return FALSE;
        }
        case WM_INITDIALOG:
            SetWindowTextA(window, analysisTitle);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                DestroyWindow(window);
                return TRUE;
            }
            return FALSE;
        case WM_DESTROY:
            if (mainWindow().analysisWindow == window) {
                mainWindow().analysisWindow = nullptr;
                mainWindow().analysisList = nullptr;
            }
            return FALSE;
    }
    return FALSE;
}

}  // namespace

HWND openAnalysisWindow() {
    MainWindow& ui = mainWindow();
    HWND window = CreateDialogParamA(ui.instance, MAKEINTRESOURCEA(IDD_ANALYSIS), ui.window, analysisProcedure, 0);
    if (!window) return nullptr;
    makeResizable(window, analysisWindowKey, analysisAnchors);
    offsetFromOlderWindows(window, IDC_ANALYSIS_STATUS);
    HWND list = GetDlgItem(window, IDC_ANALYSIS_LIST);
    int index = 0;
    for (const AnalysisColumn& column : analysisColumns) {
        listInsertColumn(list, index++, column.title, column.width);
    }
    ui.analysisWindow = window;
    ui.analysisList = list;
    return window;
}
