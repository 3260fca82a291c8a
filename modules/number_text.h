#pragma once
// Numbers typed by the user or found in decoded value texts, read the way
// the C conversion atoi reads them.

#include <cstdint>

// Leading blanks, an optional sign, decimal digits; stops at the first other
// character. A text without digits (also an empty or missing text) reads as
// 0. Numbers beyond the 32-bit range are held at its ends instead of
// overflowing, so a long digit string can never pass as a small number.
std::int32_t readWholeNumber(const char* text);

// True when the text starts with a number as readWholeNumber reads it:
// leading blanks, an optional sign, then at least one decimal digit.
bool startsWithWholeNumber(const char* text);
