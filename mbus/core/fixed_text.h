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

// Copies a text field of another record that may lack its terminator (a
// field of a snapshot or a store): at most M characters, cut to fit.
template <std::size_t N, std::size_t M>
void copyField(char (&target)[N], const char (&field)[M]) {
    static_assert(N > 0);
    const void* end = std::memchr(field, '\0', M);
    std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : M;
    if (length > N - 1) length = N - 1;
    std::memcpy(target, field, length);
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
