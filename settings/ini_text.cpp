#include "settings/ini_text.h"

#include <cstdint>
#include <vector>

namespace {

// The blanks the profile calls trim around names and values (Ctrl-Z, the old
// end-of-file mark, counts as one).
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0x1a; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// One line of the file: [begin, end) is its text without the line end,
// next is where the following line starts.
struct Line {
    std::size_t begin;
    std::size_t end;
    std::size_t next;
};

std::vector<Line> splitLines(std::string_view content) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < content.size()) {
        std::size_t newline = content.find('\n', begin);
        std::size_t next = newline == std::string_view::npos ? content.size() : newline + 1;
        std::size_t end = newline == std::string_view::npos ? content.size() : newline;
        if (end > begin && content[end - 1] == '\r') --end;
        lines.push_back({begin, end, next});
        begin = next;
    }
    return lines;
}

// A section header "[name]": the name is what lies between the "[" and the
// last "]", as it stands. A "[" line without "]" is no header.
bool sectionName(std::string_view line, std::string_view& name) {
    line = trimmed(line);
    if (line.empty() || line.front() != '[') return false;
    std::size_t close = line.rfind(']');
    if (close == std::string_view::npos || close == 0) return false;
    name = line.substr(1, close - 1);
    return true;
}

// A key line "name=value" (a line without "=" is a key without value).
// valueBegin is the offset of the value within the line, after the blanks
// that follow the "=".
struct KeyLine {
    std::string_view name;
    std::string_view value;
    std::size_t valueBegin;
    bool hasValue;
};

KeyLine keyLine(std::string_view line) {
    KeyLine key{};
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        key.name = trimmed(line);
        key.valueBegin = line.size();
        return key;
    }
    key.name = trimmed(line.substr(0, equals));
    std::size_t valueBegin = equals + 1;
    while (valueBegin < line.size() && isBlank(line[valueBegin])) ++valueBegin;
    key.valueBegin = valueBegin;
    key.value = trimmed(line.substr(valueBegin));
    key.hasValue = true;
    return key;
}

// Where the section and the key were found. Only the first section of the
// name is searched, and in it only the first key of the name.
struct Location {
    bool sectionFound = false;
    std::size_t sectionHeader = 0;  // index of the header line
    std::size_t sectionEnd = 0;     // index of the first line after the section
    bool keyFound = false;
    std::size_t keyLineIndex = 0;
};

Location locate(std::string_view content, const std::vector<Line>& lines, std::string_view section,
                std::string_view key) {
    Location where;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view text = content.substr(lines[i].begin, lines[i].end - lines[i].begin);
        std::string_view name;
        bool header = sectionName(text, name);
        if (where.sectionFound) {
            if (header) {
                where.sectionEnd = i;
                return where;
            }
            if (!where.keyFound && !trimmed(text).empty() && sameName(keyLine(text).name, key)) {
                where.keyFound = true;
                where.keyLineIndex = i;
            }
        } else if (header && sameName(name, section)) {
            where.sectionFound = true;
            where.sectionHeader = i;
        }
    }
    where.sectionEnd = lines.size();
    return where;
}

std::string_view newlineOf(std::string_view content) {
    return content.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

}  // namespace

bool findProfileValue(std::string_view content, std::string_view section, std::string_view key, std::string& value) {
    std::vector<Line> lines = splitLines(content);
    Location where = locate(content, lines, section, key);
    if (!where.keyFound) return false;
    const Line& line = lines[where.keyLineIndex];
    std::string_view text = keyLine(content.substr(line.begin, line.end - line.begin)).value;
    // One pair of enclosing quotes is removed, as the profile calls do.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    value.assign(text);
    return true;
}

namespace {

// The number GetPrivateProfileIntA reads from a value: its sign, its digits
// as the profile call adds them (wrapping at 32 bits), and whether the exact
// number still fits a 32-bit int.
struct ProfileNumber {
    bool negative = false;
    std::uint32_t wrapped = 0;
    bool fits = true;
};

ProfileNumber scanProfileNumber(const std::string& value) {
    ProfileNumber number;
    // The profile call reads the value into a buffer of 30 characters.
    std::string_view text(value);
    if (text.size() > 29) text = text.substr(0, 29);
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        number.negative = text[i] == '-';
        ++i;
    }
    // The conversion runs with base 0: "0x" starts a hexadecimal number,
    // "0o" an octal and "0b" a binary one; a leading 0 alone is decimal.
    std::uint32_t base = 10;
    if (i + 1 < text.size() && text[i] == '0') {
        if (text[i + 1] == 'x') base = 16;
        if (text[i + 1] == 'o') base = 8;
        if (text[i + 1] == 'b') base = 2;
        if (base != 10) i += 2;
    }
    // Past the largest magnitude the number no longer fits; the exact value
    // stops being followed there, so it cannot wrap itself.
    const std::uint64_t largest = number.negative ? 2147483648u : 2147483647u;
    std::uint64_t exact = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        std::uint32_t digit = 99;
        if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
        if (c >= 'a' && c <= 'z') digit = static_cast<std::uint32_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'Z') digit = static_cast<std::uint32_t>(c - 'A' + 10);
        if (digit >= base) break;
        number.wrapped = number.wrapped * base + digit;
        if (number.fits) {
            exact = exact * base + digit;
            if (exact > largest) number.fits = false;
        }
    }
    return number;
}

}  // namespace

int parseProfileValue(const std::string& value, int defaultValue) {
    if (value.empty()) return defaultValue;
    const ProfileNumber number = scanProfileNumber(value);
    const std::uint32_t total = number.negative ? 0u - number.wrapped : number.wrapped;
    return static_cast<int>(total);
}

bool profileValueFits(const std::string& value) { return scanProfileNumber(value).fits; }

std::string setProfileValue(std::string_view content, std::string_view section, std::string_view key,
                            std::string_view value) {
    std::vector<Line> lines = splitLines(content);
    Location where = locate(content, lines, section, key);
    std::string_view newline = newlineOf(content);
    std::string result;

    if (where.keyFound) {
        // Keep the line up to the value, replace the value, keep the line end.
        const Line& line = lines[where.keyLineIndex];
        KeyLine old = keyLine(content.substr(line.begin, line.end - line.begin));
        result.append(content.substr(0, line.begin));
        if (old.hasValue) {
            result.append(content.substr(line.begin, old.valueBegin));
        } else {
            result.append(content.substr(line.begin, line.end - line.begin));
            result.append("=");
        }
        result.append(value);
        result.append(content.substr(line.end));
        return result;
    }

    std::string entry;
    entry.append(key).append("=").append(value).append(newline);

    if (where.sectionFound) {
        // After the last line of the section that is not blank (the header
        // when the section is empty), before the blank lines that separate
        // it from the next section.
        std::size_t last = where.sectionHeader;
        for (std::size_t i = where.sectionHeader + 1; i < where.sectionEnd; ++i)
            if (!trimmed(content.substr(lines[i].begin, lines[i].end - lines[i].begin)).empty()) last = i;
        std::size_t at = lines[last].next;
        result.append(content.substr(0, at));
        // A last line without "\n" (none at all, or a bare "\r") gets a
        // line end, or the new key would run on in that line.
        if (lines[last].next == 0 || content[lines[last].next - 1] != '\n') result.append(newline);
        result.append(entry);
        result.append(content.substr(at));
        return result;
    }

    result.append(content);
    if (!result.empty() && result.back() != '\n') result.append(newline);
    result.append("[").append(section).append("]").append(newline);
    result.append(entry);
    return result;
}
