#pragma once
// One CSV line (RFC 4180) of CP1252 cells, written as UTF-8.

#include <string>
#include <vector>

// The cells joined by the separator (',' for the command line tool, ';' for
// a German spreadsheet), converted to UTF-8, with "\n" at the end: a cell
// with the separator, a quote or a line break is quoted, its quotes doubled.
std::string csvLine(const std::vector<std::string>& cp1252Cells, char separator = ',');
