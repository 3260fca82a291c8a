#pragma once
// Helpers of the UI tests: a message pump with the keyboard handling of the
// program's loop, text readers, and a stand-in main window as the owner of
// the secondary windows.

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <functional>
#include <string>

#include "app/main_window.h"
#include "app/raw_data_window.h"
#include "app/startup.h"
#include "app/worker_events.h"

// Runs the thread's messages as the program's loop does (the panels and the
// newest raw-data and analysis windows get the dialog keyboard handling
// first, the main window its keys) until the condition holds or the time is
// up; onEachTurn, if given, sees every turn of the loop. Returns the
// condition's last value.
inline bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 20000,
                      const std::function<void()>& onEachTurn = {}) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) continue;
            if (routeDialogKeyboard(message)) continue;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (onEachTurn) onEachTurn();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

// Runs the thread's messages for the time given.
inline void pumpFor(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    pumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, milliseconds + 1000);
}

inline void pumpPending() {
    pumpUntil([] { return false; }, 50);
}

inline std::string windowText(HWND window) {
    int length = GetWindowTextLengthA(window);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    int got = GetWindowTextA(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got));
    return text;
}

inline std::string cellText(HWND list, int row, int column) {
    char buffer[256] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return buffer;
}

inline int rowCount(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

// Presses a key in the window that has the focus, the way the keyboard does
// it: the message goes through the queue and so through the dialog handling.
inline void pressKey(HWND target, WPARAM key) {
    PostMessageA(target, WM_KEYDOWN, key, 1);
    PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}

// A plain top-level window that plays the main window: the owner of the
// secondary windows. Destroying it destroys the windows it owns.
struct StandInMainWindow {
    StandInMainWindow() {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        MainWindow& ui = mainWindow();
        ui.instance = GetModuleHandleA(nullptr);
        ui.window = CreateWindowExA(0, "STATIC", "Quorvel v1.0", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                    ui.instance, nullptr);
    }
    ~StandInMainWindow() {
        // As the main window's close: raw-data windows run on threads of
        // their own and are closed first.
        closeRawDataWindows();
        DestroyWindow(mainWindow().window);
        mainWindow().window = nullptr;
        pumpPending();
    }
    StandInMainWindow(const StandInMainWindow&) = delete;
    StandInMainWindow& operator=(const StandInMainWindow&) = delete;
};
