#pragma once
// The outcome of the last reading as the user reads it: the device's status
// byte from the fixed data header (application busy or error, power low,
// permanent and temporary error, the manufacturer's bits) in German, or that
// the device did not answer. Shown in the line under the device's address
// (control 1300) and in the analysis window's status line.

#include <windows.h>

#include <string>

// Status byte of the fixed data header, or noStatusByte while no telegram of
// the reading was received.
constexpr int noStatusByte = -1;

// The German text of one status byte (0..255), e.g. "Gerätestatus: kein
// Fehler" or "Gerätestatus: Anwendungsfehler, Spannung niedrig".
std::string deviceStatusText(int statusByte);

// The text for a reading: deviceStatusText, or the no-answer text for
// noStatusByte.
std::string readingStatusText(int statusByte);

// The status byte of the reading that runs or ran last. Reset at each launch
// of a reading (user-interface thread), written by the engine's telegram
// sink on the worker for every valid telegram (the last one counts), read
// when the reading has finished.
void resetReadingStatus();
void noteTelegramStatus(int statusByte);
int readingStatus();

// Writes the text into the main window's status line (user-interface thread).
void showDeviceStatusLine(const char* text);
