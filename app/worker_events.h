#pragma once
// Everything a worker thread can do to the windows, as a named set of main
// window messages. Each event is handled by one case of the main window
// procedure, on the user-interface thread; the worker sends it and waits
// until it has been handled, except portLost, which it posts on its way out.
//
// The search list is refreshed every 500 ms by timer 1 of the main window
// while a search runs (the timer case of the same procedure); the engine's
// raw-data lines reach the raw-data window through callOnUiThread.

#include <windows.h>

enum WorkerEvent : UINT {
    commandStarted = WM_APP + 1,  // shows the progress bar
    connectionTested,             // wParam 1: a device answered ("OK"), 0: "Keine Verbindung"
    searchFinished,               // last refresh of the search list; timer 1 stops
    readingFinished,              // lParam: the finished "GET_DATA" BusCommand; values and analysis list
    deviceBaudRateSet,            // wParam: the rate the device now talks at; the settings restart the port
    commandFinished,              // clears commandRunning, unlocks the controls, hides the progress bar
    readAgain,                    // the reading that follows a successful setting command
    portLost,                     // the port device is gone: one box that tells the user
};

// Sends the event to the main window and waits until it is handled. False,
// and nothing happens, when the program is closing or the window is gone, so
// a worker that outlives the window never touches a window or a list.
bool sendWorkerEvent(WorkerEvent event, WPARAM wParam = 0, LPARAM lParam = 0);

// Posts the event without waiting (false when the window is gone).
bool postWorkerEvent(WorkerEvent event, WPARAM wParam = 0, LPARAM lParam = 0);
