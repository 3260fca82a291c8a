/*
 * Carries out the four settings that write one value to one device: primary address, baud rate,
 * temperature offset and sensor type. Each is a constant row with its syntax, engine command,
 * value reader and a flag for T/M-Converter-only settings, and one shared routine runs any row.
 * That routine checks the arguments and turns the typed value into an integer before it opens the
 * session, so a mistyped command reaches no device. It then sends the command once and turns the
 * response into output text and an exit code. Readers build their messages in CP1252, and the
 * routine converts them to UTF-8 in one place.
 */
#include "cli/set_command.h"

#include <cstring>
#include <memory>

#include "cli/bus_session.h"
#include "cli/command_texts.h"
#include "export/utf8_text.h"
#include "mbus/core/baud_rates.h"
#include "mbus/link/command_catalogue.h"
#include "converters/module_model.h"
#include "converters/panel_entries.h"
#include "converters/sensor_types.h"
#include "converters/temperature_offset.h"

namespace {

// Turns the typed value into the command's parameter; false with the message
// to show (CP1252, as the window shows it).
using ValueReader = bool (*)(const std::string& utf8, std::int32_t& parameter, std::string& message);

// One setting as runSetting needs it. A reader that returns false must have filled the message,
// because that text is all the user gets as the reason.
struct SettingCommand {
    CommandSyntax syntax;
    CommandKind kind;               // the engine's command (name, failure text)
    bool temperatureConverterOnly;  // a setting record only the T/M-Converter takes
    ValueReader readValue;
};

bool readPrimaryAddress(const std::string& utf8, std::int32_t& parameter, std::string& message) {
    if (parsePrimaryAddress(utf8ToCp1252(utf8).c_str(), parameter)) return true;
    message = cliRefusalText(CommandKind::SetPrimaryAddress);
    return false;
}

// The rate is compared as text, not parsed as a number, so a leading zero or a stray space is
// refused unless the table spells it that way.
bool readBaudRate(const std::string& utf8, std::int32_t& parameter, std::string& message) {
    for (const BaudRateRow& row : baudRateTable) {
        if (utf8 == row.text) {
            parameter = row.rate;
            return true;
        }
    }
    // The typed text goes back to CP1252 here because the caller converts the whole message to
    // UTF-8; adding it as UTF-8 would encode its non-ASCII characters twice.
    message = "baud rate '" + utf8ToCp1252(utf8) + "' is none of " + baudRateListText().text;
    return false;
}

bool readTemperatureOffset(const std::string& utf8, std::int32_t& parameter, std::string& message) {
    if (parseTemperatureOffset(utf8ToCp1252(utf8).c_str(), parameter)) return true;
    message = cliRefusalText(CommandKind::SetTemperatureOffset);
    return false;
}

// Accepts the code or the complete label, and the parameter is the label's index in the table.
// Typing 3 matches at code 3 and gives parameter 3; 03 does not match as a code, since the
// comparison is between strings.
bool readSensorType(const std::string& utf8, std::int32_t& parameter, std::string& message) {
    const std::string text = utf8ToCp1252(utf8);
    for (int code = 0; code < sensorTypeCount; ++code) {
        if (text == std::to_string(code) || text == sensorTypeLabels[code]) {
            parameter = code;
            return true;
        }
    }
    // The range 0..11 is fixed text here and in the help of set-sensor, while the loops follow
    // sensorTypeCount; a longer table needs both texts changed.
    message = "sensor type '" + text + "' is no code 0..11 and no label of the table:";
    for (int code = 0; code < sensorTypeCount; ++code)
        message += "\n  " + std::to_string(code) + "  " + sensorTypeLabels[code];
    return false;
}

const SettingCommand setAddress = {
    {"set-address", "SECONDARY N", 2, false, false,
     "Sets the primary address of the device (selection by secondary address, then\n"
     "SND_UD with the new address). N is read as a whole number and must lie in 1..250.\n"
     "Prints the device's response; exit code 0 for OK.\n",
     PrimaryUse::Device},
    CommandKind::SetPrimaryAddress,
    false,
    readPrimaryAddress};

const SettingCommand setBaud = {
    {"set-baud", "SECONDARY RATE", 2, false, false,
     "Switches the device to another baud rate (CI B8..BF). The answer comes at the old rate;\n"
     "afterwards the device talks only at RATE, so reach it with --baud RATE.\n"
     "Prints the device's response; exit code 0 for OK.\n",
     PrimaryUse::Device},
    CommandKind::SetBaudRate,
    false,
    readBaudRate};

// The true flag makes runSetting check the device type before it sends the setting: from the typed
// secondary address, or through checkConverterByPrimary when --primary is given.
const SettingCommand setOffset = {
    {"set-offset", "SECONDARY TEXT", 2, false, false,
     "Sets the temperature offset of a T/M-Converter. TEXT as in the window: -6,4 to +6,4\n"
     "with ',' or '.' (a number without separator counts in tenths: 2 is 0.2 degrees; only\n"
     "the first four characters count). Prints the device's response; exit code 0 for OK.\n"
     "With --primary the device's type is read first (one REQ_UD2); only a T/M-Converter\n"
     "is set.\n",
     PrimaryUse::Device},
    CommandKind::SetTemperatureOffset,
    true,
    readTemperatureOffset};

const SettingCommand setSensor = {
    {"set-sensor", "SECONDARY CODE|LABEL", 2, false, false,
     "Sets the sensor type of a T/M-Converter: a code 0..11 or its label, e.g. 3 or\n"
     "\"PT1000 (-30...+130°C)\". Prints the device's response; exit code 0 for OK.\n"
     "With --primary the device's type is read first (one REQ_UD2); only a T/M-Converter\n"
     "is set.\n",
     PrimaryUse::Device},
    CommandKind::SetSensorType,
    true,
    readSensorType};

// Decides from the address text alone, without bus traffic, so it serves both a typed address and
// one read from a telegram.
bool isTemperatureConverter(const char* secondaryAddress) {
    return classifyModule(secondaryAddress) == ModuleType::temperatureConverter;
}

// With --primary the type of the device is not known from the command line:
// one telegram tells it. -1 when it is a T/M-Converter, else the exit code
// after the message.
int checkConverterByPrimary(BusSession& session, CliOutput& output, const char* name, std::int32_t address) {
    std::unique_ptr<BusCommand> probe = newBusCommand();
    session.run(*probe, CommandKind::GetData, "", 1, address);
    const std::string device = "the device at primary address " + std::to_string(address);
    const std::string head = std::string("quorvel-cli ") + name + ": ";
    // Asked first, because a lost port also leaves no usable telegram and would otherwise be
    // reported as a silent device.
    if (session.reportLostConnection(name, *probe)) return exitNoAnswer;
    // Both conditions matter: without an address there is nothing to classify, and after a failed
    // telegram the address is not relied on.
    if (probe->store.secondaryAddress[0] == '\0' || probe->store.failedTelegram != 0) {
        output.err(head + "no valid data telegram from " + device + ", so its type is unknown; nothing was set\n");
        return exitNoAnswer;
    }
    if (!isTemperatureConverter(probe->store.secondaryAddress)) {
        output.err(head + device + " is " + terminalText(probe->store.secondaryAddress) +
                   ", no T/M-Converter (QLM-63); only it takes this setting\n");
        // The device did answer but is the wrong kind, so the exit code differs from the no-answer
        // cases above.
        return exitUsage;
    }
    return -1;
}

int runSetting(const SettingCommand& setting, const std::vector<std::string>& args, CommandIo& io) {
    ParsedCommandLine parsed;
    const int early = prepareCommand(args, setting.syntax, io, parsed);
    if (early >= 0) return early;
    // By primary address the SECONDARY argument is left out.
    const bool byPrimary = parsed.primaryGiven;
    const std::string secondary = byPrimary ? std::string() : parsed.positionals[0];
    // The value moves up one place with --primary: in "SECONDARY 5" it is positional 1, in "5"
    // alone it is positional 0.
    const std::string& valueText = parsed.positionals[byPrimary ? 0 : 1];
    std::string error;
    if (!byPrimary) {
        // Must come before the type check, so that only an address of valid form is classified.
        if (!checkSecondaryAddress(secondary, error)) return usageError(io, setting.syntax, error);
        if (setting.temperatureConverterOnly && !isTemperatureConverter(secondary.c_str()))
            return usageError(io, setting.syntax,
                              secondary + " is no T/M-Converter (QLM-63); only it takes this setting");
    }
    std::int32_t parameter = 0;
    std::string message;
    if (!setting.readValue(valueText, parameter, message)) return usageError(io, setting.syntax, cp1252ToUtf8(message));

    CliOutput output(io);
    BusSession session(output, parsed.bus);
    int exitCode = exitSuccess;
    if (!session.openOrReport(setting.syntax.name, exitCode)) return exitCode;
    if (byPrimary && setting.temperatureConverterOnly) {
        // Runs on the session already open and before the setting's own command; -1 means go on,
        // while zero or more is the exit code to return.
        const int refused = checkConverterByPrimary(session, output, setting.syntax.name, parsed.primaryAddress);
        if (refused >= 0) return refused;
    }
    std::unique_ptr<BusCommand> command = newBusCommand();
    const CommandRow& row = commandRow(setting.kind);
    session.run(*command, row.kind, secondary.c_str(), parameter, parsed.primaryAddress);
    // Printed before the failure checks, so standard output carries the response text even when
    // the command ends with exitNoAnswer.
    output.out(std::string(responseText(command->response)) + "\n");
    // A lost port is the one failure told; the setting's own text would blame the device.
    if (session.reportLostConnection(setting.syntax.name, *command)) return exitNoAnswer;
    if (command->response != CommandResponse::Ok) {
        output.err(std::string("quorvel-cli ") + setting.syntax.name + ": " + cp1252ToUtf8(cliFailureText(row.kind)) +
                   "\n");
        return exitNoAnswer;
    }
    return exitSuccess;
}

}  // namespace

int runSetAddressCommand(const std::vector<std::string>& args, CommandIo& io) {
    return runSetting(setAddress, args, io);
}
int runSetBaudCommand(const std::vector<std::string>& args, CommandIo& io) { return runSetting(setBaud, args, io); }
int runSetOffsetCommand(const std::vector<std::string>& args, CommandIo& io) { return runSetting(setOffset, args, io); }
int runSetSensorCommand(const std::vector<std::string>& args, CommandIo& io) { return runSetting(setSensor, args, io); }
