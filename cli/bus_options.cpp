#include "cli/bus_options.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "cli/utf8_text.h"
#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"
#include "mbus/core/hex_line.h"
#include "mbus/core/secondary_address.h"
#include "settings/port_settings.h"
#include "serial/serial_port_tcp.h"
#include "sim/simulated_bus.h"

#ifdef _WIN32
#include <windows.h>
#include <timeapi.h>
#else
#include "serial/serial_port_posix.h"
#endif

namespace {

std::function<void(const std::shared_ptr<SimulatedBus>&)>& simulatedBusHook() {
    static std::function<void(const std::shared_ptr<SimulatedBus>&)> hook;
    return hook;
}

// The port options' help, in two parts around the rates of the baud-rate table.
constexpr const char* portOptionsHelpHead =
    "port options:\n"
    "  --device PATH    the serial device: a tty path, or COM1..COM32 on Windows\n"
    "  --port N         port number 1..32 (COMn on Windows, /dev/ttyS<N-1> elsewhere)\n"
    "  --sim [BUSFILE]  the simulated bus in this process, in virtual time (the demo bus\n"
    "                   without a file; --sim=BUSFILE names the file in any position)\n"
    "  --tcp HOST:PORT  a transparent M-Bus/Ethernet gateway (host name or IPv4 address)\n"
    "                   --sim WORD reads WORD as the bus file only when a file of that\n"
    "                   name exists; otherwise WORD is an argument of the command and\n"
    "                   the demo bus is used\n"
    "  --baud RATE      ";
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
    "  --raw            the TX/RX lines of every exchange on standard error\n";

constexpr std::int32_t highestLatencyMs = 10000;

// A primary address 0..250 in decimal digits.
bool readPrimary(const std::string& text, std::int32_t& address) {
    if (text.empty() || text.size() > 3) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    address = std::stoi(text);
    return address <= maxPrimaryAddress;
}

// "FROM-TO" or one address "N", 0..250, FROM not above TO.
bool readPrimaryRange(const std::string& text, PrimaryRange& range) {
    const std::size_t dash = text.find('-');
    PrimaryRange read;
    if (dash == std::string::npos) {
        if (!readPrimary(text, read.first)) return false;
        read.last = read.first;
    } else if (!readPrimary(text.substr(0, dash), read.first) || !readPrimary(text.substr(dash + 1), read.last)) {
        return false;
    }
    if (read.first > read.last) return false;
    range = read;
    return true;
}

bool isWholeNumber(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool fileExists(const std::string& path) {
    std::ifstream file(path);
    return file.good();
}

#ifdef _WIN32
// "COM5" or "\\.\COM5" as a port number; 0 for any other text.
int comPortNumber(const std::string& name) {
    std::string text = name;
    if (text.rfind("\\\\.\\", 0) == 0) text = text.substr(4);
    if (text.size() < 4) return 0;
    if (std::toupper(static_cast<unsigned char>(text[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(text[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(text[2])) != 'M')
        return 0;
    const std::string digits = text.substr(3);
    if (!isWholeNumber(digits)) return 0;
    const int number = std::stoi(digits);
    return number >= 1 && number <= lastPortNumber ? number : 0;
}
#endif

std::string rawDataLine(const char* prefix, const std::uint8_t* bytes, int count) {
    std::string line = prefix ? prefix : "";
    appendHexBytes(line, bytes, count);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
}

}  // namespace

bool parseBusCommandLine(const std::vector<std::string>& args, const CommandSyntax& syntax, ParsedCommandLine& parsed,
                         std::string& error) {
    parsed = ParsedCommandLine{};
    bool optionsEnded = false;
    bool formGiven = false;
    auto value = [&](std::size_t& i, const std::string& option, std::string& out) {
        if (i + 1 >= args.size()) {
            error = option + " needs a value";
            return false;
        }
        out = args[++i];
        return true;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool isOption = !optionsEnded && (arg.rfind("--", 0) == 0 || arg == "-h");
        if (!isOption) {
            parsed.positionals.push_back(arg);
            continue;
        }
        std::string text;
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            parsed.help = true;
        } else if (arg == "--device") {
            if (!value(i, arg, parsed.bus.devicePath)) return false;
        } else if (arg == "--port") {
            if (!value(i, arg, text)) return false;
            if (!isWholeNumber(text) || std::stoi(text) < 1 || std::stoi(text) > lastPortNumber) {
                error = "--port takes a port number 1..32, not '" + text + "'";
                return false;
            }
            parsed.bus.portNumber = std::stoi(text);
        } else if (arg == "--baud") {
            if (!value(i, arg, text)) return false;
            if (!isWholeNumber(text) || baudRatePosition(std::stoi(text)) < 0) {
                error = std::string("--baud takes one of ") + baudRateListText().text + ", not '" + text + "'";
                return false;
            }
            parsed.bus.baudRate = std::stoi(text);
        } else if (arg == "--sim") {
            parsed.bus.simulated = true;
            if (i + 1 < args.size() && args[i + 1].rfind("-", 0) != 0 && fileExists(args[i + 1]))
                parsed.bus.busFile = args[++i];
        } else if (arg.rfind("--sim=", 0) == 0) {
            parsed.bus.simulated = true;
            parsed.bus.busFile = arg.substr(6);
            if (parsed.bus.busFile.empty()) {
                error = "--sim= needs a bus file";
                return false;
            }
        } else if (arg == "--tcp") {
            if (!value(i, arg, parsed.bus.tcpTarget)) return false;
            TcpTarget target;
            std::string why;
            if (!parseTcpTarget(parsed.bus.tcpTarget, target, why)) {
                error = "--tcp takes HOST:PORT, not '" + parsed.bus.tcpTarget + "': " + why;
                return false;
            }
        } else if (arg == "--timing") {
            if (!value(i, arg, text)) return false;
            if (text != "fast" && text != "classic") {
                error = "--timing takes fast or classic, not '" + text + "'";
                return false;
            }
            parsed.bus.timing = text == "fast" ? TimingProfile::Fast : TimingProfile::Classic;
        } else if (arg == "--latency") {
            if (!value(i, arg, text)) return false;
            if (!isWholeNumber(text) || std::stoi(text) > highestLatencyMs) {
                error = "--latency takes milliseconds 0..10000, not '" + text + "'";
                return false;
            }
            parsed.bus.latencyMs = std::stoi(text);
        } else if (syntax.primary == PrimaryUse::Device && arg == "--primary") {
            if (!value(i, arg, text)) return false;
            if (!readPrimary(text, parsed.primaryAddress)) {
                error = "--primary takes a primary address 0..250, not '" + text + "'";
                return false;
            }
            parsed.primaryGiven = true;
        } else if (syntax.primary == PrimaryUse::Range && arg == "--primary") {
            parsed.primaryGiven = true;
            // The range is optional: a following word that starts with a digit is it.
            if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] >= '0' && args[i + 1][0] <= '9') {
                text = args[++i];
                if (!readPrimaryRange(text, parsed.primaryRange)) {
                    error =
                        "--primary takes a range FROM-TO of addresses 0..250 (FROM not above TO), not '" + text + "'";
                    return false;
                }
            }
        } else if (arg == "--protocol") {
            parsed.bus.protocol = true;
        } else if (arg == "--raw") {
            parsed.bus.raw = true;
        } else if (syntax.outputForms && (arg == "--json" || arg == "--csv")) {
            const OutputForm form = arg == "--json" ? OutputForm::json : OutputForm::csv;
            if (formGiven && parsed.form != form) {
                error = "--json and --csv exclude each other";
                return false;
            }
            parsed.form = form;
            formGiven = true;
        } else if (syntax.maxTelegrams && arg == "--max-telegrams") {
            if (!value(i, arg, text)) return false;
            if (!isWholeNumber(text)) {
                error = "--max-telegrams takes a number of telegrams (0 = no limit), not '" + text + "'";
                return false;
            }
            parsed.maxTelegrams = std::stoi(text);
        } else {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }
    if (parsed.help) return true;

    const int ways = !parsed.bus.devicePath.empty() + (parsed.bus.portNumber != 0) + parsed.bus.simulated;
    if (ways > 1) {
        error = "--device, --port and --sim exclude each other";
        return false;
    }
    if (ways > 0 && !parsed.bus.tcpTarget.empty()) {
        error = "--tcp excludes --device, --port and --sim";
        return false;
    }
    // With --primary N the device's SECONDARY argument is left out.
    const bool secondaryLeftOut = syntax.primary == PrimaryUse::Device && parsed.primaryGiven;
    const int wanted = syntax.positionalCount - (secondaryLeftOut ? 1 : 0);
    const int count = static_cast<int>(parsed.positionals.size());
    if (count < wanted) {
        std::string missing = syntax.arguments;
        if (secondaryLeftOut) missing = missing.substr(missing.find(' ') + 1);
        error = "missing argument: " + missing;
        return false;
    }
    if (count > wanted) {
        error = "unexpected argument '" + parsed.positionals[static_cast<std::size_t>(wanted)] + "'";
        return false;
    }
    return true;
}

std::int32_t effectiveLatencyMs(const BusOptions& options) {
    if (options.latencyMs >= 0) return options.latencyMs;
    return options.tcpTarget.empty() ? serialLatencyMs : tcpLatencyMs;
}

std::string commandHelp(const CommandSyntax& syntax) {
    std::string tail = " [port options]";
    if (syntax.maxTelegrams) tail += " [--max-telegrams N]";
    if (syntax.outputForms) tail += " [--json | --csv]";
    std::string text = std::string("usage: quorvel-cli ") + syntax.name;
    if (syntax.primary == PrimaryUse::Range) text += " [--primary [FROM-TO]]";
    if (*syntax.arguments) text += std::string(" ") + syntax.arguments;
    text += tail + "\n";
    if (syntax.primary == PrimaryUse::Device) {
        // The same command with the device's primary address for its SECONDARY.
        const std::string arguments = syntax.arguments;
        const std::size_t space = arguments.find(' ');
        text += std::string("   or: quorvel-cli ") + syntax.name + " --primary ADDRESS";
        if (space != std::string::npos) text += arguments.substr(space);
        text += tail + "\n";
    }
    text += "\n";
    text += syntax.description;
    if (syntax.primary == PrimaryUse::Device)
        text +=
            "--primary ADDRESS addresses the device by its primary address 0..250 instead of\n"
            "SECONDARY: no selection, the frames go to that address.\n";
    text += "\n";
    text += portOptionsHelpHead;
    text += baudRateListText(" or ").text;
    text += portOptionsHelpTail;
    text += "exit codes: 0 success, 1 the bus or the device did not answer or refused, 2 usage or input error\n";
    return text;
}

int usageError(CommandIo& io, const CommandSyntax& syntax, const std::string& message) {
    io.err += std::string("quorvel-cli ") + syntax.name + ": " + message + "\n";
    io.err += std::string("usage: quorvel-cli ") + syntax.name + (*syntax.arguments ? " " : "") + syntax.arguments +
              " [port options] (--help for more)\n";
    return exitUsage;
}

int prepareCommand(const std::vector<std::string>& args, const CommandSyntax& syntax, CommandIo& io,
                   ParsedCommandLine& parsed) {
    std::string error;
    if (!parseBusCommandLine(args, syntax, parsed, error)) return usageError(io, syntax, error);
    if (parsed.help) {
        // The help texts are the program's own literals, CP1252 like every text.
        io.out += cp1252ToUtf8(commandHelp(syntax));
        return exitSuccess;
    }
    return -1;
}

bool checkSecondaryAddress(const std::string& text, std::string& error) {
    error =
        "not a secondary address: '" + text + "' (expected 8 digits, maker, version, medium as in 26120001-QLM-63-0)";
    SecondaryAddress address;
    // A text with a NUL inside is no address either.
    if (text.find('\0') != std::string::npos || !parseSecondaryAddress(text.c_str(), address)) return false;
    error.clear();
    return true;
}

BusSession::BusSession(CliOutput& output, const BusOptions& options) : output_(output), options_(options) {
    // The engine's lines and the serial driver's go through the program's
    // debug protocol; nothing reads them back.
    setDebugProtocolSink([this](const char* text) {
        if (!options_.protocol) return;
        std::string shown = cp1252ToUtf8(text ? text : "");
        if (shown.empty() || shown.back() != '\n') shown += '\n';
        output_.err(shown);
    });
    if (options_.raw) {
        engine_.setRawDataSink([this](const char* prefix, const std::uint8_t* bytes, int count) {
            output_.err(rawDataLine(prefix, bytes, count));
            return 1;
        });
    }
#ifdef _WIN32
    // The fast profile polls in steps of a few milliseconds; Windows' timer
    // ticks every 15.6 ms unless asked for 1 ms while it is needed.
    if (options_.timing == TimingProfile::Fast) timeBeginPeriod(1);
#endif
}

BusSession::~BusSession() {
#ifdef _WIN32
    if (options_.timing == TimingProfile::Fast) timeEndPeriod(1);
#endif
    SerialPort::close(port_);
    setDebugProtocolSink({});
}

bool BusSession::openOrReport(const std::string& commandName, int& exitCode) {
    std::string error;
    if (open(error, exitCode)) return true;
    std::string message = "quorvel-cli ";
    message.append(commandName).append(": ").append(error).append("\n");
    output_.err(message);
    return false;
}

bool BusSession::open(std::string& error, int& exitCode) {
    baudRate_ = options_.baudRate;
    if (baudRate_ == 0) baudRate_ = readStoredSettings().baudRate;

    if (!options_.tcpTarget.empty()) {
        TcpConnection connection = connectTcpGateway(options_.tcpTarget);
        if (!connection.device) {
            error = connection.message;
            exitCode = exitNoAnswer;
            return false;
        }
        port_ = SerialPort::attach(connection.device);
        portName_ = options_.tcpTarget;
        return true;
    }

    if (options_.simulated) {
        auto bus = std::make_shared<SimulatedBus>();
        if (options_.busFile.empty()) {
            for (SimDevice& device : defaultBusDevices()) bus->addDevice(std::move(device));
        } else if (!loadBusFile(options_.busFile.c_str(), *bus, error)) {
            error = "bus file " + options_.busFile + ": " + error;
            exitCode = exitUsage;
            return false;
        }
        bus->setLineBaudRate(baudRate_);
        portName_ = "the simulated bus";
        engine_.setSleep([b = bus.get()](int ms) { b->sleep(ms); });
        simulatedBus_ = bus;
        port_ = SerialPort::attach(bus);
        if (simulatedBusHook()) simulatedBusHook()(bus);
        return true;
    }

    std::string name;
    if (!options_.devicePath.empty()) {
        name = options_.devicePath;
#ifdef _WIN32
        const int number = comPortNumber(options_.devicePath);
        if (number == 0) {
            error = "--device takes COM1..COM32 here, not '" + options_.devicePath + "'";
            exitCode = exitUsage;
            return false;
        }
        port_ = reportedOpen(SerialPort::open(number, baudRate_));
#else
        port_ = reportedOpen(openDevicePath(options_.devicePath.c_str(), baudRate_));
#endif
    } else {
        int number = options_.portNumber;
        if (number == 0) number = readStoredSettings().portNumber;
        if (number < 1 || number > lastPortNumber) {
            error = "Quorvel.ini names port " + std::to_string(number) + "; give --port 1..32 or --device";
            exitCode = exitUsage;
            return false;
        }
        name = portDeviceName(number);
        port_ = reportedOpen(SerialPort::open(number, baudRate_));
    }
    portName_ = name;
    if (!port_.isOpen()) {
        error = "cannot open the serial port " + name + " at " + std::to_string(baudRate_) + " Bd";
        exitCode = exitNoAnswer;
        return false;
    }
    return true;
}

SerialPort BusSession::reportedOpen(const PortOpenResult& opened) {
    // The driver's own text first, as the window's box shows it; the
    // caller's line naming the port follows.
    if (const char* text = portOpenErrorText(opened.error)) output_.err("quorvel-cli: " + cp1252ToUtf8(text) + "\n");
    return opened.port;
}

std::string BusSession::portLostText(const BusCommand& command) const {
    std::string text = "the connection to " + portName_ + " was lost";
    if (command.portError != 0) text += " (system error " + std::to_string(command.portError) + ")";
    return text;
}

void BusSession::fill(BusCommand& command, CommandKind kind, const char* secondaryAddress, std::int32_t parameter,
                      std::int32_t primaryAddress) {
    resetBusCommand(command);
    command.port = port_;
    command.baudRate = baudRate_;
    copyText(command.secondaryAddress, secondaryAddress);
    command.kind = kind;
    command.parameter = parameter;
    command.timing = options_.timing;
    command.latencyMs = effectiveLatencyMs(options_);
    command.primaryAddress = primaryAddress;
}

void BusSession::run(BusCommand& command, CommandKind kind, const char* secondaryAddress, std::int32_t parameter,
                     std::int32_t primaryAddress) {
    fill(command, kind, secondaryAddress, parameter, primaryAddress);
    engine_.run(command);
}

bool BusSession::reportLostConnection(const std::string& commandName, const BusCommand& command) {
    if (!command.portLost) return false;
    output_.err("quorvel-cli " + commandName + ": " + portLostText(command) + "\n");
    return true;
}

void setSimulatedBusHook(std::function<void(const std::shared_ptr<SimulatedBus>&)> hook) {
    simulatedBusHook() = std::move(hook);
}

std::unique_ptr<BusCommand> newBusCommand() {
    auto command = std::make_unique<BusCommand>();
    resetBusCommand(*command);
    return command;
}
