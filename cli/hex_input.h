#pragma once
// Frames typed or stored as hex text, and quoting typed input in messages.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Hex input is read no further than this: a frame of 512 bytes is 3 KiB of
// hex in any usual form, so more than 1 MB is no frame (a device such as
// /dev/zero never ends).
inline constexpr std::size_t hexInputLimit = 1024 * 1024;

// Hex text to bytes. Blanks, line breaks and commas separate tokens; each
// token may start with 0x and holds whole bytes (two digits each, any case),
// so "681F16" is three bytes and "6" or "0x1" is an error naming the token.
// Returns false with a message in `error` for a token that is not hex, an
// odd number of digits, no bytes, or more bytes than a transaction holds.
bool parseHexFrame(std::string_view text, std::vector<std::uint8_t>& bytes, std::string& error);

// Typed input for a message, in single quotes: at most 40 characters of it
// (then "..."), control characters as \xNN, CP1252 shown as UTF-8. No escape
// sequence or bell reaches the terminal and no line grows with the input.
std::string quotedInput(std::string_view text);
// The same without the quotes.
std::string inputExcerpt(std::string_view text);
