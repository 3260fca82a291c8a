#include "settings/ini_file.h"

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mbus/core/fixed_text.h"
#include "settings/ini_text.h"

// The settings file where the Win32 profile calls are not available: the
// file is read whole and rewritten whole through ini_text.

namespace {

enum class FileRead { Read, Missing, TooLarge, Failed };

// Reads the file whole, at most settingsFileLimit bytes of it: one byte more
// makes it too large, whatever follows (a device such as /dev/zero never
// ends).
FileRead readWholeFile(const char* fileName, std::string& content) {
    content.clear();
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) return FileRead::Missing;
    char chunk[4096];
    std::size_t n;
    bool tooLarge = false;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (content.size() + n > settingsFileLimit) {
            tooLarge = true;
            break;
        }
        content.append(chunk, n);
    }
    const bool ok = !std::ferror(file);
    std::fclose(file);
    if (tooLarge) {
        content.clear();
        return FileRead::TooLarge;
    }
    return ok ? FileRead::Read : FileRead::Failed;
}

// Writes the new text beside the file and moves it over the old one, so an
// interrupted write never leaves half a settings file.
void replaceFile(const char* fileName, const std::string& content) {
    std::string temporary = std::string(fileName) + ".new";
    struct stat old;
    bool existed = stat(fileName, &old) == 0;
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return;
    if (existed) fchmod(fd, old.st_mode & 07777);
    const char* bytes = content.data();
    std::size_t left = content.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, bytes, left);
        if (n <= 0) {
            ok = false;
            break;
        }
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    if (!ok || std::rename(temporary.c_str(), fileName) != 0) ::unlink(temporary.c_str());
}

}  // namespace

void settingsFilePath(char (&path)[settingsPathCapacity]) {
    char directory[settingsPathCapacity];
    if (getcwd(directory, sizeof directory) == nullptr) copyText(directory, ".");
    formatText(path, "%s/%s", directory, settingsFileName);
}

bool settingsFileTooLarge(const char* fileName) {
    std::string content;
    return readWholeFile(fileName, content) == FileRead::TooLarge;
}

int readProfileInt(const char* fileName, const char* section, const char* key, int defaultValue) {
    std::string content;
    if (readWholeFile(fileName, content) != FileRead::Read) return defaultValue;
    std::string value;
    if (!findProfileValue(content, section, key, value)) return defaultValue;
    return parseProfileValue(value, defaultValue);
}

std::string readProfileText(const char* fileName, const char* section, const char* key) {
    std::string content;
    if (readWholeFile(fileName, content) != FileRead::Read) return "";
    std::string value;
    if (!findProfileValue(content, section, key, value)) return "";
    return value;
}

void writeProfileInt(const char* fileName, const char* section, const char* key, int value) {
    std::string content;
    if (readWholeFile(fileName, content) == FileRead::TooLarge) return;
    replaceFile(fileName, setProfileValue(content, section, key, std::to_string(value)));
}

void writeProfileText(const char* fileName, const char* section, const char* key, const char* value) {
    std::string content;
    if (readWholeFile(fileName, content) == FileRead::TooLarge) return;
    replaceFile(fileName, setProfileValue(content, section, key, value ? value : ""));
}
