// The raw data window. Each window runs on a thread of its own: inserting
// lines into its edit redraws the edit's text and scroll bars, which takes
// tens of milliseconds under Wine, and on the user-interface thread that
// made the main window lag behind every batch during a fast search. The
// main window's thread now only hands lines over; the window's own thread
// inserts them at most every rawDataFlushIntervalMs.
#include "app/raw_data_window.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/window_memory.h"
#include "app/window_placement.h"
#include "mbus/core/hex_line.h"
#include "resources/resource.h"
#include "settings/window_memory.h"

namespace {

// Messages to a raw data window, handled on its own thread.
constexpr UINT takeQueuedLines = WM_APP + 1;    // posted: a batch waits; inserted at the bounded rate
constexpr UINT insertQueuedLines = WM_APP + 2;  // sent: insert the queue now
constexpr UINT insertLine = WM_APP + 3;         // sent: lParam the line (const std::string*): queue, then it
constexpr UINT_PTR flushTimer = 1;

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

// Lines from the engine waiting for the newest window. The queue never
// holds more than the edit keeps: older whole lines go first.
std::mutex queueMutex;
std::string queuedLines;

// Whether a newest raw data window exists, for the engine's quick check.
std::atomic<bool> windowOpen{false};
// The thread of the main window (the user-interface thread).
std::atomic<DWORD> uiThread{0};

// Every raw data window that is open, newest last: to place a further one
// and to close them with the main window. Any thread, under its mutex.
std::mutex windowsMutex;
std::vector<HWND> openWindows;

// The window's own thread: inserts the text at the caret, dropping the
// oldest lines first when the edit would go beyond its bound.
void insertText(HWND window, const std::string& text) {
    if (text.empty() || !IsWindow(window)) return;
    HWND edit = GetDlgItem(window, IDC_RAW_DATA_EDIT);
    int length = static_cast<int>(text.size());
    if (GetWindowTextLengthA(edit) + length > rawDataTextLimit) {
        dropOldestLines(edit, GetWindowTextLengthA(edit) + length - rawDataTrimTarget);
    }
    SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageA(edit, EM_SCROLLCARET, 0, 0);
}

std::string takeQueue() {
    std::string batch;
    std::lock_guard<std::mutex> lock(queueMutex);
    batch.swap(queuedLines);
    return batch;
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

// The state of one window, on its own thread.
struct WindowState {
    DWORD lastInsertTick = 0;
    bool timerArmed = false;
};

// The window's thread: the queue goes into this window if it is the newest.
void insertQueue(HWND window, WindowState& state) {
    if (state.timerArmed) {
        KillTimer(window, flushTimer);
        state.timerArmed = false;
    }
    if (mainWindow().rawDataWindow.load() != window) return;
    const std::string batch = takeQueue();
    if (batch.empty()) return;
    state.lastInsertTick = GetTickCount();
    insertText(window, batch);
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

INT_PTR CALLBACK rawDataProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrA(window, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrA(window, DWLP_USER, lParam);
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
        case takeQueuedLines: {
            // At most one insertion per interval; the rest of it waits on
            // the window's timer.
            const DWORD since = GetTickCount() - state->lastInsertTick;
            if (since >= rawDataFlushIntervalMs) {
                insertQueue(window, *state);
            } else if (!state->timerArmed) {
                state->timerArmed = SetTimer(window, flushTimer, rawDataFlushIntervalMs - since, nullptr) != 0;
                if (!state->timerArmed) insertQueue(window, *state);
            }
            return TRUE;
        }
        case WM_TIMER:
            if (wParam == flushTimer) insertQueue(window, *state);
            return TRUE;
        case insertQueuedLines:
            insertQueue(window, *state);
            return TRUE;
        case insertLine:
            insertQueue(window, *state);
            insertText(window, *reinterpret_cast<const std::string*>(lParam));
            return TRUE;
        case WM_DESTROY: {
            HWND expected = window;
            if (mainWindow().rawDataWindow.compare_exchange_strong(expected, nullptr)) {
                windowOpen = false;
                dropQueuedLines();
            }
            {
                std::lock_guard<std::mutex> lock(windowsMutex);
                openWindows.erase(std::remove(openWindows.begin(), openWindows.end(), window), openWindows.end());
            }
            PostQuitMessage(0);  // ends the window's thread
            return FALSE;
        }
    }
    return FALSE;
}

// The edit takes what the frame gains; the button stays in the corner.
constexpr ControlAnchor rawDataAnchors[] = {
    {IDC_RAW_DATA_EDIT, Follow::grow, Follow::grow},
    {IDC_RAW_DATA_CLEAR, Follow::move, Follow::move},
};

// The window's thread: creates the window, hands it to the opener, and runs
// its messages (with the dialog keyboard handling: Tab, Enter, Escape) until
// it is destroyed, by the user or because the main window went.
void runWindowThread(HWND owner, HINSTANCE instance, HWND* created, HANDLE ready) {
    WindowState state;
    HWND window = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_RAW_DATA), owner, rawDataProcedure,
                                     reinterpret_cast<LPARAM>(&state));
    if (window) {
        makeResizable(window, rawDataWindowKey, rawDataAnchors);
        offsetFromOlderWindows(window, IDC_RAW_DATA_CLEAR);
        std::lock_guard<std::mutex> lock(windowsMutex);
        openWindows.push_back(window);
    }
    *created = window;
    SetEvent(ready);
    if (!window) return;
    for (;;) {
        // A main window destroyed without closing this one (its owner on
        // another thread) is noticed within a moment.
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) == WAIT_TIMEOUT) {
            if (!IsWindow(owner) && IsWindow(window)) DestroyWindow(window);
        }
        MSG message;
        bool quit = false;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                break;
            }
            if (IsWindow(window) && IsDialogMessageA(window, &message)) continue;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (quit || !IsWindow(window)) return;
    }
}

}  // namespace

HWND openRawDataWindow() {
    MainWindow& ui = mainWindow();
    // Lines queued for an older window are not shown in the new one.
    flushRawDataLines();
    HWND window = nullptr;
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!ready) return nullptr;
    std::thread(runWindowThread, ui.window, ui.instance, &window, ready).detach();
    // The new thread creates the window; messages sent to this thread
    // meanwhile (the owner's) are handled while it waits.
    while (MsgWaitForMultipleObjects(1, &ready, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    CloseHandle(ready);
    if (window) {
        dropQueuedLines();
        ui.rawDataWindow = window;
        uiThread = GetCurrentThreadId();
        windowOpen = true;
    }
    return window;
}

void closeRawDataWindows() {
    std::vector<HWND> windows;
    {
        std::lock_guard<std::mutex> lock(windowsMutex);
        windows = openWindows;
    }
    for (HWND window : windows) SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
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
    HWND window = mainWindow().rawDataWindow.load();
    if (!window) return 0;
    if (GetCurrentThreadId() == uiThread) {
        // At once, after the lines queued before it.
        SendMessageA(window, insertLine, 0, reinterpret_cast<LPARAM>(&line));
        return 1;
    }
    if (queueLine(line)) PostMessageA(window, takeQueuedLines, 0, 0);
    return 1;
}

void flushRawDataLines() {
    HWND window = mainWindow().rawDataWindow.load();
    if (window) SendMessageA(window, insertQueuedLines, 0, 0);
}

std::string rawDataText(HWND window) {
    HWND edit = GetDlgItem(window, IDC_RAW_DATA_EDIT);
    const int length = GetWindowTextLengthA(edit);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int got = GetWindowTextA(edit, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return text;
}
