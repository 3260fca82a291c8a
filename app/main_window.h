#pragma once
// The state of the user interface: one MainWindow for the whole run.
//
// Owner: the user-interface thread. It is set up at start-up and lives in
// static storage until the process ends, so a worker thread that is still
// running when the main window closes never meets a destroyed object. The
// worker changes windows only through synchronous window messages; the only
// member it touches directly is commandRunning.

#include <windows.h>

#include <atomic>

struct MainWindow {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;         // class TESTBOX, from template "TESTBOX"
    HWND searchList = nullptr;     // control 1023
    HWND parameterList = nullptr;  // control 1029
    HWND progressBar = nullptr;    // control 1030

    HFONT boldListFont = nullptr;
    HFONT normalListFont = nullptr;

    // Parameter-change panels, templates 104 to 107.
    HWND baudRatePanel = nullptr;
    HWND primaryAddressPanel = nullptr;
    HWND temperatureOffsetPanel = nullptr;
    HWND sensorTypePanel = nullptr;

    // The newest raw-data window and the newest analysis window with its
    // list; null until the user opens one. Older windows of either kind are
    // not remembered here. A raw-data window runs on a thread of its own and
    // drops the reference there when it closes: hence atomic.
    std::atomic<HWND> rawDataWindow{nullptr};
    HWND analysisWindow = nullptr;
    HWND analysisList = nullptr;

    // The device chosen in the search list; empty at start.
    char selectedSecondaryAddress[32] = {};
    char selectedPrimaryAddress[32] = {};

    // Set by a launch, cleared by the worker's clean-up.
    std::atomic<bool> commandRunning{false};

    // Set when the main window starts closing. A worker still running checks
    // it before every window change and then stops touching windows.
    std::atomic<bool> closing{false};
};

MainWindow& mainWindow();

// Report list helpers of the main window's lists (and the analysis list).
// Inserts a left-aligned column with the title and the width in pixels; the
// column's sub-item number is its index.
void listInsertColumn(HWND list, int index, const char* title, int width);
// Inserts a row at the index with empty text and the index as item data.
void listInsertRow(HWND list, int index);
// Sets the text of one cell.
void listSetCellText(HWND list, int row, int column, const char* text);
// Reads the text of one cell into a buffer of 256 characters (at most 255
// characters plus terminator; a longer text is cut).
void listGetCellText(HWND list, int row, int column, char (&text)[256]);
