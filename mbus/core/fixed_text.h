#pragma once
// Fixed-capacity, zero-terminated CP1252 texts: the records of the system
// carry their texts in char arrays whose sizes are part of the layouts.
// These helpers never write past the array and always terminate it.

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

template <std::size_t N>
void copyText(char (&target)[N], const char* source) {
    static_assert(N > 0);
    if (!source) source = "";
    std::size_t length = std::strlen(source);
    if (length > N - 1) length = N - 1;
    std::memcpy(target, source, length);
    target[length] = '\0';
}

inline void formatTextV(char* target, std::size_t capacity, const char* format, va_list args) {
    if (capacity == 0) return;
    std::vsnprintf(target, capacity, format, args);
}

template <std::size_t N>
void formatText(char (&target)[N], const char* format, ...) __attribute__((format(printf, 2, 3)));

template <std::size_t N>
void formatText(char (&target)[N], const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatTextV(target, N, format, args);
    va_end(args);
}
