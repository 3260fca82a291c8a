#pragma once
// Writing JSON straight into one buffer: literals, numbers and CP1252 texts
// (as UTF-8 JSON strings) go to a fixed buffer through a pointer, and the
// buffer is handed to the output string whole when a piece may no longer
// fit, on flush() and at the end. No allocation per record or per field.
// Every write makes room for itself.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "export/utf8_text.h"

class JsonWriter {
public:
    // The most one CP1252 text of 254 characters can take: every character
    // as \u00XX, and the quotes.
    static constexpr std::size_t longestText = 254 * 6 + 2;

    explicit JsonWriter(std::string& out) : out_(out), at_(buffer_) {}
    ~JsonWriter() { flush(); }
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // Makes room for `bytes` more (at most the buffer's size).
    void room(std::size_t bytes) {
        if (static_cast<std::size_t>(buffer_ + sizeof buffer_ - at_) < bytes) flush();
    }

    void flush() {
        out_.append(buffer_, static_cast<std::size_t>(at_ - buffer_));
        at_ = buffer_;
    }

    template <std::size_t N>
    void literal(const char (&text)[N]) {
        static_assert(N <= 256);
        room(N);
        std::memcpy(at_, text, N - 1);
        at_ += N - 1;
    }
    void bytes(const char* text, std::size_t length) {
        if (length > sizeof buffer_ / 2) {
            flush();
            out_.append(text, length);
            return;
        }
        room(length);
        std::memcpy(at_, text, length);
        at_ += length;
    }
    void character(char c) {
        room(1);
        *at_++ = c;
    }
    void boolean(bool value) {
        if (value)
            literal("true");
        else
            literal("false");
    }
    void number(unsigned long long value) {
        if (value < 10) {
            room(1);
            *at_++ = static_cast<char>('0' + value);
        } else {
            longNumber(value);
        }
    }
    void number(long long value);
    // A CP1252 text as a JSON string.
    void text(std::string_view cp1252);
    // The same for a zero-terminated text in a character array (a record's
    // or a header's field, a literal): read up to its terminator, never past
    // the array, without measuring it first.
    template <std::size_t N>
    void text(const char (&field)[N]) {
        terminatedText(field, N);
    }
    // A UTF-8 text as a JSON string.
    void utf8Text(std::string_view utf8) {
        flush();
        appendJsonUtf8String(out_, utf8);
    }

    // Where the next byte goes, for writers that fill the buffer themselves
    // after room(), and how far they went.
    char* position() { return at_; }
    void advance(std::size_t length) { at_ += length; }

private:
    void longNumber(unsigned long long value);
    void terminatedText(const char* field, std::size_t capacity);

    std::string& out_;
    char* at_;
    char buffer_[32768];
};
