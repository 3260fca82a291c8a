// The cost of one raw-data line: appendRawDataLine into the newest raw data
// window, from a worker thread as the engine calls it, at a small text and at
// the text bound (where every line also drops old lines), with the window
// hidden (the text operations alone) and shown (with drawing).
// Run under Wine with a display: wine raw_data_append.exe

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/main_window.h"
#include "app/raw_data_window.h"
#include "resources/resource.h"

namespace {

// A selection by secondary address: the most frequent frame of a search.
const std::uint8_t selection[] = {0x68, 0x0B, 0x0B, 0x68, 0x53, 0xFD, 0x52, 0x78, 0x56,
                                  0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x9A, 0x16};

// Appends count lines from a worker thread while this thread runs the
// messages; returns milliseconds per line.
double appendFromWorker(int count) {
    std::atomic<bool> done{false};
    auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
        for (int i = 0; i < count; ++i) appendRawDataLine("TX:  ", selection, sizeof selection);
        done = true;
    });
    while (!done.load()) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    worker.join();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / count;
}

void measure(bool visible) {
    HWND window = openRawDataWindow();
    ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
    HWND edit = GetDlgItem(window, IDC_RAW_DATA_EDIT);
    const int lineLength = static_cast<int>(formatRawDataLine("TX:  ", selection, sizeof selection).size());
    const int sample = visible ? 200 : 2000;
    std::printf("%s window:\n", visible ? "shown" : "hidden");
    std::printf("  small text         %8.3f ms per line\n", appendFromWorker(sample));
    // Fill up to the bound, then measure lines that each trim.
    appendFromWorker((rawDataTextLimit - GetWindowTextLengthA(edit)) / lineLength);
    std::printf("  at the bound       %8.3f ms per line (text %d characters)\n", appendFromWorker(sample),
                GetWindowTextLengthA(edit));
    DestroyWindow(window);
}

}  // namespace

int main() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    MainWindow& ui = mainWindow();
    ui.instance = GetModuleHandleA(nullptr);
    ui.window = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                ui.instance, nullptr);
    measure(false);
    measure(true);
    DestroyWindow(ui.window);
    return 0;
}
