#pragma once

#include <windows.h>

#include <string>

// Asks where to save with the common save dialog, owned by `owner`: the name
// proposed in `name`, the chosen path back in it; `filterIndex` the file type
// proposed and chosen (from 1). It never changes the current directory, which
// holds "Quorvel.ini". False when the engineer cancels.
bool askForSavePath(HWND owner, const char* title, const char* filter, const char* extension, std::string& name,
                    int& filterIndex);

// Writes `bytes` as the whole file at `path`; false unless every byte was
// written and the file closed.
bool writeWholeFile(const std::string& path, const std::string& bytes);
