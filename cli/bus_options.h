#pragma once
// The part every bus command of quorvel-cli shares: its command line (the
// port options, the output form, --help), the check of a typed secondary
// address, and the session that opens the line, connects the engine's debug
// protocol and raw-data lines to the terminal and runs one BusCommand.
// Defined by job: the command line in bus_options.cpp, the help and usage
// texts in command_help.cpp, the session in bus_session.cpp.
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

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/output.h"
#include "cli/subcommand.h"
#include "mbus/link/bus_engine.h"
#include "serial/serial_port.h"

class SimulatedBus;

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
};

struct ParsedCommandLine {
    BusOptions bus;
    std::vector<std::string> positionals;
    OutputForm form = OutputForm::table;
    std::int32_t maxTelegrams = 0;  // 0 = no limit
    bool help = false;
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

// Reads the arguments after the command name. Options start with "--" (or
// are -h); every other word is positional, so a negative offset such as -1,5
// needs no "--". After "--" everything is positional. "--sim" takes the next
// word as its bus file when that word is no option and names an existing
// file; "--sim=FILE" always does. False with a message naming the fault.
bool parseBusCommandLine(const std::vector<std::string>& args, const CommandSyntax& syntax, ParsedCommandLine& parsed,
                         std::string& error);

// The --help text of a command.
std::string commandHelp(const CommandSyntax& syntax);

// Writes "quorvel-cli NAME: message" and the usage line to standard error;
// returns exitUsage.
int usageError(CommandIo& io, const CommandSyntax& syntax, const std::string& message);

// Parses the command line and handles --help and usage errors. Returns -1
// when the command should run, else the exit code to end with.
int prepareCommand(const std::vector<std::string>& args, const CommandSyntax& syntax, CommandIo& io,
                   ParsedCommandLine& parsed);

// A secondary address as the search prints it and the selection reads it:
// eight digits of the identification number (0-9, and A-F in either case,
// which some devices carry), "-", three manufacturer letters, "-", the
// version and "-", the medium in decimal (0..255), e.g. "26120001-QLM-63-0".
bool checkSecondaryAddress(const std::string& text, std::string& error);

// The open line of one command and the engine that runs on it. While it
// lives the debug protocol is printed with --protocol, raw-data lines with
// --raw, and the serial driver's boxes go to standard error; the destructor
// closes the port and removes every hook it installed.
class BusSession {
public:
    BusSession(CliOutput& output, const BusOptions& options);
    ~BusSession();
    BusSession(const BusSession&) = delete;
    BusSession& operator=(const BusSession&) = delete;

    // Opens the port (or sets up the simulated bus). False with a message and
    // the exit code to end with (2 for bad options or a bad bus file, 1 for a
    // port that cannot be opened).
    bool open(std::string& error, int& exitCode);

    // open, and on failure the message "quorvel-cli COMMAND: ..." on
    // standard error; every bus command starts this way.
    bool openOrReport(const std::string& commandName, int& exitCode);

    // Fills the record as the window's launch does (zeroed, then port, rate,
    // secondary address, command kind and parameter), then the timing of the
    // options and the primary address (bySecondaryAddress: select by the
    // secondary address).
    void fill(BusCommand& command, CommandKind kind, const char* secondaryAddress, std::int32_t parameter,
              std::int32_t primaryAddress = bySecondaryAddress);

    // fill, then the engine runs the command.
    void run(BusCommand& command, CommandKind kind, const char* secondaryAddress, std::int32_t parameter,
             std::int32_t primaryAddress = bySecondaryAddress);

    // After a command whose port was gone (a gateway that closed the
    // connection, an unplugged adapter): writes "quorvel-cli COMMAND: " and
    // portLostText to standard error and returns true.
    bool reportLostConnection(const std::string& commandName, const BusCommand& command);

    // The session's engine (its sleep follows the simulated bus, its raw-data
    // lines go to standard error with --raw).
    BusEngine& engine() { return engine_; }

    // The rate the line runs at.
    std::int32_t baudRate() const { return baudRate_; }

    // The line as the messages name it ("/dev/ttyUSB0", "COM3", "the
    // simulated bus"); set by open.
    const std::string& portName() const { return portName_; }

    // What to tell the user of a command that ended because its port was
    // gone (BusCommand::portLost): "the connection to PORT was lost (system
    // error N)", the number left out when the device has none.
    std::string portLostText(const BusCommand& command) const;

private:
    // Prints the driver's text of a failed open ("quorvel-cli: Can't open
    // ..."); returns the port, none on failure.
    SerialPort reportedOpen(const PortOpenResult& opened);

    CliOutput& output_;
    BusOptions options_;
    std::int32_t baudRate_ = 9600;
    std::string portName_;
    SerialPort port_;
    std::shared_ptr<SimulatedBus> simulatedBus_;
    BusEngine engine_;
};

// Tests: called with the in-process bus of every --sim session once it is
// set up (to add an observer or keep it for reading the devices back).
void setSimulatedBusHook(std::function<void(const std::shared_ptr<SimulatedBus>&)> hook);

// A BusCommand on the heap, zeroed (the record is too large for a stack).
std::unique_ptr<BusCommand> newBusCommand();
