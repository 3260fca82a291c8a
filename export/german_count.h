#pragma once
// A number of things in German, as the window's status texts say it: "kein
// Gerät", "1 Gerät", "5 Geräte". CP1252 at run time, like every text of the
// program.

#include <string>

// n with the singular or the plural; `none` for 0 (a negative n counts as 0).
std::string countedText(int n, const char* one, const char* many, const char* none);

// "kein Gerät", "1 Gerät", "5 Geräte".
std::string devicesText(int n);
