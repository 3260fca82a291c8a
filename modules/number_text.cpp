/*
 * Reads decimal integers from C strings through strtoll; the separate digit check exists because a
 * result of 0 cannot tell a typed zero from text without digits.
 */
#include "modules/number_text.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

std::int32_t readWholeNumber(const char* text) {
    if (!text) return 0;
    errno = 0;
    const long long value = std::strtoll(text, nullptr, 10);
    // strtoll holds longer digit strings at the long long ends, so they still land in these two
    // checks.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

bool startsWithWholeNumber(const char* text) {
    if (!text) return false;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (*text == '+' || *text == '-') ++text;
    return std::isdigit(static_cast<unsigned char>(*text)) != 0;
}
