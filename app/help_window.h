#pragma once
// The help (command 1500: F1 and "Hilfe > Hilfe anzeigen"). "Template_1.chm"
// is opened with the HTML help viewer where such a file sits in the current
// folder or beside Quorvel.exe; the package ships LIESMICH.txt instead, which
// a window of its own shows (read-only, resizable, Esc closes it).
// User-interface thread only.

#include <windows.h>

#include <string>

// Opens the help; a second call brings the open help window to the front.
void openHelp(HWND owner);

// The open help window, or null (the message loop's keyboard handling and
// the tests find it here).
HWND helpWindow();

// The first of the files that exists: `name` in the current folder, then
// beside the program; "" when neither does.
std::string findBesideProgram(const char* name);
