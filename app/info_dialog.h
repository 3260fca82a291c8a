#pragma once
// The info dialog (template 600): software version, the legal notice from
// "Rechtliche Hinweise.txt" in the current directory (or, when that has
// none, beside the program), picture and maker.

#include <string>

inline constexpr const char* legalNoticeFileName = "Rechtliche Hinweise.txt";

// Runs the dialog modally, owned by the main window; returns when OK or
// Enter ends it. Escape does not. User-interface thread only.
void openInfoDialog();

// The text the dialog shows for the legal notice file: its bytes up to the
// first zero byte, or "<name> - File not found!" when the file cannot be
// opened. Read anew at every call.
std::string readLegalNotice(const char* fileName);

// The notice the dialog shows: "Rechtliche Hinweise.txt" of the current
// directory; when it cannot be opened there, the one in `besideProgram` (a
// folder with its trailing backslash; the program's own, where the package
// puts it); when neither, the not-found text of the name.
std::string legalNoticeText(const std::string& besideProgram);
