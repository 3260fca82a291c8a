#pragma once
// Everything a worker thread can do to the windows, as a named set of main
// window messages: the one road from a worker to the windows. Each event is
// handled by one case of the main window procedure, on the user-interface
// thread; the worker sends it and waits until it has been handled, except the
// progress events (search steps, a service job's progress),
// portLost and a service job's end, which it posts. Message boxes open on the
// user-interface thread only.
//
// The engine reports its progress through its sinks on the worker thread;
// the app turns each into one of these events. Search steps only mark the
// search display as changed: timer 1 of the main window redraws it every
// 500 ms while a search runs, from the steps received. Raw-data lines go
// to the raw-data window's own thread in batches (app/raw_data_window.h);
// every other event appends the queued lines first, so lines and results
// reach the windows in the order they happened.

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
    settingFailed,                // lParam: the German message of a failed setting command; its box
    primaryAddressSet,            // wParam: the device's new primary address; search list and preset follow
    searchStepped,                // posted: the engine published a search step since the last one
    commandFailed,                // lParam: the German message of a search or reading the line spoiled; its box
    // Posted, so the job's `done` may start the next job: the service job's
    // work ended; the lock is released, then its `done` runs.
    serviceJobDone,
    serviceJobProgress,  // posted: wParam: a number of the running service job's own
    // Sent by the launcher on the user-interface thread before the worker
    // starts, wParam the CommandKind: the windows make ready for the command
    // (the connection result, the lists, the values and status lines blanked).
    commandLaunching,
};

// True for the messages above (and those added after them).
constexpr bool isWorkerEvent(UINT message) { return message >= commandStarted && message < WM_APP + 0x50; }

// Sends the event to the main window and waits until it is handled. False,
// and nothing happens, when the program is closing or the window is gone, so
// a worker that outlives the window never touches a window or a list.
bool sendWorkerEvent(WorkerEvent event, WPARAM wParam = 0, LPARAM lParam = 0);

// Posts the event without waiting (false when the window is gone).
bool postWorkerEvent(WorkerEvent event, WPARAM wParam = 0, LPARAM lParam = 0);
