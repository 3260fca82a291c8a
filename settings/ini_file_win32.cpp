#include "settings/ini_file.h"

#include <windows.h>

#include "mbus/core/fixed_text.h"

// The settings file through the Win32 profile calls.

void settingsFilePath(char (&path)[settingsPathCapacity]) {
    char directory[settingsPathCapacity];
    DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
    if (length == 0 || length >= sizeof directory) copyText(directory, ".");
    formatText(path, "%s\\%s", directory, settingsFileName);
}

int readProfileInt(const char* fileName, const char* section, const char* key, int defaultValue) {
    return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, fileName));
}

void writeProfileInt(const char* fileName, const char* section, const char* key, int value) {
    char text[16];
    formatText(text, "%d", value);
    WritePrivateProfileStringA(section, key, text, fileName);
}
