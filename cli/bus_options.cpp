/*
 * Turns the words after a command name into a ParsedCommandLine. parseBusCommandLine declares the
 * options that the command's CommandSyntax allows, lets CommandWords split the arguments into
 * option texts and positionals, and has checkOptions convert the texts into typed values. After
 * that it checks what one option alone cannot show: that the ways to name a port do not collide
 * and that the number of positionals fits. The first fault found ends the work with a message in
 * error.
 */
#include "cli/bus_options.h"

#include <fstream>

#include "cli/command_words.h"
#include "cli/hex_input.h"
#include "mbus/core/baud_rates.h"
#include "mbus/core/secondary_address.h"
#include "mbus/link/bus_line.h"
#include "serial/serial_port.h"
#include "serial/serial_port_tcp.h"

// The command line of the bus commands: the port options, the output form,
// --primary, and the check of a typed secondary address.

namespace {

constexpr std::int32_t highestLatencyMs = 10000;

// "FROM-TO" or one address "N", 0..250, FROM not above TO.
bool readPrimaryRange(const std::string& text, PrimaryRange& range) {
    // "5" gives 5..5 and "1-20" gives 1..20. "-5" fails on its empty first part and "1-2-3" on the
    // dash left in its second. The result is built in a local copy, so range keeps its old value
    // on failure.
    const std::size_t dash = text.find('-');
    PrimaryRange read;
    if (dash == std::string::npos) {
        if (!readPrimaryAddressDigits(text, read.first)) return false;
        read.last = read.first;
    } else if (!readPrimaryAddressDigits(text.substr(0, dash), read.first) ||
               !readPrimaryAddressDigits(text.substr(dash + 1), read.last)) {
        return false;
    }
    if (read.first > read.last) return false;
    range = read;
    return true;
}

bool isWholeNumber(const std::string& text) {
    // Nine digits at most: 999999999 still fits an int, so the std::stoi calls that follow this
    // check cannot throw. A sign or a blank is refused too.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Decides for --sim whether the next word is its bus file or an argument of the command.
bool fileExists(const std::string& path) {
    std::ifstream file(path);
    return file.good();
}

}  // namespace

namespace {

// The words of the common options, read by CommandWords.
struct OptionWords {
    // Each option with a value has a bool that says it was given and a text as typed, so that
    // checkOptions can tell a missing option from one with an empty value.
    bool help = false, version = false, json = false, csv = false, protocol = false, raw = false;
    bool device = false, port = false, baud = false, sim = false, tcp = false, timing = false, latency = false;
    bool primary = false, maxTelegrams = false, pollConfig = false;
    std::string deviceText, portText, baudText, simText, tcpText, timingText, latencyText, primaryText,
        maxTelegramsText, pollConfigText;
};

// The words are bound to the fields of w and parsed here and filled later by words.read, so both
// objects must still exist then. An option that the syntax does not allow is not declared at all.
void declareOptions(CommandWords& words, const CommandSyntax& syntax, OptionWords& w, ParsedCommandLine& parsed) {
    words.flag("-h,--help", w.help);
    words.flag("--version", w.version);
    words.value("--device", w.deviceText, w.device);
    words.value("--port", w.portText, w.port);
    words.value("--baud", w.baudText, w.baud);
    words.optionalValue("--sim", w.simText, w.sim, fileExists, "--sim= needs a bus file");
    words.value("--tcp", w.tcpText, w.tcp);
    words.value("--timing", w.timingText, w.timing);
    words.value("--latency", w.latencyText, w.latency);
    words.flag("--protocol", w.protocol);
    words.flag("--raw", w.raw);
    if (syntax.primary == PrimaryUse::Device) words.value("--primary", w.primaryText, w.primary);
    // The scan's range is optional: a following word that starts with a digit is it.
    if (syntax.primary == PrimaryUse::Range)
        words.optionalValue(
            "--primary", w.primaryText, w.primary,
            [](const std::string& next) { return next[0] >= '0' && next[0] <= '9'; },
            "--primary= needs a range FROM-TO");
    if (syntax.outputForms) {
        words.flag("--json", w.json);
        words.flag("--csv", w.csv);
    }
    if (syntax.maxTelegrams) words.value("--max-telegrams", w.maxTelegramsText, w.maxTelegrams);
    if (syntax.pollConfig) words.value("--poll-config", w.pollConfigText, w.pollConfig);
    // Own options bypass OptionWords and land in parsed under the same index as in ownOptions,
    // where the command looks them up; null slots are skipped.
    for (std::size_t i = 0; i < syntax.ownOptions.size(); ++i)
        if (syntax.ownOptions[i]) words.value(syntax.ownOptions[i], parsed.ownValues[i], parsed.ownGiven[i]);
}

// The values of the options given, checked; false with the fault.
bool checkOptions(const OptionWords& w, const CommandSyntax& syntax, ParsedCommandLine& parsed, std::string& error) {
    BusOptions& bus = parsed.bus;
    if (w.device) bus.devicePath = w.deviceText;
    if (w.port) {
        // The order matters: isWholeNumber has to pass before std::stoi sees the text, which would
        // throw on a word without digits.
        if (!isWholeNumber(w.portText) || std::stoi(w.portText) < 1 || std::stoi(w.portText) > lastPortNumber) {
            error = "--port takes a port number 1..32, not '" + w.portText + "'";
            return false;
        }
        bus.portNumber = std::stoi(w.portText);
    }
    if (w.baud) {
        // A negative position means that the rate is not in the table.
        if (!isWholeNumber(w.baudText) || baudRatePosition(std::stoi(w.baudText)) < 0) {
            error = std::string("--baud takes one of ") + baudRateListText().text + ", not '" + w.baudText + "'";
            return false;
        }
        bus.baudRate = std::stoi(w.baudText);
    }
    if (w.sim) {
        bus.simulated = true;
        bus.busFile = w.simText;
    }
    if (w.tcp) {
        bus.tcpTarget = w.tcpText;
        // The target is parsed here just to refuse a bad one early; what is kept is the text,
        // which is parsed again when the line is opened.
        TcpTarget target;
        std::string why;
        if (!parseTcpTarget(bus.tcpTarget, target, why)) {
            error = "--tcp takes HOST:PORT, not '" + bus.tcpTarget + "': " + why;
            return false;
        }
    }
    if (w.timing) {
        if (w.timingText != "fast" && w.timingText != "classic") {
            error = "--timing takes fast or classic, not '" + w.timingText + "'";
            return false;
        }
        bus.timing = w.timingText == "fast" ? TimingProfile::Fast : TimingProfile::Classic;
    }
    if (w.latency) {
        // No lower bound is tested because isWholeNumber lets no minus sign through. 0 is a valid
        // value and differs from the -1 that stands for the default.
        if (!isWholeNumber(w.latencyText) || std::stoi(w.latencyText) > highestLatencyMs) {
            error = "--latency takes milliseconds 0..10000, not '" + w.latencyText + "'";
            return false;
        }
        bus.latencyMs = std::stoi(w.latencyText);
    }
    bus.protocol = w.protocol;
    bus.raw = w.raw;
    parsed.primaryGiven = w.primary;
    if (w.primary && syntax.primary == PrimaryUse::Device &&
        !readPrimaryAddressDigits(w.primaryText, parsed.primaryAddress)) {
        error = "--primary takes a primary address 0..250, not '" + w.primaryText + "'";
        return false;
    }
    // A bare --primary has an empty text and leaves primaryRange at its default.
    if (w.primary && syntax.primary == PrimaryUse::Range && !w.primaryText.empty() &&
        !readPrimaryRange(w.primaryText, parsed.primaryRange)) {
        error = "--primary takes a range FROM-TO of addresses 0..250 (FROM not above TO), not '" + w.primaryText + "'";
        return false;
    }
    if (w.json && w.csv) {
        error = "--json and --csv exclude each other";
        return false;
    }
    parsed.form = w.json ? OutputForm::json : w.csv ? OutputForm::csv : OutputForm::table;
    if (w.maxTelegrams) {
        if (!isWholeNumber(w.maxTelegramsText)) {
            error = "--max-telegrams takes a number of telegrams (0 = no limit), not '" + w.maxTelegramsText + "'";
            return false;
        }
        parsed.maxTelegrams = std::stoi(w.maxTelegramsText);
    }
    if (w.pollConfig) parsed.pollConfigPath = w.pollConfigText;
    // Both would write to standard output and mix there. The path is empty without --poll-config,
    // so the test is then false.
    if (parsed.pollConfigPath == "-" && (w.json || w.csv)) {
        error = "--poll-config - writes the configuration to standard output; it excludes --json and --csv";
        return false;
    }
    return true;
}

}  // namespace

bool parseBusCommandLine(const std::vector<std::string>& args, const CommandSyntax& syntax, ParsedCommandLine& parsed,
                         std::string& error) {
    // Starts from the defaults, so nothing from an earlier parse stays in the result.
    parsed = ParsedCommandLine{};
    CommandWords words;
    OptionWords w;
    declareOptions(words, syntax, w, parsed);
    WordsFault fault;
    if (!words.read(args, parsed.positionals, fault)) {
        error = fault.text();
        return false;
    }
    parsed.help = w.help;
    parsed.version = w.version;
    // Help and version win before values and arguments are checked: "--help --port 99" still shows
    // the help.
    if (parsed.help || parsed.version) return true;
    if (!checkOptions(w, syntax, parsed, error)) return false;

    // Each way given counts as 1: "--port 3 --sim" gives 0 + 1 + 1 = 2 and is refused, while 0
    // leaves the port to the settings file or --tcp.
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
        // Cuts the first word, SECONDARY, from the usage text. A command with that argument alone
        // wants 0 positionals here and does not reach this line.
        if (secondaryLeftOut) missing = missing.substr(missing.find(' ') + 1);
        error = "missing argument: " + missing;
        return false;
    }
    if (count > wanted) {
        // The index wanted is that of the first surplus word, since the ones before it fill the
        // expected places.
        error = "unexpected argument '" + parsed.positionals[static_cast<std::size_t>(wanted)] + "'";
        return false;
    }
    return true;
}

bool readPrimaryAddressDigits(const std::string& text, std::int32_t& address) {
    // Three digits at most keep std::stoi in range; "007" reads as 7. The address is written only
    // on success.
    if (text.empty() || text.size() > 3) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const std::int32_t read = std::stoi(text);
    if (read > maxPrimaryAddress) return false;
    address = read;
    return true;
}

std::int32_t effectiveLatencyMs(const BusOptions& options) {
    // An explicit 0 counts as given; just the negative default falls through to the transport's
    // allowance.
    if (options.latencyMs >= 0) return options.latencyMs;
    return defaultLatencyMs(!options.tcpTarget.empty());
}

bool checkSecondaryAddress(const std::string& text, std::string& error) {
    // The text as typed or read from a file: control bytes are shown, not sent to the terminal.
    error = "not a secondary address: " + quotedInput(text) +
            " (expected 8 digits, maker, version, medium as in 26120001-QLM-63-0)";
    // The message is set before the checks, so that each failing return already carries it;
    // success clears it.
    SecondaryAddress address;
    // A text with a NUL inside is no address either.
    if (text.find('\0') != std::string::npos || !parseSecondaryAddress(text.c_str(), address)) return false;
    error.clear();
    return true;
}
