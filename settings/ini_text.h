#pragma once
// The INI reader and writer on the text of a file, without file access: the
// portable half of ini_file. Lines end in "\n" or "\r\n"; a section starts
// with "[name]"; "key=value" lines belong to the section above them. Only
// the first section of a name is searched, and only the first key of a name
// in it, as the Win32 profile calls do.

#include <string>
#include <string_view>

// The value text of key in section as GetPrivateProfileStringA returns it
// (blanks around it and one pair of enclosing quotes removed), or false.
bool findProfileValue(std::string_view content, std::string_view section, std::string_view key, std::string& value);

// Reads a value text as GetPrivateProfileIntA does: an empty text gives the
// default; otherwise leading blanks, an optional sign, an optional base
// prefix ("0x" hexadecimal, "0o" octal, "0b" binary; decimal without) and the
// digits up to the first other character (no digits: 0), wrapping like a
// 32-bit unsigned number. Only the first 29 characters of the value count.
int parseProfileValue(const std::string& value, int defaultValue);

// True when the number parseProfileValue reads from the text fits a 32-bit
// signed integer, so that no wrapping changed it (port=99999999999 does not
// fit; an empty text or one without digits does).
bool profileValueFits(const std::string& value);

// The file text with key in section set to value. An existing key keeps its
// line up to the value; a missing key is added at the end of its section; a
// missing section is added at the end of the file. Every other byte stays.
std::string setProfileValue(std::string_view content, std::string_view section, std::string_view key,
                            std::string_view value);
