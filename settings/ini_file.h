#pragma once
// The settings file "Quorvel.ini": integers in sections of an INI file.
//
// On Windows these are the Win32 profile calls (GetPrivateProfileIntA,
// WritePrivateProfileStringA). Elsewhere an own reader and writer behaves
// like them for what the program uses: section and key names compare without
// case, a write keeps the rest of the file as it is and creates the file,
// the section or the key when missing, and a value is read the way
// GetPrivateProfileIntA reads it (see parseProfileValue in ini_text.h).

#include <cstddef>

inline constexpr char settingsFileName[] = "Quorvel.ini";

// Capacity of a settings path (the current directory, a separator, the name).
inline constexpr std::size_t settingsPathCapacity = 1024;

// Forms the path of the settings file anew: the current directory, the
// platform's separator and "Quorvel.ini".
void settingsFilePath(char (&path)[settingsPathCapacity]);

// The integer of key in section, or defaultValue when the file, the section
// or the key is missing or the value is empty.
int readProfileInt(const char* fileName, const char* section, const char* key, int defaultValue);

// Writes the value in decimal. A failed write is not reported.
void writeProfileInt(const char* fileName, const char* section, const char* key, int value);
