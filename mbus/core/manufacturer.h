#pragma once
// The three letters of a 16-bit manufacturer code (EN 13757-3): five bits
// per letter, 1 = 'A'. The top letter takes bits 10 to 15, so a code with
// bit 15 set shows a character past 'Z' rather than hiding the bit.

#include <cstdint>

inline void manufacturerLetters(std::uint16_t code, char (&letters)[4]) {
    letters[0] = static_cast<char>((code >> 10) + 0x40);
    letters[1] = static_cast<char>(((code >> 5) & 0x1F) + 0x40);
    letters[2] = static_cast<char>((code & 0x1F) + 0x40);
    letters[3] = '\0';
}
