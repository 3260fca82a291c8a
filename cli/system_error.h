#pragma once
// The system's own text of an error number, for the messages of quorvel-cli.

#include <string>

// An errno value: "No such file or directory".
std::string errnoText(int error);

// The system's text of a port that could not be opened is portErrorText of
// serial/serial_port.h.
