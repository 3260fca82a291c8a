#pragma once
// The windows keep their place in "Quorvel.ini" (section "Window"): the main
// window opens where it was closed, and the raw-data and analysis windows,
// which the user can resize (their controls follow the frame), open as large
// as they were. A stored value that today's screens cannot show, or that is
// no value at all, is left unused and the window opens centred in its
// template size, as it always did.
//
// Threads: each function runs on the thread of the window it is given (a
// raw-data window has a thread of its own). The settings file is written
// through the profile calls, one key at a time.

#include <windows.h>

// Start-up, before the main window is shown: moves it to the stored position
// when its title bar would be on a monitor's work area there.
void restoreMainWindowPosition(HWND window);

// Close of the main window: stores where it is (its normal place when it is
// minimised).
void storeMainWindowPosition(HWND window);

// How a control of a resizable window follows the frame: it keeps its
// distance to the right or bottom edge (moves) or its distance to both
// edges (grows), for each direction.
enum class Follow { stay, move, grow };
struct ControlAnchor {
    int id;
    Follow across;  // horizontally
    Follow down;    // vertically
};

// Makes a secondary window resizable: it takes the stored size of `key`
// (keeping its centre) when that is no smaller than the window's template
// size and fits the monitor's work area, its controls follow the frame as
// the anchors say, it cannot be made smaller than its template size, and
// its size is stored under `key` when it is destroyed. Call it on the
// window's thread right after creating it.
void makeResizable(HWND window, const char* key, const ControlAnchor* anchors, int count);
template <int N>
void makeResizable(HWND window, const char* key, const ControlAnchor (&anchors)[N]) {
    makeResizable(window, key, anchors, N);
}
