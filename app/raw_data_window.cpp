#include "app/raw_data_window.h"

#include <commctrl.h>

#include <atomic>
#include <mutex>

#include "app/main_window.h"
#include "app/window_placement.h"
#include "app/worker_events.h"
#include "mbus/core/hex_line.h"
#include "resources/resource.h"

namespace {

// Drops whole lines from the top of the edit so that at least dropCount
// characters go; the caret and the selection keep their place in the text
// that remains (or move to the start when their line went).
void dropOldestLines(HWND edit, int dropCount) {
    int length = GetWindowTextLengthA(edit);
    int cut = length;
    if (dropCount < length) {
        LRESULT line = SendMessageA(edit, EM_LINEFROMCHAR, static_cast<WPARAM>(dropCount - 1), 0);
        LRESULT nextLineStart = SendMessageA(edit, EM_LINEINDEX, static_cast<WPARAM>(line + 1), 0);
        if (nextLineStart > 0) cut = static_cast<int>(nextLineStart);
    }
    DWORD selectionStart = 0;
    DWORD selectionEnd = 0;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&selectionStart), reinterpret_cast<LPARAM>(&selectionEnd));
    SendMessageA(edit, EM_SETSEL, 0, cut);
    SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    auto shifted = [cut](DWORD position) {
        return position > static_cast<DWORD>(cut) ? static_cast<WPARAM>(position - cut) : 0;
    };
    SendMessageA(edit, EM_SETSEL, shifted(selectionStart), static_cast<LPARAM>(shifted(selectionEnd)));
}

// Lines from a worker waiting for the user-interface thread. The queue
// never holds more than the edit keeps: older whole lines go first.
std::mutex queueMutex;
std::string queuedLines;

// Whether a newest raw data window exists, for the worker's quick check; the
// window itself is only looked at on the user-interface thread.
std::atomic<bool> windowOpen{false};
std::atomic<DWORD> uiThread{0};

// User-interface thread: the reference is read where windows are destroyed,
// so it names a live window or none.
void insertText(const std::string& text) {
    HWND window = mainWindow().rawDataWindow;
    if (text.empty() || !window || !IsWindow(window)) return;
    HWND edit = GetDlgItem(window, IDC_RAW_DATA_EDIT);
    int length = static_cast<int>(text.size());
    if (GetWindowTextLengthA(edit) + length > rawDataTextLimit) {
        dropOldestLines(edit, GetWindowTextLengthA(edit) + length - rawDataTrimTarget);
    }
    SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageA(edit, EM_SCROLLCARET, 0, 0);
}

// Appends a line to the queue; true when it is the first of a batch.
bool queueLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(queueMutex);
    const bool first = queuedLines.empty();
    queuedLines += line;
    if (queuedLines.size() > static_cast<std::size_t>(rawDataTrimTarget)) {
        std::size_t cut = queuedLines.size() - static_cast<std::size_t>(rawDataTrimTarget);
        cut = queuedLines.find('\n', cut);
        queuedLines.erase(0, cut == std::string::npos ? queuedLines.size() : cut + 1);
    }
    return first;
}

void dropQueuedLines() {
    std::lock_guard<std::mutex> lock(queueMutex);
    queuedLines.clear();
}

// A multi-line edit asks the dialog keyboard handling for every key. This
// one leaves Enter and Escape to the dialog, so both close the window while
// the edit has the focus (commands 1 and 2).
LRESULT CALLBACK rawDataEditProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
    if (message == WM_GETDLGCODE) {
        LRESULT code = DefSubclassProc(edit, message, wParam, lParam);
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        if (key && key->message == WM_KEYDOWN && (key->wParam == VK_RETURN || key->wParam == VK_ESCAPE)) {
            code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTMESSAGE);
        }
        return code;
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(edit, rawDataEditProcedure, id);
    return DefSubclassProc(edit, message, wParam, lParam);
}

INT_PTR CALLBACK rawDataProcedure(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            SetWindowTextA(window, "M-Bus Rohdaten");
            SetDlgItemTextA(window, IDC_RAW_DATA_CLEAR, "Daten löschen");
            SendDlgItemMessageA(window, IDC_RAW_DATA_EDIT, EM_SETLIMITTEXT, rawDataTextLimit, 0);
            SetWindowSubclass(GetDlgItem(window, IDC_RAW_DATA_EDIT), rawDataEditProcedure, 1, 0);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_RAW_DATA_CLEAR:
                    SetDlgItemTextA(window, IDC_RAW_DATA_EDIT, "");
                    return TRUE;
                case IDOK:
                case IDCANCEL:
                    DestroyWindow(window);
                    return TRUE;
            }
            return FALSE;
        case WM_DESTROY:
            if (mainWindow().rawDataWindow == window) {
                mainWindow().rawDataWindow = nullptr;
                windowOpen = false;
                dropQueuedLines();
            }
            return FALSE;
    }
    return FALSE;
}

}  // namespace

HWND openRawDataWindow() {
    MainWindow& ui = mainWindow();
    HWND window = CreateDialogParamA(ui.instance, MAKEINTRESOURCEA(IDD_RAW_DATA), ui.window, rawDataProcedure, 0);
    if (window) {
        offsetFromOlderWindows(window, IDC_RAW_DATA_CLEAR);
        // Lines queued for an older window are not shown in the new one.
        flushRawDataLines();
        ui.rawDataWindow = window;
        uiThread = GetCurrentThreadId();
        windowOpen = true;
    }
    return window;
}

std::string formatRawDataLine(const char* prefix, const std::uint8_t* bytes, int count) {
    std::string line = prefix ? prefix : "";
    appendHexBytes(line, bytes, count);
    line += "\r\n";
    return line;
}

int appendRawDataLine(const char* prefix, const std::uint8_t* bytes, int count) {
    if (!windowOpen) return 0;
    // The line is built in full before the window is touched, so it goes in
    // as one insertion.
    std::string line = formatRawDataLine(prefix, bytes, count);
    if (GetCurrentThreadId() == uiThread) {
        flushRawDataLines();
        insertText(line);
        return 1;
    }
    if (queueLine(line)) postWorkerEvent(rawDataLines);
    return 1;
}

void flushRawDataLines() {
    std::string batch;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        batch.swap(queuedLines);
    }
    insertText(batch);
}

std::string rawDataText(HWND window) {
    HWND edit = GetDlgItem(window, IDC_RAW_DATA_EDIT);
    const int length = GetWindowTextLengthA(edit);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int got = GetWindowTextA(edit, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return text;
}
