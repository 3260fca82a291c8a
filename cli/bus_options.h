#pragma once
// The command line every bus command of quorvel-cli shares: the port
// options, the output form, --primary, --help and --version, and the check
// of a typed secondary address. The command line is read in
// bus_options.cpp, the help and usage texts are in command_help.cpp; the
// session that opens the line is in bus_session.h.
//
// Port options:
//   --device PATH   a tty by its path (POSIX) or COM1..COM32 (Windows)
//   --port N        port number 1..32 (COMn on Windows, /dev/ttyS<n-1> elsewhere)
//   --sim [BUSFILE] the simulated bus in this process, in virtual time; the
//                   demo bus without a file. "--sim WORD" takes WORD as the bus
//                   file only when a file of that name exists; otherwise WORD
//                   stays an argument of the command and the demo bus is used
//   --tcp HOST:PORT a transparent M-Bus/Ethernet gateway
//   --baud RATE     300 ... 38400; default: "baudrate" of Quorvel.ini in the
//                   current directory (a rate outside the table reads as 9600);
//                   over --tcp the rate of the gateway's bus, for the timing
//   --timing fast|classic, --latency MS: how the engine waits for answers
// Without --device, --port, --sim or --tcp the port is "port" of Quorvel.ini
// (default 1), as the window takes it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/output.h"
#include "cli/subcommand.h"
#include "mbus/link/bus_engine.h"

// Exit codes of the bus commands.
inline constexpr int exitSuccess = 0;
inline constexpr int exitNoAnswer = 1;  // the bus or the device did not answer, or refused
inline constexpr int exitUsage = 2;     // usage or input error

struct BusOptions {
    std::string devicePath;                      // --device
    int portNumber = 0;                          // --port; 0 = not given
    std::int32_t baudRate = 0;                   // --baud; 0 = not given
    bool simulated = false;                      // --sim
    std::string busFile;                         // --sim BUSFILE
    std::string tcpTarget;                       // --tcp HOST:PORT; empty = not given
    TimingProfile timing = TimingProfile::Fast;  // --timing
    std::int32_t latencyMs = -1;                 // --latency; -1 = the default of the transport
    bool protocol = false;                       // --protocol: debug protocol lines on standard error
    bool raw = false;                            // --raw: TX/RX lines on standard error
};

// What --primary means for a command.
enum class PrimaryUse {
    None,    // not taken
    Range,   // scan: --primary [FROM-TO], a primary-address scan
    Device,  // --primary N addresses the device instead of its SECONDARY argument
};

// How many options of its own (with a value) a command can take.
inline constexpr std::size_t ownOptionSlots = 4;

// What one bus command takes besides the port options.
struct CommandSyntax {
    const char* name;         // "read"
    const char* arguments;    // "SECONDARY" (for the usage line)
    int positionalCount;      // positional arguments it needs
    bool outputForms;         // takes --json and --csv
    bool maxTelegrams;        // takes --max-telegrams N
    const char* description;  // what it does and prints, for --help
    PrimaryUse primary = PrimaryUse::None;
    bool pollConfig = false;  // takes --poll-config FILE (scan)
    // With PrimaryUse::Device: the help paragraph on --primary ADDRESS; null
    // for the common one.
    const char* primaryHelp = nullptr;
    // Options of this command alone that take a value ("--rounds"); unused
    // entries are null. The command checks their values itself.
    std::array<const char*, ownOptionSlots> ownOptions = {};
};

struct ParsedCommandLine {
    BusOptions bus;
    std::vector<std::string> positionals;
    OutputForm form = OutputForm::table;
    std::int32_t maxTelegrams = 0;  // 0 = no limit
    bool help = false;
    bool version = false;  // --version
    // The values of the command's own options, by their place in
    // CommandSyntax::ownOptions, and whether each was given.
    std::array<std::string, ownOptionSlots> ownValues;
    std::array<bool, ownOptionSlots> ownGiven = {};
    // --primary: with PrimaryUse::Device the address (the SECONDARY argument
    // is then left out of the positionals); with Range the scan's range.
    bool primaryGiven = false;
    std::int32_t primaryAddress = bySecondaryAddress;
    PrimaryRange primaryRange;
    // --poll-config: where the first poller configuration for the devices
    // found goes, "-" for standard output; empty when not given.
    std::string pollConfigPath;
};

// The transport allowance of the fast timing when --latency names none:
// 150 ms over TCP, 20 ms on a serial port or the simulated bus.
std::int32_t effectiveLatencyMs(const BusOptions& options);

// Reads the arguments after the command name (see command_words.h for how
// words are told apart: options start with "--" or are -h, every other word
// is positional). "--sim" takes the next word as its bus file when that word
// names an existing file; "--sim=FILE" always does. False with a message
// naming the fault.
bool parseBusCommandLine(const std::vector<std::string>& args, const CommandSyntax& syntax, ParsedCommandLine& parsed,
                         std::string& error);

// The --help text of a command.
std::string commandHelp(const CommandSyntax& syntax);

// Writes "quorvel-cli NAME: message" and the usage line to standard error;
// returns exitUsage.
int usageError(CommandIo& io, const CommandSyntax& syntax, const std::string& message);

// Parses the command line and handles --help, --version and usage errors. Returns -1
// when the command should run, else the exit code to end with.
int prepareCommand(const std::vector<std::string>& args, const CommandSyntax& syntax, CommandIo& io,
                   ParsedCommandLine& parsed);

// A primary address 0..250 written in decimal digits only (no sign, no
// blank), as every input of the command line and the plan takes it.
bool readPrimaryAddressDigits(const std::string& text, std::int32_t& address);

// A secondary address as the search prints it and the selection reads it:
// eight digits of the identification number (0-9, and A-F in either case,
// which some devices carry), "-", three manufacturer letters, "-", the
// version and "-", the medium in decimal (0..255), e.g. "26120001-QLM-63-0".
bool checkSecondaryAddress(const std::string& text, std::string& error);
