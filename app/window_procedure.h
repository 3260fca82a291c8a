#pragma once
// The window procedure of the class TESTBOX: buttons, menu commands, the baud
// combo, timer 1, the list notifications, close and destroy, and the events
// of the worker thread (app/worker_events.h).

#include <windows.h>

LRESULT CALLBACK mainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
