#pragma once
// The data analysis window (template 1200): every record of the last reading
// with telegram number, record number, description, unit and value.
//
// Only the newest window is emptied and filled; an older one keeps its rows.
// Everything here runs on the user-interface thread, where windows are
// created and destroyed, so a window closed during a reading is never
// written to (the worker's reading reaches it as its readingFinished event).

#include <windows.h>

#include "mbus/link/bus_command.h"

// Creates a further analysis window owned by the main window, gives its list
// the five columns and makes it the one that is filled. The list starts
// empty. Returns the window (null if it cannot be created). User-interface
// thread only.
HWND openAnalysisWindow();

// Deletes every row and the status line of the newest analysis window;
// nothing without a window.
void clearAnalysisList();

// Writes the reading's status line (the device's status or that it did not
// answer) under the newest analysis list; nothing without a window.
void showAnalysisStatus(const char* text);

// Appends the store's rows up to the first one with telegram number 0, at
// most the store's capacity; nothing without a window.
void fillAnalysisList(const TelegramStore& store);
