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
#include <string>

inline constexpr char settingsFileName[] = "Quorvel.ini";

// Capacity of a settings path (the current directory, a separator, the name).
inline constexpr std::size_t settingsPathCapacity = 1024;

// Forms the path of the settings file anew: the current directory, the
// platform's separator and "Quorvel.ini".
void settingsFilePath(char (&path)[settingsPathCapacity]);

// A settings file holds a few short lines; a file of more than this many
// bytes is no settings file (a device or a file that never ends): it is
// neither read past the limit nor rewritten.
inline constexpr std::size_t settingsFileLimit = 1024 * 1024;

// True when the file exists and holds more than settingsFileLimit bytes.
bool settingsFileTooLarge(const char* fileName);

// The integer of key in section, or defaultValue when the file, the section
// or the key is missing, the value is empty or the file is too large.
int readProfileInt(const char* fileName, const char* section, const char* key, int defaultValue);

// The text of key in section as written (one pair of enclosing quotes
// removed), or empty when the file, the section or the key is missing or the
// file is too large.
std::string readProfileText(const char* fileName, const char* section, const char* key);

// Writes the value in decimal. A failed write is not reported; a file that is
// too large is left as it is.
void writeProfileInt(const char* fileName, const char* section, const char* key, int value);

// Writes the text as the key's value (an empty text leaves "key="), as
// writeProfileInt does. The text is one line: the caller keeps line breaks
// out of it.
void writeProfileText(const char* fileName, const char* section, const char* key, const char* value);
