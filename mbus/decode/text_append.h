#pragma once
// Appending to fixed-capacity texts. A text that would grow past its array
// is cut at the capacity (254 characters in a 255-byte field): the result is
// always the first characters of the full text, zero-terminated.

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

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
