#pragma once
// Turning the system's CP1252 texts into UTF-8 for the terminal and JSON.

#include <string>
#include <string_view>

// CP1252 bytes as UTF-8. The five bytes that CP1252 leaves undefined map to
// the C1 control characters of the same value, as Windows maps them.
std::string cp1252ToUtf8(const std::string& text);

// A JSON string literal (quotes included) of a CP1252 text.
std::string jsonString(const std::string& cp1252);
// The same appended to `out`.
void appendJsonString(std::string& out, std::string_view cp1252);

// The status words of a header for JSON: without the two blanks that end
// each word in the window's fixed-width text ("no error  " -> "no error").
std::string statusWordsText(std::string_view status);

// A JSON string literal (quotes included) of a UTF-8 text appended to `out`:
// the same escapes, the UTF-8 sequences as they are (the C1 controls
// escaped too).
void appendJsonUtf8String(std::string& out, std::string_view utf8);

// A CP1252 text for a terminal line: control characters (and the tab that
// separates columns) appear as \xNN instead of acting on the terminal.
std::string terminalText(const std::string& cp1252);
// The same appended to `out`.
void appendTerminalText(std::string& out, std::string_view cp1252);

// One CSV cell (RFC 4180) of a CP1252 text appended as UTF-8, quoted when it
// holds a comma, a quote or a line break, its quotes doubled: the cells of
// csvLine (export/csv_line.h) without a vector of strings per line.
void appendCsvCell(std::string& line, std::string_view cp1252);
