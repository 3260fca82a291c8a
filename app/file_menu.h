#pragma once
// The menu "Datei" beyond "Beenden": "Auslesung speichern…", "Rohdaten
// speichern…" and "Kopieren" (Ctrl+C in the three lists), and the option
// "Protokoll in Datei" of the menu "Optionen". User-interface thread.

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "app/reading_capture.h"

// Start-up, after the menu was renamed: adds the items with their German
// texts and the stored state of "Protokoll in Datei".
void installFileMenu(HWND window);

// The menu commands of this file; false for any other id.
bool handleFileMenuCommand(int id);

// LVN_KEYDOWN of a report list: Ctrl+C copies its selected rows.
void copyOnCtrlC(HWND list, const NMLVKEYDOWN& key);

// The selected rows of a report list, every cell of a row separated by a tab,
// each row ended by CR LF; "" when none is selected.
std::string selectedRowsText(HWND list);

// Puts the CP1252 text on the clipboard (as text and as Unicode text).
bool copyToClipboard(HWND owner, const std::string& cp1252);

// The file name the save dialog proposes for the saved reading: the
// secondary address and the date, e.g. "26120001-QLM-63-0_2026-12-21.csv".
std::string defaultReadingFileName(SaveFormat format, const SYSTEMTIME& day);

// Writes the saved reading, or the text of the raw data window, to the file.
// False when the file cannot be written (or there is nothing to write).
bool saveReadingFile(const std::string& path, SaveFormat format);
bool saveRawDataFile(HWND rawDataWindow, const std::string& path);
