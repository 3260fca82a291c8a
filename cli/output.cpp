/*
 * Collects command output for several threads and handles the text encodings around it. CliOutput
 * appends to the two strings of a CommandIo under one mutex, and its flush hands them to the
 * callback set there. The remaining functions stand alone: they fetch arguments as UTF-8, switch
 * the Windows console, lay out tables by characters instead of bytes, and convert UTF-8 to CP1252.
 */
#include "cli/output.h"

#include <cstdint>
#include <cstdio>

#include "export/utf8_text.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace {

// Characters on the screen of a UTF-8 text (continuation bytes take none).
std::size_t displayWidth(const std::string& utf8) {
    std::size_t width = 0;
    // A two-byte letter such as C3 A9 counts once: C3 is counted, A9 has the top bits 10 and is
    // not.
    for (char c : utf8) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return width;
}

// The CP1252 bytes 0x80-0x9F and the code points they stand for.
struct HighByte {
    std::uint32_t codePoint;
    char byte;
};

constexpr HighByte cp1252HighBytes[] = {
    {0x20AC, '\x80'}, {0x201A, '\x82'}, {0x0192, '\x83'}, {0x201E, '\x84'}, {0x2026, '\x85'}, {0x2020, '\x86'},
    {0x2021, '\x87'}, {0x02C6, '\x88'}, {0x2030, '\x89'}, {0x0160, '\x8A'}, {0x2039, '\x8B'}, {0x0152, '\x8C'},
    {0x017D, '\x8E'}, {0x2018, '\x91'}, {0x2019, '\x92'}, {0x201C, '\x93'}, {0x201D, '\x94'}, {0x2022, '\x95'},
    {0x2013, '\x96'}, {0x2014, '\x97'}, {0x02DC, '\x98'}, {0x2122, '\x99'}, {0x0161, '\x9A'}, {0x203A, '\x9B'},
    {0x0153, '\x9C'}, {0x017E, '\x9E'}, {0x0178, '\x9F'},
};

char cp1252Byte(std::uint32_t codePoint) {
    // These ranges have the same numbers in CP1252 and Unicode. Code points 0x80 to 0x9F are left
    // out, as CP1252 uses those bytes for other characters, so they end as '?'.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<char>(codePoint);
    for (const HighByte& row : cp1252HighBytes)
        if (row.codePoint == codePoint) return row.byte;
    return '?';
}

}  // namespace

void CliOutput::out(const std::string& utf8) {
    std::lock_guard<std::mutex> lock(mutex_);
    io_.out += utf8;
}

void CliOutput::err(const std::string& utf8) {
    std::lock_guard<std::mutex> lock(mutex_);
    io_.err += utf8;
}

void CliOutput::flush() {
    // The lock is held during the callback, which may read and empty the strings, so no text is
    // appended in between. The callback must not call this object again, as the mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    if (io_.flush) io_.flush();
}

bool standardErrorIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

std::vector<std::string> programArguments(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
#ifdef _WIN32
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return arguments;
    // The wide arguments replace the others only when both lists have the same length, so each
    // index means the same argument; otherwise the ones from main stay.
    if (count == argc) {
        for (int i = 0; i < count; ++i) {
            const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            if (size <= 0) continue;
            std::string text(static_cast<std::size_t>(size), '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
            // The length -1 makes the size include the closing zero, which is no part of the
            // argument.
            text.resize(static_cast<std::size_t>(size - 1));
            arguments[static_cast<std::size_t>(i)] = text;
        }
    }
    LocalFree(wide);
#endif
    return arguments;
}

Utf8Console::Utf8Console() {
#ifdef _WIN32
    previousCodePage_ = GetConsoleOutputCP();
    // Zero means that no code page could be read, and it also tells the destructor that there is
    // nothing to restore.
    if (previousCodePage_ != 0) SetConsoleOutputCP(CP_UTF8);
#endif
}

Utf8Console::~Utf8Console() {
#ifdef _WIN32
    if (previousCodePage_ != 0) SetConsoleOutputCP(previousCodePage_);
#endif
}

std::string formatTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths(header.size(), 0);
    auto measure = [&widths](const std::vector<std::string>& row) {
        // The header fixes the number of columns: cells beyond it are neither measured nor
        // printed, and a shorter row is allowed.
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
            if (displayWidth(row[i]) > widths[i]) widths[i] = displayWidth(row[i]);
    };
    measure(header);
    for (const auto& row : rows) measure(row);

    auto line = [&widths](const std::vector<std::string>& row) {
        std::string text;
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            text += row[i];
            // In a column 4 wide, "ID" gets 4 - 2 + 2 = 4 blanks. The difference cannot go below
            // zero, since every printed row was measured first.
            if (i + 1 < row.size()) text += std::string(widths[i] - displayWidth(row[i]) + 2, ' ');
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text + "\n";
    };
    std::string text = line(header);
    for (const auto& row : rows) text += line(row);
    return text;
}

std::string utf8ToCp1252(const std::string& utf8) {
    std::string text;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        int extra = lead < 0x80             ? 0
                    : (lead & 0xE0) == 0xC0 ? 1
                    : (lead & 0xF0) == 0xE0 ? 2
                    : (lead & 0xF8) == 0xF0 ? 3
                                            : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= utf8.size()) {
            // A stray continuation byte or a sequence cut off at the end.
            text += '?';
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three
        // following bytes. E2 82 AC starts as 2, becomes 0x82, then 0x20AC, which the table turns
        // into byte 0x80.
        std::uint32_t codePoint = extra == 0 ? lead : lead & (0x3F >> extra);
        bool wellFormed = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                wellFormed = false;
                break;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (!wellFormed) {
            text += '?';
            // Only the lead byte is skipped, so the byte that broke the sequence is read again on
            // its own: C3 41 gives "?A".
            ++i;
            continue;
        }
        text += cp1252Byte(codePoint);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return text;
}
