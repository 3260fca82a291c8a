#pragma once
// The info dialog (template 600): software version, the legal notice from
// "Rechtliche Hinweise.txt" in the current directory, picture and maker.

#include <string>

inline constexpr const char* legalNoticeFileName = "Rechtliche Hinweise.txt";

// Runs the dialog modally, owned by the main window; returns when OK or
// Enter ends it. Escape does not. User-interface thread only.
void openInfoDialog();

// The text the dialog shows for the legal notice file: its bytes up to the
// first zero byte, or "<name> - File not found!" when the file cannot be
// opened. Read anew at every call.
std::string readLegalNotice(const char* fileName);
