#pragma once
// One subcommand of quorvel-cli: its arguments after the subcommand name,
// and where it reads input and writes output. Output is UTF-8.

#include <functional>
#include <string>
#include <vector>

struct CommandIo {
    // Standard input, read on demand: all of it, or the first hexInputLimit
    // bytes and one more when there is more.
    std::function<std::string()> readInput;
    std::string out;  // what goes to standard output
    std::string err;  // what goes to standard error
    // Hands out and err to the terminal now and empties them (the program
    // sets it so long commands show their lines as they come; tests leave it
    // empty and read the texts at the end).
    std::function<void()> flush;
    bool errIsTerminal = false;  // standard error is a terminal (live progress line)
};

using SubcommandFunction = int (*)(const std::vector<std::string>& args, CommandIo& io);
