#include "cli/bus_options.h"

#include <fstream>

#include "mbus/core/baud_rates.h"
#include "mbus/core/secondary_address.h"
#include "serial/serial_port_tcp.h"

// The command line of the bus commands: the port options, the output form,
// --primary, and the check of a typed secondary address.

namespace {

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
        } else if (syntax.pollConfig && arg == "--poll-config") {
            if (!value(i, arg, parsed.pollConfigPath)) return false;
            if (parsed.pollConfigPath.empty()) {
                error = "--poll-config takes a file name, or - for standard output";
                return false;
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

    if (parsed.pollConfigPath == "-" && formGiven) {
        error = "--poll-config - writes the configuration to standard output; it excludes --json and --csv";
        return false;
    }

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

bool checkSecondaryAddress(const std::string& text, std::string& error) {
    error =
        "not a secondary address: '" + text + "' (expected 8 digits, maker, version, medium as in 26120001-QLM-63-0)";
    SecondaryAddress address;
    // A text with a NUL inside is no address either.
    if (text.find('\0') != std::string::npos || !parseSecondaryAddress(text.c_str(), address)) return false;
    error.clear();
    return true;
}
