/*
 * Reads and writes single settings by handing each request to the Win32 profile calls, keeping no
 * state between calls. Every read and write first checks the file size; past the limit a read
 * gives its default or an empty text and a write does nothing. The path is formed with a directory
 * in front because the profile calls look for a bare file name in the Windows directory.
 */
#include "settings/ini_file.h"

#include <windows.h>

#include "mbus/core/fixed_text.h"

// The settings file through the Win32 profile calls.

void settingsFilePath(char (&path)[settingsPathCapacity]) {
    char directory[settingsPathCapacity];
    DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
    // 0 means failure; when the buffer is too small the call returns the size it needs, so
    // directory holds no usable path.
    if (length == 0 || length >= sizeof directory) copyText(directory, ".");
    formatText(path, "%s\\%s", directory, settingsFileName);
}

bool settingsFileTooLarge(const char* fileName) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A missing file counts as not too large, which lets a first write create it.
    if (!GetFileAttributesExA(fileName, GetFileExInfoStandard, &data)) return false;
    // Both halves are needed: a file of exactly 4 GiB has a low half of 0.
    const unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return size > settingsFileLimit;
}

int readProfileInt(const char* fileName, const char* section, const char* key, int defaultValue) {
    if (settingsFileTooLarge(fileName)) return defaultValue;
    return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, fileName));
}

std::string readProfileText(const char* fileName, const char* section, const char* key) {
    if (settingsFileTooLarge(fileName)) return "";
    char text[256] = "";
    GetPrivateProfileStringA(section, key, "", text, sizeof text, fileName);
    return text;
}

void writeProfileInt(const char* fileName, const char* section, const char* key, int value) {
    if (settingsFileTooLarge(fileName)) return;
    // The longest value, "-2147483648", takes 11 characters and the terminator.
    char text[16];
    formatText(text, "%d", value);
    WritePrivateProfileStringA(section, key, text, fileName);
}

void writeProfileText(const char* fileName, const char* section, const char* key, const char* value) {
    if (settingsFileTooLarge(fileName)) return;
    // A null value would make the call delete the key, so it is turned into an empty text.
    WritePrivateProfileStringA(section, key, value ? value : "", fileName);
}
