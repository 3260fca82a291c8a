/*
 * Turns the text of a key file into entries of a MeterKeys, and a failure into a message that
 * names the file and line but no key. loadKeyFile refuses a file on its access rights before it
 * opens it, then hands the whole text to parseKeyText, which works line by line and stops at the
 * first bad one. The named local buffers that held key text are overwritten after use, on the
 * failing path too.
 */
#include "settings/key_file.h"

#include <fstream>
#include <iterator>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

std::string trimmed(const std::string& text) {
    // Counting '\r' as blank lets files with CRLF line ends through, as the text is read in binary
    // mode and split at '\n' only.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool parsePrimary(const std::string& text, int& primary) {
    // Three digits at most keep value at 999 or below, so it cannot overflow; "250" passes and
    // "251" does not.
    if (text.empty() || text.size() > 3) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 250) return false;
    primary = value;
    return true;
}

void wipe(std::string& text) {
    for (char& c : text) c = '\0';
    text.clear();
}

}  // namespace

KeyFileResult parseKeyText(const std::string& text, MeterKeys& keys) {
    KeyFileResult result;
    std::size_t start = 0;
    int lineNo = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++lineNo;
        std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') {
            wipe(line);
            if (end == text.size()) break;
            continue;
        }
        const std::size_t separator = line.find(';');
        bool good = separator != std::string::npos;
        Aes128Key key;
        if (good) {
            std::string hex = trimmed(line.substr(separator + 1));
            good = parseKeyHex(hex.data(), static_cast<int>(hex.size()), key);
            wipe(hex);
        }
        if (good) {
            const std::string address = trimmed(line.substr(0, separator));
            int primary = -1;
            SecondaryAddress secondary;
            if (parsePrimary(address, primary))
                keys.addPrimary(primary, key);
            else if (parseSecondaryAddress(address.c_str(), secondary))
                keys.addSecondary(secondary, key);
            else
                good = false;
        }
        clearKey(key);
        wipe(line);
        // Keys from the lines before the bad one have already been handed to keys, and nothing
        // here takes them back.
        if (!good) {
            result.problem = KeyFileProblem::BadLine;
            result.line = lineNo;
            return result;
        }
        if (end == text.size()) break;
    }
    return result;
}

KeyFileResult loadKeyFile(const std::string& path, MeterKeys& keys) {
    KeyFileResult result;
#ifndef _WIN32
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        result.problem = KeyFileProblem::CannotRead;
        return result;
    }
    // 077 masks the rights of group and others: mode 0640 leaves 040 and is refused, 0600 leaves 0
    // and passes.
    if ((info.st_mode & 077) != 0) {
        result.problem = KeyFileProblem::OpenToOthers;
        return result;
    }
#endif
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.problem = KeyFileProblem::CannotRead;
        return result;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    result = parseKeyText(text, keys);
    wipe(text);
    return result;
}

std::string keyFileProblemText(const std::string& path, const KeyFileResult& result) {
    switch (result.problem) {
        case KeyFileProblem::None:
            return "";
        case KeyFileProblem::CannotRead:
            return "key file " + path + " cannot be read";
        case KeyFileProblem::OpenToOthers:
            return "key file " + path + " may be read by others; allow its owner only (chmod 600)";
        case KeyFileProblem::BadLine:
            return "key file " + path + ": line " + std::to_string(result.line) +
                   " is no \"address;key\" with a key of 32 hex digits";
    }
    return "";
}
