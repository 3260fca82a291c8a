/*
 * Turns CP1252 or UTF-8 text into UTF-8 output for JSON, terminal lines and CSV. The CP1252
 * appenders for JSON and terminal copy each run of printable ASCII in one append, then take the
 * byte that ended it through codePoint and either escape it or encode it with appendUtf8. The CSV
 * appender first tries to take the whole cell after a check of eight bytes at a time. All
 * appenders only add to the caller's string, so a line can be built up in one buffer.
 */
#include "export/utf8_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Unicode code points of the CP1252 bytes 0x80-0x9F.
constexpr std::uint16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Outside 0x80-0x9F a CP1252 byte equals its Unicode code point; inside, the table decides, so
// 0x80 gives 0x20AC.
std::uint32_t codePoint(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) return cp1252High[c - 0x80];
    return c;
}

// Three bytes are the longest form needed, as codePoint never exceeds 16 bits: 0x20AC becomes E2
// 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string hexEscape(const char* format, unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

std::string cp1252ToUtf8(const std::string& text) {
    std::string out;
    for (char c : text) appendUtf8(out, codePoint(static_cast<unsigned char>(c)));
    return out;
}

void appendJsonString(std::string& out, std::string_view cp1252) {
    out += '"';
    std::size_t i = 0;
    while (i < cp1252.size()) {
        // Runs of printable ASCII go over as they are.
        std::size_t run = i;
        while (run < cp1252.size()) {
            const unsigned char c = static_cast<unsigned char>(cp1252[run]);
            if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
            ++run;
        }
        out.append(cp1252.data() + i, run - i);
        // The run reached the end, so there is no byte at run left to handle.
        if (run == cp1252.size()) break;
        const char c = cp1252[run];
        i = run + 1;
        std::uint32_t cp = codePoint(static_cast<unsigned char>(c));
        if (cp == '"') {
            out += "\\\"";
        } else if (cp == '\\') {
            // The test is on the mapped code point: byte 0x81 stays 0x81 and is escaped, while
            // 0x80 has become 0x20AC and goes on to appendUtf8.
            out += "\\\\";
        } else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
            out += hexEscape("\\u%04x", cp);
        } else {
            appendUtf8(out, cp);
        }
    }
    out += '"';
}

void appendJsonUtf8String(std::string& out, std::string_view utf8) {
    out += '"';
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // At the last byte next is 0, which fails the range test below, so a final C2 is copied
        // and nothing past the end is read.
        const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0u;
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            out += hexEscape("\\u%04x", c);
        } else if (c == 0xC2 && next >= 0x80 && next < 0xA0) {
            out += hexEscape("\\u%04x", next);
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

std::string jsonString(const std::string& cp1252) {
    std::string out;
    appendJsonString(out, cp1252);
    return out;
}

void appendTerminalText(std::string& out, std::string_view cp1252) {
    std::size_t i = 0;
    while (i < cp1252.size()) {
        std::size_t run = i;
        while (run < cp1252.size()) {
            const unsigned char c = static_cast<unsigned char>(cp1252[run]);
            if (c < 0x20 || c >= 0x7F) break;
            ++run;
        }
        out.append(cp1252.data() + i, run - i);
        if (run == cp1252.size()) break;
        const char c = cp1252[run];
        i = run + 1;
        std::uint32_t cp = codePoint(static_cast<unsigned char>(c));
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
            // Only bytes that codePoint leaves unchanged get here, so the escape shows the input
            // byte: a tab gives \x09.
            out += hexEscape("\\x%02x", static_cast<unsigned char>(c));
        } else {
            appendUtf8(out, cp);
        }
    }
}

std::string terminalText(const std::string& cp1252) {
    std::string out;
    appendTerminalText(out, cp1252);
    return out;
}

namespace {

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

// Nonzero exactly when some byte of v is zero: subtracting 1 there borrows into the top bit, and
// ~v drops bytes whose top bit was already set.
constexpr std::uint64_t anyZero(std::uint64_t v) { return (v - ones) & ~v & highs; }

// Whether all eight bytes go into a CSV cell as they are: printable ASCII
// without comma and quote. (A word it refuses may still be; the cell is then
// made character by character.)
bool csvPlainWord(std::uint64_t v) {
    // The three terms set the top bit for bytes below 0x20, from 0x80 up, and for 0x7F. Borrows
    // and carries start only at a byte that is itself outside, so the lowest such byte is always
    // caught.
    const std::uint64_t outside = ((v - ones * 0x20) | v | (v + ones)) & highs;
    // XOR turns a byte equal to the comma or quote into zero, which anyZero finds.
    return (outside | anyZero(v ^ (ones * ',')) | anyZero(v ^ (ones * '"'))) == 0;
}

bool csvPlainText(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        // memcpy allows any alignment, and byte order does not matter because every byte gets the
        // same test.
        std::memcpy(&word, text.data() + i, sizeof word);
        if (!csvPlainWord(word)) return false;
    }
    // The tail shorter than a word: of 11 characters, the last three.
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7F || c == ',' || c == '"') return false;
    }
    return true;
}

}  // namespace

void appendCsvCell(std::string& line, std::string_view cp1252) {
    // The usual cell: plain ASCII, taken whole.
    if (csvPlainText(cp1252)) {
        line.append(cp1252.data(), cp1252.size());
        return;
    }
    // Decided before anything is written, because the opening quote precedes the text.
    bool quote = false;
    for (char c : cp1252) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (quote) line += '"';
    std::size_t i = 0;
    while (i < cp1252.size()) {
        std::size_t run = i;
        while (run < cp1252.size()) {
            const unsigned char c = static_cast<unsigned char>(cp1252[run]);
            // Control characters stay in the run and are copied unescaped, line breaks inside the
            // quotes.
            if (c >= 0x80 || c == '"') break;
            ++run;
        }
        line.append(cp1252.data() + i, run - i);
        if (run == cp1252.size()) break;
        const char c = cp1252[run];
        i = run + 1;
        if (c == '"') {
            line += "\"\"";
        } else {
            appendUtf8(line, codePoint(static_cast<unsigned char>(c)));
        }
    }
    if (quote) line += '"';
}

// Strips every trailing blank, however many; blanks between words stay, and a text of blanks alone
// becomes empty.
std::string statusWordsText(std::string_view status) {
    while (!status.empty() && status.back() == ' ') status.remove_suffix(1);
    return std::string(status);
}
