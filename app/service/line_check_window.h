#pragma once
// "Optionen > Leitungsprüfung…": runs a line check on the bus and shows its
// devices as a list with a verdict and answer-time bars each, above its
// report and verdict lines, with "Speichern…" (the report only). The check itself is not
// part of the window: whoever provides one installs it as a
// LineCheckRunner before start-up; without one the menu item is not shown.
// User-interface thread only (the runner runs on the worker).

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "export/line_check_picture.h"
#include "mbus/link/bus_line.h"

class BusEngine;

enum class LineCheckEnd {
    Complete,  // every step of the check ran
    Aborted,   // stopped before its end (the report holds the steps done)
    Failed,    // could not be carried out (the port was lost, nothing answered at all)
};

struct LineCheckOutcome {
    LineCheckEnd end = LineCheckEnd::Failed;
    std::vector<std::string> report;    // the report lines, CP1252
    std::vector<std::string> verdicts;  // the verdict lines, CP1252
    LinePicture picture;                // each device's verdict and answer times, for the device list
    bool portLost = false;              // the port went away: the window shows the "unterbrochen" box
};

// Runs on the worker with the program's engine and a record holding the
// current port, rate and timing.
using LineCheckRunner = std::function<LineCheckOutcome(BusEngine& engine, const BusLine& line)>;

// Installs the check (before start-up; replaces an earlier one).
void setLineCheckRunner(LineCheckRunner runner);
bool lineCheckAvailable();

// Appends the menu item when a check is installed (start-up).
void addLineCheckMenuItem(HWND mainWindow);

// The window (modal).
void openLineCheckWindow();

// The document "Speichern…" writes, as the saved readings are: UTF-8 with a
// byte order mark, CRLF lines; a head with the date and time of the check,
// the program's version and the line (port or gateway, rate), then the
// report as the window shows it (CP1252 there).
std::string lineCheckDocument(const std::string& report, const SYSTEMTIME& checkedAt, const std::string& line);

// Writes that document of the window's check; false when the file cannot
// be written.
bool writeLineCheckReport(const char* path);

// The open window, or null (tests find it here).
HWND lineCheckWindow();
