/*
 * Turns hex text into frame bytes and makes typed text fit for messages. The parser looks up each
 * character's class in a table built at compile time and takes plain two-digit tokens on a short
 * path; every other token goes through a slower path that also words the errors. Those errors
 * quote the token through quotedInput, so they stay short however long the token is.
 */
#include "cli/hex_input.h"

#include <cstdint>

#include "export/utf8_text.h"
#include "mbus/link/exchange.h"

namespace {

constexpr std::size_t quotedCharacters = 40;

constexpr bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == ',';
}

constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Per byte: its hex digit value, 16 for a separator, 17 for anything else.
struct CharClasses {
    std::uint8_t value[256];
};

// Digits keep their values 0 to 15, so a test for less than 16 means "is a hex digit" throughout
// the parser.
constexpr CharClasses charClasses() {
    CharClasses classes{};
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const int digit = hexDigit(ch);
        classes.value[c] = static_cast<std::uint8_t>(digit >= 0 ? digit : isSeparator(ch) ? 16 : 17);
    }
    return classes;
}

constexpr CharClasses classes = charClasses();

// The cast matters where char is signed: a byte such as 0xE9 would otherwise give a negative
// index.
int charClass(char c) { return classes.value[static_cast<unsigned char>(c)]; }

}  // namespace

std::string inputExcerpt(std::string_view text) {
    // The cut comes before terminalText, so the 40 counts input bytes and no \xNN form is split;
    // the result can be longer than 40.
    const bool cut = text.size() > quotedCharacters;
    if (cut) text = text.substr(0, quotedCharacters);
    return terminalText(std::string(text)) + (cut ? "..." : "");
}

std::string quotedInput(std::string_view text) {
    std::string quoted(1, '\'');
    quoted += inputExcerpt(text);
    quoted += '\'';
    return quoted;
}

bool parseHexFrame(std::string_view text, std::vector<std::uint8_t>& bytes, std::string& error) {
    // The bytes go to a local array first (the count goes on past it, for
    // the length error), then to `bytes` in one go.
    std::uint8_t parsed[LinkTransaction::capacity + 1];
    std::size_t count = 0;
    auto add = [&](int value) {
        // The array has one place more than a transaction holds. Bytes past it are only counted,
        // so the length error can name the true size without the array overflowing.
        if (count < sizeof parsed) parsed[count] = static_cast<std::uint8_t>(value);
        ++count;
    };
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        const int first = charClass(text[i]);
        if (first == 16) {
            ++i;
            continue;
        }
        // The usual token: two hex digits, then a separator or the end.
        if (first < 16 && i + 1 < size) {
            const int second = charClass(text[i + 1]);
            // For "68 1F" this adds 6 * 16 + 8 = 0x68 and steps to the blank. "681F" fails here
            // because a digit follows the second one, and "0x68" because x is no digit.
            if (second < 16 && (i + 2 == size || charClass(text[i + 2]) == 16)) {
                add(first * 16 + second);
                i += 2;
                continue;
            }
        }
        const std::size_t start = i;
        while (i < text.size() && !isSeparator(text[i])) ++i;
        std::string_view token = text.substr(start, i - start);
        std::string_view digits = token;
        if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
        if (digits.empty()) {
            bytes.clear();
            error = "'0x' without digits";
            return false;
        }
        for (char c : digits) {
            if (hexDigit(c) < 0) {
                bytes.clear();
                error = "not a hex byte: " + quotedInput(token);
                return false;
            }
        }
        if (digits.size() % 2 != 0) {
            bytes.clear();
            error = "odd number of hex digits: " + quotedInput(token);
            return false;
        }
        for (std::size_t k = 0; k < digits.size(); k += 2) add(hexDigit(digits[k]) * 16 + hexDigit(digits[k + 1]));
    }
    // A frame that is too long leaves its first capacity + 1 bytes here, whereas the token errors
    // above leave the vector empty.
    bytes.assign(parsed, parsed + (count < sizeof parsed ? count : sizeof parsed));
    if (count > static_cast<std::size_t>(LinkTransaction::capacity)) {
        error = "frame of " + std::to_string(count) + " bytes is longer than the " +
                std::to_string(LinkTransaction::capacity) + " bytes a reception holds";
        return false;
    }
    if (bytes.empty()) {
        error = "no frame bytes given";
        return false;
    }
    return true;
}
