#pragma once
// A whole input file read into memory, but never more than a bound: a file
// that does not end within it (a huge file, /dev/zero) is refused, not read.

#include <cstddef>
#include <string>

enum class FileReadResult {
    Read,        // text holds the whole file
    CannotOpen,  // systemError tells why
    CannotRead,  // systemError tells why (a folder, an I/O error)
    TooLarge,    // more than the bound
};

struct BoundedFile {
    FileReadResult result = FileReadResult::CannotOpen;
    int systemError = 0;  // errno of the failed call
    std::string text;
};

BoundedFile readBoundedFile(const std::string& path, std::size_t limit);

// What went wrong, for a message about the file `named` ("the plan file
// 'x.csv'"): "cannot open NAMED: No such file or directory", "cannot read
// NAMED: Is a directory", "NAMED is larger than 1 MB". Empty for a file that
// was read.
std::string boundedFileProblem(const BoundedFile& file, const std::string& named);
