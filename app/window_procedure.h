#pragma once
// The window procedure of the class TESTBOX: buttons, menu commands, the baud
// combo, timer 1, the list notifications, close and destroy.

#include <windows.h>

LRESULT CALLBACK mainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Runs function(context) on the user-interface thread inside one synchronous
// message to the main window, and waits for it. Returns false without
// running it when the program is closing or the main window is gone, so a
// worker that outlives the window never touches a window or a list.
bool runOnMainWindow(void (*function)(void* context), void* context);
