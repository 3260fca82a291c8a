#include "app/program_folder.h"

#include <windows.h>

std::string programDirectory() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A path of MAX_PATH characters or more is cut: better no folder than a wrong one.
    std::string text(path, length < MAX_PATH ? length : 0);
    const std::size_t slash = text.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}
