#include "app/ui_thread_call.h"

#include <windows.h>

#include <atomic>

namespace {

constexpr UINT callMessage = WM_APP + 0x51;
constexpr const char* relayClassName = "QuorvelUiThreadCall";

// Written once on the user-interface thread, read by any thread.
std::atomic<HWND> relayWindow{nullptr};

LRESULT CALLBACK relayProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == callMessage) {
        auto function = reinterpret_cast<void (*)(void*)>(wParam);
        function(reinterpret_cast<void*>(lParam));
        return 0;
    }
    if (message == WM_NCDESTROY) relayWindow.store(nullptr);
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

void prepareUiThreadCalls() {
    if (relayWindow.load()) return;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = relayProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = relayClassName;
    RegisterClassA(&windowClass);  // fails harmlessly when already registered
    HWND window = CreateWindowExA(0, relayClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    relayWindow.store(window);
}

bool callOnUiThread(void (*function)(void* context), void* context) {
    HWND window = relayWindow.load();
    if (!window) return false;
    // SendMessage runs the procedure at once on its own thread and, from
    // another thread, waits until the user-interface thread has run it.
    SendMessageA(window, callMessage, reinterpret_cast<WPARAM>(function), reinterpret_cast<LPARAM>(context));
    return true;
}
