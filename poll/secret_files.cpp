/*
 * Judges whether a password file and a certificate file can be used. Both checks begin with
 * regularFileFault, which also fills in the stat result that the permission test needs, and return
 * at the first fault, so later steps can rely on a readable regular file. The password check reads
 * through readPasswordFile, the function callers get the password from, so both agree on what
 * counts as empty.
 */
#include "poll/secret_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

#ifndef _WIN32
std::string octalMode(unsigned mode) {
    // The mask drops the file type bits, so 0100644 prints as 0644; four digits and the terminator
    // fit.
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}
#endif

// A file that can be opened and is no folder; the fault otherwise.
std::string regularFileFault(const std::string& path, struct stat& status) {
    if (::stat(path.c_str(), &status) != 0) return "cannot be read";
    if (S_ISDIR(status.st_mode)) return "is a folder, not a file";
    if (!S_ISREG(status.st_mode)) return "is not a regular file";
    // stat needs no read permission on the file itself, so opening it shows whether this process
    // may read it.
    std::ifstream probe(path, std::ios::binary);
    if (!probe) return "cannot be read";
    return "";
}

}  // namespace

std::string readPasswordFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string password;
    // A file whose first line is blank gives "" just like an unreadable one; a '\r' from a Windows
    // line end is still in the string here.
    if (!file || !std::getline(file, password)) return "";
    while (!password.empty() && (password.back() == '\r' || password.back() == '\n')) password.pop_back();
    return password;
}

FileVerdict checkPasswordFile(const std::string& path) {
    FileVerdict verdict;
    struct stat status {};
    verdict.fault = regularFileFault(path, status);
    if (!verdict.fault.empty()) return verdict;
    if (readPasswordFile(path).empty()) {
        verdict.fault = "is empty: its first line must hold the password";
        return verdict;
    }
#ifndef _WIN32
    // As ssh does with private keys: a secret that others may change is
    // refused, one that every user may read is named.
    const unsigned mode = static_cast<unsigned>(status.st_mode);
    // Mode 0640 passes both tests, 0644 gets the warning below and 0664 is refused.
    if (mode & (S_IWGRP | S_IWOTH)) {
        verdict.fault = "may be changed by other users (mode " + octalMode(mode) + "); make it chmod 600 or 640";
        return verdict;
    }
    if (mode & S_IROTH)
        verdict.warning =
            "can be read by every user of this machine (mode " + octalMode(mode) + "); make it chmod 600 or 640";
#endif
    return verdict;
}

FileVerdict checkCertificateFile(const std::string& path) {
    FileVerdict verdict;
    struct stat status {};
    verdict.fault = regularFileFault(path, status);
    if (!verdict.fault.empty()) return verdict;
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The marker may stand anywhere, so a bundle or a file with text before the first certificate
    // passes.
    if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        verdict.fault = "holds no certificate (PEM, -----BEGIN CERTIFICATE-----)";
    return verdict;
}
