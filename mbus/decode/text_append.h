#pragma once
// Appending to fixed-capacity texts. A text that would grow past its array
// is cut at the capacity (254 characters in a 255-byte field): the result is
// always the first characters of the full text, zero-terminated.

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "mbus/core/decimal_digits.h"

inline void appendTextTo(char* target, std::size_t capacity, const char* source) {
    std::size_t used = std::strlen(target);
    if (used + 1 >= capacity) return;
    std::size_t room = capacity - 1 - used;
    std::size_t length = std::strlen(source);
    if (length > room) length = room;
    std::memcpy(target + used, source, length);
    target[used + length] = '\0';
}

template <std::size_t N>
void appendText(char (&target)[N], const char* source) {
    appendTextTo(target, N, source);
}

template <std::size_t N>
void appendFormat(char (&target)[N], const char* format, ...) __attribute__((format(printf, 2, 3)));

template <std::size_t N>
void appendFormat(char (&target)[N], const char* format, ...) {
    std::size_t used = std::strlen(target);
    if (used + 1 >= N) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(target + used, N - used, format, args);
    va_end(args);
}

template <std::size_t N>
void appendChar(char (&target)[N], char c) {
    std::size_t used = std::strlen(target);
    if (used + 1 >= N) return;
    target[used] = c;
    target[used + 1] = '\0';
}

// Writing a fixed-capacity text from its end onwards without printf and
// without measuring it again for every piece. Cuts at the capacity like the
// functions above; the text is zero-terminated after every call.
class TextCursor {
public:
    template <std::size_t N>
    explicit TextCursor(char (&target)[N]) : text_(target), capacity_(N), used_(std::strlen(target)) {}

    void append(const char* source) {
        std::size_t length = std::strlen(source);
        const std::size_t room = capacity_ - 1 - used_;
        if (length > room) length = room;
        std::memcpy(text_ + used_, source, length);
        used_ += length;
        text_[used_] = '\0';
    }
    // A string literal: its length is known.
    template <std::size_t N>
    void appendLiteral(const char (&source)[N]) {
        std::size_t length = N - 1;
        const std::size_t room = capacity_ - 1 - used_;
        if (length > room) length = room;
        std::memcpy(text_ + used_, source, length);
        used_ += length;
        text_[used_] = '\0';
    }
    void append(char c) {
        if (used_ + 1 < capacity_) text_[used_++] = c;
        text_[used_] = '\0';
    }
    // "%llu"
    void appendUnsigned(unsigned long long value) {
        char digits[decimalDigitsCapacity];
        const int n = writeDecimalDigits(value, digits);
        for (int i = 0; i < n; ++i) append(digits[i]);
    }
    // "%lld"
    void appendSigned(long long value) {
        if (value < 0) {
            append('-');
            appendUnsigned(0ULL - static_cast<unsigned long long>(value));
        } else {
            appendUnsigned(static_cast<unsigned long long>(value));
        }
    }
    // "%02d" for 0..999
    void appendTwoDigits(int value) {
        if (value >= 100) append(static_cast<char>('0' + value / 100));
        append(static_cast<char>('0' + value / 10 % 10));
        append(static_cast<char>('0' + value % 10));
    }
    // "%02x"
    void appendHexByte(unsigned value) {
        constexpr const char* hex = "0123456789abcdef";
        append(hex[(value >> 4) & 0x0F]);
        append(hex[value & 0x0F]);
    }
    std::size_t length() const { return used_; }

private:
    char* text_;
    std::size_t capacity_;
    std::size_t used_;
};
