#include "app/raw_data_window.h"

#include <commctrl.h>

#include "app/main_window.h"
#include "app/ui_thread_call.h"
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

struct AppendCall {
    const std::string* line;
    int added;
};

// Runs on the user-interface thread: the reference is read where windows are
// destroyed, so it names a live window or none.
void appendOnUiThread(void* context) {
    auto* call = static_cast<AppendCall*>(context);
    HWND window = mainWindow().rawDataWindow;
    if (!window || !IsWindow(window)) return;
    HWND edit = GetDlgItem(window, IDC_RAW_DATA_EDIT);
    int lineLength = static_cast<int>(call->line->size());
    if (GetWindowTextLengthA(edit) + lineLength > rawDataTextLimit) {
        dropOldestLines(edit, GetWindowTextLengthA(edit) + lineLength - rawDataTrimTarget);
    }
    SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(call->line->c_str()));
    SendMessageA(edit, EM_SCROLLCARET, 0, 0);
    call->added = 1;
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
            if (mainWindow().rawDataWindow == window) mainWindow().rawDataWindow = nullptr;
            return FALSE;
    }
    return FALSE;
}

}  // namespace

HWND openRawDataWindow() {
    prepareUiThreadCalls();
    MainWindow& ui = mainWindow();
    HWND window = CreateDialogParamA(ui.instance, MAKEINTRESOURCEA(IDD_RAW_DATA), ui.window, rawDataProcedure, 0);
    if (window) ui.rawDataWindow = window;
    return window;
}

std::string formatRawDataLine(const char* prefix, const std::uint8_t* bytes, int count) {
    std::string line = prefix ? prefix : "";
    appendHexBytes(line, bytes, count);
    line += "\r\n";
    return line;
}

int appendRawDataLine(const char* prefix, const std::uint8_t* bytes, int count) {
    // The line is built in full before the window is touched, so it goes in
    // as one insertion.
    std::string line = formatRawDataLine(prefix, bytes, count);
    AppendCall call{&line, 0};
    callOnUiThread(appendOnUiThread, &call);
    return call.added;
}
