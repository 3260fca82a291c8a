#pragma once
// A secondary address (EN 13757-3): identification number, manufacturer,
// version and device type (medium). Its one text form is the one a telegram
// header shows, "12345678-ABC-1-7": eight identification digits (hex digits
// a-f for devices that carry them, and f as the wildcard of a selection),
// the manufacturer's three letters, version and medium in decimal.

#include <cstdint>
#include <string>

struct SecondaryAddress {
    std::uint32_t identification = 0;  // the eight digits as nibbles, the first digit on top
    std::uint16_t manufacturer = 0;    // the 16-bit code of the three letters
    std::uint8_t version = 0;
    std::uint8_t medium = 0;

    bool operator==(const SecondaryAddress&) const = default;
};

// The 8 bytes of the address on the wire: identification LSB first,
// manufacturer LSB first, version, medium (a header's bytes 7..14, the data
// of a selection).
SecondaryAddress secondaryAddressFromWire(const std::uint8_t (&wire)[8]);
void secondaryAddressToWire(const SecondaryAddress& address, std::uint8_t (&wire)[8]);

// The text form, "12345678-abc..." with lower-case hex digits, upper-case
// letters: at most 8 + 1 + 3 + 1 + 3 + 1 + 3 characters.
struct SecondaryAddressText {
    char text[32];
};
SecondaryAddressText secondaryAddressText(const SecondaryAddress& address);

// Reads the text form. True when the text is a whole address: 8 digits 0-9,
// A-F or a-f, '-', three manufacturer letters ('@' to '_', a letter is 64
// plus its five bits), '-', version and medium of 1 to 3 decimal digits up to
// 255, separated by '-', at most 31 characters.
// Whatever the text, address is filled and nothing past its end is read: a
// character that is no hex digit counts as digit 0, missing parts count as 0,
// a manufacturer letter as its character code minus 64.
bool parseSecondaryAddress(const char* text, SecondaryAddress& address);

// The one equality of two secondary address texts: the same address when
// both are whole addresses of equal value (so "1234a678-..." and
// "1234A678-..." are one device); a text that is no whole address only
// equals the very same text.
bool sameSecondaryAddress(const char* a, const char* b);

// A key for tables of devices by that equality: two texts have the same key
// exactly when sameSecondaryAddress holds (the one text form of a whole
// address; any other text marked as such).
std::string secondaryAddressKey(const char* text);
