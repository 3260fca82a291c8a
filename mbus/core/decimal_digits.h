#pragma once
// The one writer of whole numbers in decimal ("%llu"), for the record texts,
// JSON, CSV and the terminal: digits straight into a buffer, no locale, no
// allocation.

#include <cstddef>

// Largest text: 20 digits of 2^64 - 1.
constexpr std::size_t decimalDigitsCapacity = 20;

// Writes `value` at `out` (at least decimalDigitsCapacity bytes, no
// terminator) and returns the number of digits.
inline int writeDecimalDigits(unsigned long long value, char* out) {
    char reversed[decimalDigitsCapacity];
    int n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    return n;
}
