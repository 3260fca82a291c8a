// quorvel-cli: the M-Bus service tool's engine from the command line.
// Each subcommand is one row of the table below.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/assign_command.h"
#include "cli/command_words.h"
#include "cli/hex_input.h"
#include "cli/decode_command.h"
#include "cli/diagnose_command.h"
#include "cli/hello_command.h"
#include "cli/output.h"
#include "cli/poll_command.h"
#include "cli/read_command.h"
#include "cli/scan_command.h"
#include "cli/set_command.h"
#include "cli/subcommand.h"

namespace {

// One command: main compares name with the first argument and calls run with the arguments after
// it; summary is its line in the usage text.
struct Subcommand {
    const char* name;
    SubcommandFunction run;
    const char* summary;
};

// Both the dispatch in main and the usage text walk this table, so a new row is enough to make a
// command callable and listed. Its order is the order of the usage text.
constexpr Subcommand subcommands[] = {
    {"decode", runDecodeCommand, "decode [--json|--csv] [HEX ...|--file PATH]  check and decode RSP_UD long frames"},
    {"hello", runHelloCommand, "hello [PORT]                                connection test"},
    {"scan", runScanCommand,
     "scan [PORT] [--json|--csv]                  secondary-address search; --primary [FROM-TO]: by primary "
     "address"},
    {"poll", runPollCommand, "poll CONFIG [--check]                       read meters continuously (TOML config)"},
    {"read", runReadCommand, "read DEVICE [PORT] [--max-telegrams N]      read all data telegrams"},
    {"diagnose", runDiagnoseCommand,
     "diagnose [PORT] [--rounds N] [--json]       line check: echo, noise, late and weak devices"},
    {"set-address", runSetAddressCommand, "set-address DEVICE N [PORT]                 new primary address 1..250"},
    {"set-baud", runSetBaudCommand, "set-baud DEVICE RATE [PORT]                 new baud rate of the device"},
    {"set-offset", runSetOffsetCommand,
     "set-offset DEVICE TEXT [PORT]               new temperature offset (T/M-Converter)"},
    {"set-sensor", runSetSensorCommand, "set-sensor DEVICE CODE|LABEL [PORT]         new sensor type (T/M-Converter)"},
    {"assign", runAssignCommand, "assign [--from N] [--plan FILE.csv] [PORT]  primary addresses for the whole bus"},
};

std::string usageText() {
    std::string text = "usage: quorvel-cli <command> [arguments]\ncommands:\n";
    for (const Subcommand& command : subcommands) text += std::string("  ") + command.summary + "\n";
    text +=
        "DEVICE: a secondary address such as 26120001-QLM-63-0, or --primary N (0..250)\n"
        "PORT: --device PATH | --port N | --sim [BUSFILE] | --tcp HOST:PORT, and --baud RATE,\n"
        "--timing fast|classic, --latency MS, --protocol, --raw; scan and read also --json|--csv\n";
    text += "quorvel-cli <command> --help shows the details of one command; --version the version.\n";
    return text;
}

// Stops one byte past the hex limit, so the command can tell too much input
// from enough.
std::string readStandardInput() {
    // The text gets its full size first because read() writes into existing characters.
    std::string text(hexInputLimit + 1, '\0');
    std::cin.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Input shorter than the buffer sets the stream's fail state, yet gcount still tells how many
    // bytes came; the resize drops the unused zeros. Empty input gives an empty string.
    text.resize(static_cast<std::size_t>(std::cin.gcount()));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // Only the first argument is looked at here, so "decode --help" goes to the command itself.
    // Help that was asked for goes to standard output with code 0; a call without arguments gets
    // the same text on standard error with code 2.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(usageText().c_str(), argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::fputs(versionText().c_str(), stdout);
        return 0;
    }
    for (const Subcommand& command : subcommands) {
        // The match is exact and case-sensitive; a shortened name falls through to the
        // unknown-command message.
        if (std::strcmp(argv[1], command.name) != 0) continue;
        CommandIo io;
        io.readInput = readStandardInput;
        // Lets a long-running command show its texts before it returns. Both strings are emptied
        // after writing, otherwise the next flush and the final write below would print them
        // again. The lambda holds io by reference, so it must not be used after this block.
        io.flush = [&io] {
            std::fwrite(io.out.data(), 1, io.out.size(), stdout);
            std::fflush(stdout);
            std::fwrite(io.err.data(), 1, io.err.size(), stderr);
            std::fflush(stderr);
            io.out.clear();
            io.err.clear();
        };
        io.errIsTerminal = standardErrorIsTerminal();
        Utf8Console console;
        std::vector<std::string> all = programArguments(argc, argv);
        // Skips the program name and the command name. There are at least two elements, since argc
        // was checked above and programArguments returns argc of them.
        std::vector<std::string> args(all.begin() + 2, all.end());
        int status = command.run(args, io);
        // Writes what no flush has shown yet; for a command that never flushes, this is its whole
        // output.
        std::fwrite(io.out.data(), 1, io.out.size(), stdout);
        std::fwrite(io.err.data(), 1, io.err.size(), stderr);
        return status;
    }
    std::fprintf(stderr, "quorvel-cli: unknown command '%s'\n%s", argv[1], usageText().c_str());
    return 2;
}
