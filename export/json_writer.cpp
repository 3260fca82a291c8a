#include "export/json_writer.h"

#include <cstdint>
#include <cstring>

#include "export/utf8_text.h"
#include "mbus/core/decimal_digits.h"

namespace {

// How each CP1252 byte is written: 0 as it is, 1 after a backslash (" and
// \), 2 as \u00XX (control characters, DEL and the bytes 81, 8D, 8F, 90,
// 9D that stand for C1 controls), 3 as two UTF-8 bytes, 4 as three (the
// other bytes 80-9F).
constexpr std::uint16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::uint32_t codePoint(unsigned char c) { return c >= 0x80 && c < 0xA0 ? cp1252High[c - 0x80] : c; }

struct ByteKinds {
    std::uint8_t kind[256];
};

constexpr ByteKinds byteKinds() {
    ByteKinds k{};
    for (int c = 0; c < 256; ++c) {
        const std::uint32_t cp = codePoint(static_cast<unsigned char>(c));
        if (cp == '"' || cp == '\\')
            k.kind[c] = 1;
        else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
            k.kind[c] = 2;
        else if (cp < 0x80)
            k.kind[c] = 0;
        else if (cp < 0x800)
            k.kind[c] = 3;
        else
            k.kind[c] = 4;
    }
    return k;
}

constexpr ByteKinds kinds = byteKinds();
constexpr const char* hexDigits = "0123456789abcdef";

}  // namespace

void JsonWriter::longNumber(unsigned long long value) {
    room(decimalDigitsCapacity);
    at_ += writeDecimalDigits(value, at_);
}

void JsonWriter::number(long long value) {
    if (value < 0) {
        character('-');
        number(0ULL - static_cast<unsigned long long>(value));
    } else {
        number(static_cast<unsigned long long>(value));
    }
}

namespace {

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

// Whether any of the eight bytes is zero.
constexpr std::uint64_t anyZero(std::uint64_t v) { return (v - ones) & ~v & highs; }

// Whether all eight bytes go over as they are: printable ASCII without " and
// \. (A word it refuses may still be plain; the bytes are then looked at one
// by one.)
bool plainWord(std::uint64_t v) {
    const std::uint64_t outside = ((v - ones * 0x20) | v | (v + ones)) & highs;
    return (outside | anyZero(v ^ (ones * '"')) | anyZero(v ^ (ones * '\\'))) == 0;
}

// One character that is not plain: escaped or as UTF-8. Returns the next
// output position.
char* writeEscaped(char* p, char ch) {
    const auto c = static_cast<unsigned char>(ch);
    switch (kinds.kind[c]) {
        case 0:
            *p++ = ch;
            break;
        case 1:
            *p++ = '\\';
            *p++ = ch;
            break;
        case 2: {
            const std::uint32_t cp = codePoint(c);
            *p++ = '\\';
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = hexDigits[(cp >> 4) & 0x0F];
            *p++ = hexDigits[cp & 0x0F];
            break;
        }
        case 3: {
            const std::uint32_t cp = codePoint(c);
            *p++ = static_cast<char>(0xC0 | (cp >> 6));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
            break;
        }
        default: {
            const std::uint32_t cp = codePoint(c);
            *p++ = static_cast<char>(0xE0 | (cp >> 12));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
            break;
        }
    }
    return p;
}

}  // namespace

void JsonWriter::text(std::string_view cp1252) {
    const std::size_t longest = cp1252.size() * 6 + 2;
    if (longest > sizeof buffer_) {
        flush();
        appendJsonString(out_, cp1252);
        return;
    }
    room(longest);
    char* p = at_;
    *p++ = '"';
    const char* s = cp1252.data();
    const char* end = s + cp1252.size();
    while (s < end) {
        // Eight plain characters at a time.
        while (end - s >= 8) {
            std::uint64_t word;
            std::memcpy(&word, s, sizeof word);
            if (!plainWord(word)) break;
            std::memcpy(p, s, sizeof word);
            p += 8;
            s += 8;
        }
        if (s == end) break;
        // The last few characters of a longer text: the word that ends
        // with them.
        if (end - s < 8 && end - cp1252.data() >= 8) {
            std::uint64_t word;
            std::memcpy(&word, end - 8, sizeof word);
            if (plainWord(word)) {
                const auto rest = static_cast<std::size_t>(end - s);
                std::memcpy(p, s, rest);
                p += rest;
                break;
            }
        }
        p = writeEscaped(p, *s++);
    }
    *p++ = '"';
    at_ = p;
}

void JsonWriter::terminatedText(const char* field, std::size_t capacity) {
    if (capacity * 6 + 2 > sizeof buffer_) {
        text(std::string_view(field, strnlen(field, capacity)));
        return;
    }
    room(capacity * 6 + 2);
    char* p = at_;
    *p++ = '"';
    std::size_t i = 0;
    for (;;) {
        // Eight plain characters at a time; a word with the terminator or a
        // character to escape is taken one by one.
        bool ended = false;
        while (i + 8 <= capacity) {
            std::uint64_t word;
            std::memcpy(&word, field + i, sizeof word);
            if (plainWord(word)) {
                std::memcpy(p, &word, sizeof word);
                p += 8;
                i += 8;
                continue;
            }
            // The word with the terminator: its plain characters before it
            // in one go (the first zero byte the test finds is exact).
            const std::uint64_t zero = anyZero(word);
            if (zero != 0) {
                const int k = __builtin_ctzll(zero) / 8;
                const std::uint64_t kept = k == 0 ? 0 : ~0ULL >> (64 - 8 * k);
                if (plainWord((word & kept) | (ones * 'a' & ~kept))) {
                    std::memcpy(p, &word, sizeof word);
                    p += k;
                    ended = true;
                }
            }
            break;
        }
        if (ended || i >= capacity || field[i] == '\0') break;
        const char ch = field[i++];
        if (kinds.kind[static_cast<unsigned char>(ch)] == 0)
            *p++ = ch;
        else
            p = writeEscaped(p, ch);
    }
    *p++ = '"';
    at_ = p;
}
