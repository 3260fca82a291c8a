/*
 * Wraps the common save dialog and a binary write of a whole file; the two functions share no
 * state, so a path from the first can go straight into the second.
 */
#include "app/save_file.h"

#include <commdlg.h>

#include <cstdio>

#include "mbus/core/fixed_text.h"

bool askForSavePath(HWND owner, const char* title, const char* filter, const char* extension, std::string& name,
                    int& filterIndex) {
    char path[MAX_PATH] = "";
    copyText(path, name.c_str());
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.nFilterIndex = static_cast<DWORD>(filterIndex);
    dialog.lpstrFile = path;
    dialog.nMaxFile = sizeof path;
    dialog.lpstrTitle = title;
    dialog.lpstrDefExt = extension;
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    // A cancel or a dialog error leaves `name` and `filterIndex` as the caller set them.
    if (!GetSaveFileNameA(&dialog)) return false;
    name = path;
    filterIndex = static_cast<int>(dialog.nFilterIndex);
    return true;
}

bool writeWholeFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the expression so that the file is closed after a short write too.
    return std::fclose(file) == 0 && written;
}
