#pragma once
// Where a further secondary window opens: a second raw-data or analysis
// window would open exactly on top of the first (both are centred), so each
// new one is moved down and right by the number of windows of its kind that
// are still open. User-interface thread only.

#include <windows.h>

// Moves `window` from its own place by one step per other window of the
// main window's that has a control with `markerControlId` (the kind's own
// control: the raw-data edit, the analysis list). Steps of 24 pixels; after
// eight the ninth starts over at the centre.
void offsetFromOlderWindows(HWND window, int markerControlId);
