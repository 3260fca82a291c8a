/*
 * Converts a secondary address between its wire bytes, its struct and its text, and compares texts
 * by the address they stand for. The parser fills the struct from any text and separately reports
 * whether the text was a whole address. Comparison and table keys both build on that verdict, so
 * they agree on which spellings mean one device.
 */
#include "mbus/core/secondary_address.h"

#include <cstdio>
#include <cstring>

#include "mbus/core/decimal_digits.h"
#include "mbus/core/manufacturer.h"

namespace {

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The decimal number at text[from] (digits only, stops at the first other
// character); 0 when there is none. digits counts what it read.
int decimalAt(const char* text, std::size_t length, std::size_t from, std::size_t& digits) {
    int value = 0;
    digits = 0;
    for (std::size_t i = from; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < '0' || c > '9') break;
        // The mask keeps a long digit run from overflowing int. A run such as 65537 wraps to 1,
        // but its digit count of 5 still lets the parser refuse it.
        value = (value * 10 + (c - '0')) & 0xFFFF;
        ++digits;
    }
    return value;
}

}  // namespace

SecondaryAddress secondaryAddressFromWire(const std::uint8_t (&wire)[8]) {
    SecondaryAddress address;
    // Wire bytes 78 56 34 12 become 0x12345678, so the first printed digit sits in the top nibble.
    address.identification = static_cast<std::uint32_t>(wire[3]) << 24 | static_cast<std::uint32_t>(wire[2]) << 16 |
                             static_cast<std::uint32_t>(wire[1]) << 8 | wire[0];
    address.manufacturer = static_cast<std::uint16_t>(wire[4] | wire[5] << 8);
    address.version = wire[6];
    address.medium = wire[7];
    return address;
}

void secondaryAddressToWire(const SecondaryAddress& address, std::uint8_t (&wire)[8]) {
    for (int i = 0; i < 4; ++i) wire[i] = static_cast<std::uint8_t>(address.identification >> (8 * i));
    wire[4] = static_cast<std::uint8_t>(address.manufacturer & 0xFF);
    wire[5] = static_cast<std::uint8_t>(address.manufacturer >> 8);
    wire[6] = address.version;
    wire[7] = address.medium;
}

SecondaryAddressText secondaryAddressText(const SecondaryAddress& address) {
    char letters[4];
    manufacturerLetters(address.manufacturer, letters);
    // "%08x-%s-%u-%u", written directly (at most 20 characters).
    SecondaryAddressText text{};
    constexpr const char* hex = "0123456789abcdef";
    char* p = text.text;
    // Starts at the top nibble and always writes eight digits, so leading zeros stay and the
    // dashes keep the fixed places the parser expects.
    for (int shift = 28; shift >= 0; shift -= 4) *p++ = hex[(address.identification >> shift) & 0x0F];
    *p++ = '-';
    for (int i = 0; i < 3; ++i) *p++ = letters[i];
    *p++ = '-';
    p += writeDecimalDigits(address.version, p);
    *p++ = '-';
    p += writeDecimalDigits(address.medium, p);
    *p = '\0';
    return text;
}

bool parseSecondaryAddress(const char* text, SecondaryAddress& address) {
    if (!text) text = "";
    const std::size_t length = std::strlen(text);
    // Past the end this yields 0, which is no hex digit, dash or manufacturer letter, so a short
    // text fails the checks below without being overread.
    auto at = [&](std::size_t i) -> unsigned char { return i < length ? static_cast<unsigned char>(text[i]) : 0; };
    // The shortest whole text has 8 + 1 + 3 + 1 + 1 + 1 + 1 = 16 characters. A failed check only
    // clears the flag; parsing goes on so that every field gets filled.
    bool whole = length >= 16 && length <= 31;

    address.identification = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const int digit = hexDigit(at(i));
        if (digit < 0) whole = false;
        address.identification = address.identification << 4 | static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
    }
    if (at(8) != '-' || at(12) != '-') whole = false;

    unsigned code = 0;
    for (std::size_t i = 9; i < 12; ++i) {
        const unsigned char c = at(i);
        if (c < '@' || c > '_') whole = false;
        // Each letter adds five bits: ABC runs 1, 34, 1091 (0x0443). A character below '@' wraps
        // in unsigned arithmetic, and the code is cut to 16 bits afterwards.
        code = code * 32 + static_cast<unsigned>(i < length ? static_cast<int>(c) - 64 : 0);
    }
    address.manufacturer = static_cast<std::uint16_t>(code & 0xFFFF);

    std::size_t versionDigits = 0;
    const int version = decimalAt(text, length, 13, versionDigits);
    address.version = static_cast<std::uint8_t>(version);
    // The medium follows the first '-' after the manufacturer.
    std::size_t dash = 13;
    while (dash < length && text[dash] != '-') ++dash;
    std::size_t mediumDigits = 0;
    const int medium = dash < length ? decimalAt(text, length, dash + 1, mediumDigits) : 0;
    address.medium = static_cast<std::uint8_t>(medium);

    if (versionDigits < 1 || versionDigits > 3 || version > 255) whole = false;
    // The dash must directly follow the version digits: in "1x-7" one digit is read but the dash
    // is two places on, so the text is refused.
    if (dash != 13 + versionDigits || mediumDigits < 1 || mediumDigits > 3 || medium > 255) whole = false;
    // Nothing may follow the medium. For "12345678-ABC-1-7" the dash is at 14, and 14 + 1 + 1
    // equals the length of 16.
    if (dash + 1 + mediumDigits != length) whole = false;
    return whole;
}

bool sameSecondaryAddress(const char* a, const char* b) {
    if (!a) a = "";
    if (!b) b = "";
    SecondaryAddress first;
    SecondaryAddress second;
    const bool wholeFirst = parseSecondaryAddress(a, first);
    const bool wholeSecond = parseSecondaryAddress(b, second);
    if (wholeFirst && wholeSecond) return first == second;
    // A whole address never equals a text that is not whole, even though the parser filled both
    // structs.
    return !wholeFirst && !wholeSecond && std::strcmp(a, b) == 0;
}

std::string secondaryAddressKey(const char* text) {
    if (!text) text = "";
    SecondaryAddress address;
    // Printing the parsed address again evens out hex case and leading zeros, so "-01-7" and
    // "-1-7" share a key.
    if (parseSecondaryAddress(text, address)) return secondaryAddressText(address).text;
    // No whole address: a key no whole address has (its text form never
    // starts with a control character).
    return std::string("\x01") + text;
}
