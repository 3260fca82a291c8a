/*
 * Reads a file into memory up to a bound and words what went wrong. The result starts as
 * CannotOpen and changes once the file is open; boundedFileProblem turns it, with the errno kept
 * beside it, into a message.
 */
#include "cli/bounded_file.h"

#include <cerrno>
#include <cstdio>

#include "cli/system_error.h"

BoundedFile readBoundedFile(const std::string& path, std::size_t limit) {
    BoundedFile file;
    errno = 0;
    std::FILE* input = std::fopen(path.c_str(), "rb");
    if (!input) {
        file.systemError = errno;
        return file;
    }
    // One byte past the bound tells a file that is too large from one that
    // fills it exactly.
    file.text.resize(limit + 1);
    std::size_t total = 0;
    // fread may deliver less than asked, so reading goes on until a call gives nothing; ferror
    // then tells an I/O error from the end.
    while (total < file.text.size()) {
        const std::size_t got = std::fread(file.text.data() + total, 1, file.text.size() - total, input);
        if (got == 0) break;
        total += got;
    }
    if (std::ferror(input)) {
        file.systemError = errno;
        file.result = FileReadResult::CannotRead;
    } else {
        file.result = total > limit ? FileReadResult::TooLarge : FileReadResult::Read;
    }
    std::fclose(input);
    // With limit 4, a file of 4 bytes is kept; a longer one stops at total 5 and leaves text
    // empty.
    file.text.resize(file.result == FileReadResult::Read ? total : 0);
    return file;
}

std::string boundedFileProblem(const BoundedFile& file, const std::string& named) {
    switch (file.result) {
        case FileReadResult::Read:
            break;
        case FileReadResult::CannotOpen:
            return "cannot open " + named + ": " + errnoText(file.systemError);
        case FileReadResult::CannotRead:
            return "cannot read " + named + ": " + errnoText(file.systemError);
        case FileReadResult::TooLarge:
            return named + " is larger than 1 MB";
    }
    return "";
}
