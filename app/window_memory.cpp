/*
 * Saves window geometry as text in the settings file and applies it when a window opens. For the
 * main window the restore step comes first, because it records the opening position that the store
 * step later compares with. For a resizable window, makeResizable measures the window and its
 * controls once and hands that record to a window subclass, which then owns it. The subclass
 * repositions the controls on WM_SIZE, stores the size on WM_DESTROY and frees the record on
 * WM_NCDESTROY.
 */
#include "app/window_memory.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "settings/ini_file.h"
#include "settings/window_memory.h"

namespace {

// The areas are in virtual-screen coordinates, so left or top is negative for a monitor left of or
// above the primary one. The enumeration finishes before EnumDisplayMonitors returns, so passing a
// pointer to the local vector is valid.
std::vector<ScreenArea> workAreas() {
    std::vector<ScreenArea> areas;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM parameter) -> BOOL {
            MONITORINFO info{};
            info.cbSize = sizeof info;
            if (GetMonitorInfoA(monitor, &info)) {
                const RECT& work = info.rcWork;
                reinterpret_cast<std::vector<ScreenArea>*>(parameter)->push_back(
                    {work.left, work.top, work.right, work.bottom});
            }
            // TRUE continues with the next monitor, also after one whose data could not be read.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&areas));
    return areas;
}

std::string storedText(const char* key) {
    char path[settingsPathCapacity];
    settingsFilePath(path);
    return readProfileText(path, windowSection, key);
}

void store(const char* key, const std::string& value) {
    char path[settingsPathCapacity];
    settingsFilePath(path);
    writeProfileText(path, windowSection, key, value.c_str());
}

// A window that was never moved or resized writes nothing: a program that
// is only started and closed leaves no settings file behind.
void storeUnlessDefault(const char* key, const std::string& value, const std::string& defaultValue) {
    // Once a value is stored, the default is written as well: a window brought back to its default
    // must replace the older entry, or it would reopen at the old one.
    if (value == defaultValue && storedText(key).empty()) return;
    store(key, value);
}

// Where the main window opens without a stored position: centred by its
// template (user-interface thread).
std::string mainWindowDefault;

// The window's normal place in screen coordinates, also while it is
// minimised or maximised: the placement's normal rectangle is in workspace
// coordinates, which start at the primary monitor's work area.
RECT normalPlace(HWND window) {
    RECT place{};
    // For a minimised or maximised window GetWindowRect would give the icon's or the maximised
    // rectangle, so only the normal state is read this way.
    if (!IsIconic(window) && !IsZoomed(window)) {
        GetWindowRect(window, &place);
        return place;
    }
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(window, &placement);
    place = placement.rcNormalPosition;
    MONITORINFO primary{};
    primary.cbSize = sizeof primary;
    // With a 40-pixel taskbar at the top of the primary monitor, the work area starts at 40 and
    // the monitor at 0, so a normal top of 100 becomes 140 on the screen.
    if (GetMonitorInfoA(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary))
        OffsetRect(&place, primary.rcWork.left - primary.rcMonitor.left, primary.rcWork.top - primary.rcMonitor.top);
    return place;
}

// One resizable window: its controls' places at the template size.
struct Sizing {
    // Only the pointer is kept and it is read again at WM_DESTROY, so the text must outlive the
    // window.
    const char* key;
    SIZE smallest;  // the window's own size at its creation
    SIZE client;    // its client area then
    struct Control {
        HWND control;
        RECT place;  // in client coordinates at the template size
        Follow across;
        Follow down;
    };
    std::vector<Control> controls;
};

// Each layout starts from the places at the template size, not from the current ones, so repeated
// resizing adds up no drift. If the client area grows from 400 to 500, dx is 100: a control at 10
// to 110 goes to 110 to 210 when it moves, and to 10 to 210 when it grows.
void layOut(HWND window, const Sizing& sizing) {
    RECT client{};
    GetClientRect(window, &client);
    if (client.right <= 0 || client.bottom <= 0) return;  // minimised
    const int dx = client.right - sizing.client.cx;
    const int dy = client.bottom - sizing.client.cy;
    HDWP moves = BeginDeferWindowPos(static_cast<int>(sizing.controls.size()));
    for (const Sizing::Control& c : sizing.controls) {
        RECT place = c.place;
        if (c.across == Follow::move) OffsetRect(&place, dx, 0);
        if (c.across == Follow::grow) place.right += dx;
        if (c.down == Follow::move) OffsetRect(&place, 0, dy);
        if (c.down == Follow::grow) place.bottom += dy;
        // The handle can change with each call, and null means that the batch is lost: the
        // remaining controls and the final EndDeferWindowPos are then skipped.
        if (moves)
            moves = DeferWindowPos(moves, c.control, nullptr, place.left, place.top, place.right - place.left,
                                   place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (moves) EndDeferWindowPos(moves);
}

LRESULT CALLBACK sizingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data) {
    auto* sizing = reinterpret_cast<Sizing*>(data);
    switch (message) {
        case WM_SIZE:
            layOut(window, *sizing);
            break;
        // The limit is a whole-window size including the frame, hence `smallest` and not `client`.
        // Returning here keeps later handlers from replacing it.
        case WM_GETMINMAXINFO: {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            limits->ptMinTrackSize = POINT{sizing->smallest.cx, sizing->smallest.cy};
            return 0;
        }
        // The window still has its rectangle at this point, so its size can be read; a maximised
        // window stores its normal size.
        case WM_DESTROY: {
            const RECT place = normalPlace(window);
            storeUnlessDefault(sizing->key, formatWindowSize({place.right - place.left, place.bottom - place.top}),
                               formatWindowSize({sizing->smallest.cx, sizing->smallest.cy}));
            break;
        }
        // This is the last message a window gets. Freeing the record at WM_DESTROY would leave a
        // dangling pointer for messages that arrive in between.
        case WM_NCDESTROY:
            RemoveWindowSubclass(window, sizingProcedure, id);
            delete sizing;
            break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace

void restoreMainWindowPosition(HWND window) {
    RECT place{};
    GetWindowRect(window, &place);
    // Recorded before the move and before the early returns, since storeMainWindowPosition needs
    // it even when nothing is stored yet.
    mainWindowDefault = formatWindowPosition({place.left, place.top});
    const auto position = parseWindowPosition(storedText(mainWindowKey));
    if (!position) return;
    const WindowSize size{place.right - place.left, place.bottom - place.top};
    if (!positionIsReachable(*position, size, workAreas())) return;
    SetWindowPos(window, nullptr, position->x, position->y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Must run while the window still exists, so closeMainWindow calls it before DestroyWindow.
void storeMainWindowPosition(HWND window) {
    if (!window || !IsWindow(window)) return;
    const RECT place = normalPlace(window);
    storeUnlessDefault(mainWindowKey, formatWindowPosition({place.left, place.top}), mainWindowDefault);
}

void makeResizable(HWND window, const char* key, const ControlAnchor* anchors, int count) {
    if (!window) return;
    auto* sizing = new Sizing{key, {}, {}, {}};
    RECT frame{};
    GetWindowRect(window, &frame);
    sizing->smallest = SIZE{frame.right - frame.left, frame.bottom - frame.top};
    RECT client{};
    GetClientRect(window, &client);
    sizing->client = SIZE{client.right, client.bottom};
    for (int i = 0; i < count; ++i) {
        HWND control = GetDlgItem(window, anchors[i].id);
        // An anchor whose control is not in this window is skipped, so one table may name optional
        // controls.
        if (!control) continue;
        RECT place{};
        GetWindowRect(control, &place);
        // The two points are the rectangle's corners, converted from screen to client coordinates
        // as layOut expects.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        sizing->controls.push_back({control, place, anchors[i].across, anchors[i].down});
    }
    // Installed after the measuring and before the resize below, so that the WM_SIZE from
    // SetWindowPos already moves the controls.
    SetWindowSubclass(window, sizingProcedure, 1, reinterpret_cast<DWORD_PTR>(sizing));

    // The stored size, about the same centre, where the monitor can show it.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const RECT& work = monitor.rcWork;
    const auto size = usableWindowSize(parseWindowSize(storedText(key)),
                                       {static_cast<int>(sizing->smallest.cx), static_cast<int>(sizing->smallest.cy)},
                                       {work.left, work.top, work.right, work.bottom});
    // Without a usable stored size the window keeps its template size but is already resizable.
    if (!size) return;
    int left = (frame.left + frame.right) / 2 - size->width / 2;
    int top = (frame.top + frame.bottom) / 2 - size->height / 2;
    // Wholly on the work area: the size fits it, so only the place moves.
    if (left + size->width > work.right) left = work.right - size->width;
    // On a work area from 0 to 1040, a height of 700 with top at 500 would end at 1200, so top
    // becomes 340.
    if (top + size->height > work.bottom) top = work.bottom - size->height;
    if (left < work.left) left = work.left;
    if (top < work.top) top = work.top;
    SetWindowPos(window, nullptr, left, top, size->width, size->height, SWP_NOZORDER | SWP_NOACTIVATE);
}
