#include "app/worker_events.h"

#include "app/main_window.h"

bool sendWorkerEvent(WorkerEvent event, WPARAM wParam, LPARAM lParam) {
    const MainWindow& ui = mainWindow();
    if (ui.closing || !ui.window) return false;
    // A handled event answers 1; a window destroyed meanwhile makes
    // SendMessage fail with 0.
    return SendMessageA(ui.window, event, wParam, lParam) == 1;
}

bool postWorkerEvent(WorkerEvent event, WPARAM wParam, LPARAM lParam) {
    const MainWindow& ui = mainWindow();
    if (ui.closing || !ui.window) return false;
    return PostMessageA(ui.window, event, wParam, lParam) != FALSE;
}
