#pragma once
// What the bus commands of quorvel-cli print: a writer that several threads
// may share (a search logs on its worker while the main thread prints), and
// the three output forms of a result: an aligned table for the terminal,
// JSON and CSV. The system's texts are CP1252; everything printed is UTF-8.

#include <mutex>
#include <string>
#include <vector>

#include "cli/subcommand.h"

enum class OutputForm { table, json, csv };

// Thread-safe access to a command's CommandIo. Texts given here are UTF-8.
class CliOutput {
public:
    explicit CliOutput(CommandIo& io) : io_(io) {}
    CliOutput(const CliOutput&) = delete;
    CliOutput& operator=(const CliOutput&) = delete;

    void out(const std::string& utf8);
    void err(const std::string& utf8);
    // Shows what was written so far when the program runs on a terminal or a
    // pipe; in tests the texts simply stay in the CommandIo.
    void flush();
    bool errIsTerminal() const { return io_.errIsTerminal; }

private:
    CommandIo& io_;
    std::mutex mutex_;
};

// Is standard error a terminal (for the live progress line)?
bool standardErrorIsTerminal();

// The program's arguments in UTF-8. Windows hands main its arguments in the
// ANSI code page; there they are taken from the wide command line instead.
std::vector<std::string> programArguments(int argc, char** argv);

// While it lives, a Windows console shows UTF-8 (output code page 65001);
// the console's own code page comes back at the end. Nothing elsewhere.
class Utf8Console {
public:
    Utf8Console();
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    [[maybe_unused]] unsigned previousCodePage_ = 0;  // used on Windows only
};

// A table of UTF-8 cells: the header row, then the rows, each column as wide
// as its widest cell, two blanks between columns, no blanks at line ends.
std::string formatTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows);

// csvLine: one CSV line of CP1252 cells as UTF-8, shared with the window.
#include "export/csv_line.h"

// A typed argument in UTF-8 as the CP1252 text the system compares (the
// sensor-type labels). Characters that CP1252 cannot hold become '?'.
std::string utf8ToCp1252(const std::string& utf8);
