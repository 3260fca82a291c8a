#pragma once
// The system's own text of an error number, for the messages of quorvel-cli.

#include <string>

// An errno value: "No such file or directory".
std::string errnoText(int error);

// The error of a port that could not be opened (PortOpenResult): on Windows
// a GetLastError value in the system's words ("Access is denied."), on
// POSIX an errno value. Without a number: "unknown error".
std::string portErrorText(int error);
