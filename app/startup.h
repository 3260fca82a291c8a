#pragma once
// Start-up of the program and its message loop.

#include <windows.h>

class PortDriver;

// Registers the class TESTBOX, builds the main window from its template with
// the German texts, opens the stored port and creates the lists' columns,
// the fonts, the four panels and the marquee bar. driver is the serial
// driver the settings use (null: the system's). False when the main window
// could not be created.
bool startMainWindow(HINSTANCE instance, PortDriver* driver);

// Offers a message to the dialog keyboard handling of the panels, the newest
// raw-data window and the newest analysis window, in that order; true when
// one of them took it.
bool routeDialogKeyboard(MSG& message);

// Runs the message loop until the quit message; returns its exit code.
int runMessageLoop();

// The whole program: start-up, then the loop. Returns 0 when the loop ends.
int runQuorvel(HINSTANCE instance);
