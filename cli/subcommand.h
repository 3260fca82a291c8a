#pragma once
// One subcommand of quorvel-cli: its arguments after the subcommand name,
// and where it reads input and writes output. Output is UTF-8.

#include <functional>
#include <string>
#include <vector>

struct CommandIo {
    std::function<std::string()> readInput;  // all of standard input, read on demand
    std::string out;                         // what goes to standard output
    std::string err;                         // what goes to standard error
};

using SubcommandFunction = int (*)(const std::vector<std::string>& args, CommandIo& io);
