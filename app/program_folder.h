#pragma once

#include <string>

// The folder Quorvel.exe was started from, with its trailing backslash; empty
// when Windows cannot say. The legal notice and the help are looked up there
// when the current folder has none.
std::string programDirectory();
