/*
 * Cascades a window by its open siblings: EnumWindows hands each top-level window to the callback,
 * which counts matches in a Search on the caller's stack, and that count gives the offset.
 */
#include "app/window_placement.h"

#include "app/main_window.h"

namespace {

constexpr int stepPixels = 24;
constexpr int stepsBeforeStartingOver = 8;

struct Search {
    HWND self;
    HWND owner;
    int markerControlId;
    int found;
};

BOOL CALLBACK countWindowOfKind(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<Search*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // Hidden windows and those of other processes or owners do not count; the marker control tells
    // the kinds apart.
    if (process == GetCurrentProcessId() && window != search.self && GetWindow(window, GW_OWNER) == search.owner &&
        IsWindowVisible(window) && GetDlgItem(window, search.markerControlId))
        ++search.found;
    return TRUE;
}

}  // namespace

void offsetFromOlderWindows(HWND window, int markerControlId) {
    Search search{window, mainWindow().window, markerControlId, 0};
    // All of the program's top-level windows: a raw-data window runs on a
    // thread of its own.
    EnumWindows(countWindowOfKind, reinterpret_cast<LPARAM>(&search));
    // Three others give 3 steps, or 72 pixels; eight give 0 and leave the window in place.
    const int steps = search.found % stepsBeforeStartingOver;
    if (steps == 0) return;
    RECT place{};
    GetWindowRect(window, &place);
    SetWindowPos(window, nullptr, place.left + steps * stepPixels, place.top + steps * stepPixels, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
