/*
 * Builds the help and usage texts of the bus commands from their CommandSyntax and settles how a
 * command line starts. A command passes its words to prepareCommand, which parses them and then
 * either ends the command with an exit code, after a usage error, the help or the version, or lets
 * it go on. Text is only appended to the CommandIo buffers here; nothing is flushed.
 */
#include "cli/bus_options.h"

#include "cli/command_words.h"
#include "export/utf8_text.h"
#include "mbus/core/baud_rates.h"

// The --help texts of the bus commands and their usage errors.

namespace {

// The port options' help, in two parts around the rates of the baud-rate table.
constexpr const char* portOptionsHelpHead =
    "port options:\n"
    "  --device PATH    the serial device: a tty path, or COM1..COM32 on Windows\n"
    "  --port N         port number 1..32 (COMn on Windows, /dev/ttyS<N-1> elsewhere)\n"
    "  --sim [BUSFILE]  the simulated bus in this process, in virtual time (the demo bus\n"
    "                   without a file; --sim=BUSFILE names the file in any position);\n"
    "                   --sim WORD reads WORD as the bus file only when a file of that\n"
    "                   name exists; otherwise WORD is an argument of the command and\n"
    "                   the demo bus is used\n"
    "  --tcp HOST:PORT  a transparent M-Bus/Ethernet gateway (host name or IPv4 address)\n"
    "  --baud RATE      ";
// Starts with the line end of the --baud line, which the head leaves open for the rates.
constexpr const char* portOptionsHelpTail =
    "\n"
    "                   (default: baudrate of Quorvel.ini in the current directory, else 9600);\n"
    "                   with --tcp the rate of the gateway's bus, which the timing needs\n"
    "  without --device, --port, --sim or --tcp the port is the one of Quorvel.ini (default 1)\n"
    "  --timing fast|classic  fast (default): wait for an answer as long as the M-Bus allows\n"
    "                   (send time + 330 bit times + 50 ms, plus the latency); classic: the\n"
    "                   window's fixed settle delay and read pauses\n"
    "  --latency MS     the allowance of fast timing for adapters and gateways, 0..10000 ms\n"
    "                   (default 20 on a serial port and --sim, 150 over --tcp)\n"
    "  --protocol       the debug protocol lines on standard error\n"
    "  --raw            the TX/RX lines of every exchange on standard error\n"
    "  --version        the program's version\n";

}  // namespace

// The arguments must not be null; an empty string means the command takes none.
std::string commandHelp(const CommandSyntax& syntax) {
    // Both usage lines end with this tail, so the options they list cannot differ.
    std::string tail = " [port options]";
    if (syntax.maxTelegrams) tail += " [--max-telegrams N]";
    if (syntax.outputForms) tail += " [--json | --csv]";
    if (syntax.pollConfig) tail += " [--poll-config FILE]";
    std::string text = std::string("usage: quorvel-cli ") + syntax.name;
    if (syntax.primary == PrimaryUse::Range) text += " [--primary [FROM-TO]]";
    if (*syntax.arguments) text += std::string(" ") + syntax.arguments;
    text += tail + "\n";
    if (syntax.primary == PrimaryUse::Device) {
        // The same command with the device's primary address for its SECONDARY.
        const std::string arguments = syntax.arguments;
        // The first word of the arguments is the one --primary replaces. "SECONDARY VALUE" has its
        // blank at 9, and substr(9) gives " VALUE" with the blank still in front; a single word
        // leaves nothing to append.
        const std::size_t space = arguments.find(' ');
        text += std::string("   or: quorvel-cli ") + syntax.name + " --primary ADDRESS";
        if (space != std::string::npos) text += arguments.substr(space);
        text += tail + "\n";
    }
    text += "\n";
    // The description has to end with its own line end, because the --primary text follows it
    // directly.
    text += syntax.description;
    if (syntax.primary == PrimaryUse::Device)
        text += syntax.primaryHelp ? syntax.primaryHelp
                                   : "--primary ADDRESS addresses the device by its primary address 0..250 instead of\n"
                                     "SECONDARY: no selection, the frames go to that address.\n";
    text += "\n";
    text += portOptionsHelpHead;
    // The rates come from the table, so a rate added there shows up here too.
    text += baudRateListText(" or ").text;
    text += portOptionsHelpTail;
    text += "exit codes: 0 success, 1 the bus or the device did not answer or refused, 2 usage or input error\n";
    return text;
}

// Returns the exit code so that a caller can report and leave in one statement.
int usageError(CommandIo& io, const CommandSyntax& syntax, const std::string& message) {
    io.err += std::string("quorvel-cli ") + syntax.name + ": " + message + "\n";
    // The blank before the arguments depends on them, since " [port options]" brings its own;
    // without arguments there would be two.
    io.err += std::string("usage: quorvel-cli ") + syntax.name + (*syntax.arguments ? " " : "") + syntax.arguments +
              " [port options] (--help for more)\n";
    return exitUsage;
}

// Returns -1 when the command should run; any other result is the exit code to end with. A parse
// error comes first, so --help beside a word the parser refuses gives the usage error, and --help
// wins over --version.
int prepareCommand(const std::vector<std::string>& args, const CommandSyntax& syntax, CommandIo& io,
                   ParsedCommandLine& parsed) {
    std::string error;
    if (!parseBusCommandLine(args, syntax, parsed, error)) return usageError(io, syntax, error);
    if (parsed.help) {
        // The help texts are the program's own literals, CP1252 like every text.
        io.out += cp1252ToUtf8(commandHelp(syntax));
        return exitSuccess;
    }
    if (parsed.version) {
        io.out += versionText();
        return exitSuccess;
    }
    return -1;
}
