#pragma once
// Checks of the files the MQTT connection's secrets and trust come from,
// made when the configuration is read: a password file must be a file that
// holds a password and that nobody but its owner (and group) may change;
// a certificate file must hold PEM certificates. A TLS setting that cannot
// be met refuses the configuration, so a connection is never made in plain
// text instead.

#include <string>

struct FileVerdict {
    std::string fault;    // why the file is refused ("" when it is usable)
    std::string warning;  // a weakness that does not stop the poller ("" when none)
};

FileVerdict checkPasswordFile(const std::string& path);

// A CA file for the broker's certificate: readable, a file, PEM certificates.
FileVerdict checkCertificateFile(const std::string& path);

// The first line of a password file without its line end; "" when it
// cannot be read.
std::string readPasswordFile(const std::string& path);
