/*
 * Opens the line that a bus command talks over and runs commands on it. The constructor hooks up
 * the protocol and raw-data output, and open picks the transport: the gateway first, then the
 * simulated bus, then a device path, then a port number. It leaves the port, the rate and a name
 * for messages in members, which fill copies into each BusCommand before run hands it to the
 * engine, so the line has to be opened before a command is run. Faults in the input end with
 * exitUsage, a line that cannot be opened with exitNoAnswer.
 */
#include "cli/bus_session.h"

#include <cstdio>

#include "cli/hex_input.h"
#include "cli/system_error.h"
#include "crypto/platform_cipher.h"
#include "export/utf8_text.h"
#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"
#include "mbus/core/hex_line.h"
#include "mbus/link/bus_line.h"
#include "settings/ini_file.h"
#include "settings/port_settings.h"
#include "serial/named_port.h"
#include "sim/simulated_bus.h"

#ifdef _WIN32
#include <windows.h>
#include <timeapi.h>
#endif

// Opening the line of a bus command: the serial port, the TCP gateway or the
// simulated bus, with the hooks of the debug protocol and the raw-data lines.

namespace {

// The static lives inside the function and is returned by reference, so setSimulatedBusHook
// assigns to the same object that open calls. It is empty until set, which open tests.
std::function<void(const std::shared_ptr<SimulatedBus>&)>& simulatedBusHook() {
    static std::function<void(const std::shared_ptr<SimulatedBus>&)> hook;
    return hook;
}

// Used for the wording of the port note alone: whether the number came from a settings file or is
// the default.
bool fileExists(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file) std::fclose(file);
    return file != nullptr;
}

std::string rawDataLine(const char* prefix, const std::uint8_t* bytes, int count) {
    std::string line = prefix ? prefix : "";
    appendHexBytes(line, bytes, count);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
}

}  // namespace

BusSession::BusSession(CliOutput& output, const BusOptions& options) : output_(output), options_(options) {
    // The engine's lines and the serial driver's go through the program's
    // debug protocol; nothing reads them back.
    setDebugProtocolSink([this](const char* text) {
        if (!options_.protocol) return;
        std::string shown = cp1252ToUtf8(text ? text : "");
        // Adds a line end just where the text has none; an empty text becomes an empty line.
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
    // Windows wants each timeBeginPeriod matched by a timeEndPeriod with the same value, so this
    // condition must stay the same as in the constructor.
    if (options_.timing == TimingProfile::Fast) timeEndPeriod(1);
#endif
    // The port is closed while the sink is still set, so protocol lines written during closing are
    // still shown.
    SerialPort::close(port_);
    setDebugProtocolSink({});
}

bool BusSession::openOrReport(const std::string& commandName, int& exitCode) {
    std::string error;
    const bool opened = open(error, exitCode);
    // The note comes out on success as well as before an error, so the user sees which device was
    // chosen in both cases.
    if (!portNote_.empty()) output_.err("quorvel-cli " + commandName + ": " + portNote_ + "\n");
    if (opened) return true;
    std::string message = "quorvel-cli ";
    message.append(commandName).append(": ").append(error).append("\n");
    output_.err(message);
    return false;
}

bool BusSession::open(std::string& error, int& exitCode) {
    char settingsPath[settingsPathCapacity];
    settingsFilePath(settingsPath);
    // Quorvel.ini is read only for what the options leave open; one that is
    // too large to be a settings file stops the command.
    const bool settingsNeeded = options_.baudRate == 0 || (options_.tcpTarget.empty() && !options_.simulated &&
                                                           options_.devicePath.empty() && options_.portNumber == 0);
    if (settingsNeeded && settingsFileTooLarge(settingsPath)) {
        error = std::string(settingsFileName) + " is larger than 1 MB, not a settings file; give --baud and --port";
        exitCode = exitUsage;
        return false;
    }
    baudRate_ = options_.baudRate;
    // 0 stands for a rate not given, so the stored one takes its place. This comes before the
    // transports part because each of them uses baudRate_.
    if (baudRate_ == 0) baudRate_ = readStoredSettings().baudRate;

    if (!options_.tcpTarget.empty()) {
        NamedPort gateway = openGatewayPort(options_.tcpTarget);
        if (gateway.failure != NamedPortFailure::None) {
            error = gateway.gatewayMessage;
            exitCode = exitNoAnswer;
            return false;
        }
        port_ = gateway.port;
        portName_ = options_.tcpTarget;
        return true;
    }

    if (options_.simulated) {
        auto bus = std::make_shared<SimulatedBus>();
        if (options_.busFile.empty()) {
            for (SimDevice& device : defaultBusDevices()) bus->addDevice(std::move(device));
        } else if (!loadBusFile(options_.busFile.c_str(), *bus, error)) {
            // The file's own words may hold control bytes: shown, never sent to the terminal.
            error = "bus file " + terminalText(options_.busFile) + ": " + terminalText(error);
            exitCode = exitUsage;
            return false;
        }
        // The rate and the cipher are set for the demo bus and for a loaded bus file alike, before
        // the port is attached.
        bus->setLineBaudRate(baudRate_);
        bus->setCipher(&platformCipher());
        portName_ = "the simulated bus";
        // Waits of the engine go to the bus's own clock instead of real time. The lambda holds a
        // plain pointer and relies on the bus outliving the engine's use of it.
        engine_.setSleep([b = bus.get()](int ms) { b->sleep(ms); });
        simulatedBus_ = bus;
        port_ = SerialPort::attach(bus);
        // The hook runs last, when the bus has its devices, rate and cipher and the port is
        // attached.
        if (simulatedBusHook()) simulatedBusHook()(bus);
        return true;
    }

    std::string name;
    if (!options_.devicePath.empty()) {
        name = options_.devicePath;
        const NamedPort opened = openNamedSerialPort(options_.devicePath, baudRate_);
        // Just this failure is a usage error. Others go on to the isOpen check below, which words
        // them from the kept result.
        if (opened.failure == NamedPortFailure::NotAComPort) {
            error = "--device takes COM1..COM32 here, not '" + options_.devicePath + "'";
            exitCode = exitUsage;
            return false;
        }
        port_ = keepOpenFailure(PortOpenResult{opened.port, opened.openError, opened.systemError});
    } else {
        int number = options_.portNumber;
        if (number == 0) {
            // A number too large for the file's integer is refused as it is
            // written, not taken as what it wraps to.
            const StoredSettings stored = readStoredSettings();
            number = stored.portNumber;
            // The range is checked here because a number from the settings file has not passed the
            // check that --port gets in checkOptions.
            if (!stored.portFits || number < 1 || number > lastPortNumber) {
                const std::string written = stored.portFits ? std::to_string(number) : quotedInput(stored.portText);
                error = std::string(settingsFileName) + " names port " + written + "; give --port 1..32 or --device";
                exitCode = exitUsage;
                return false;
            }
        }
        name = portDeviceName(number);
        // No path was typed: say which device the number stands for.
        portNote_ = "using " + name + " (";
        if (options_.portNumber != 0)
            portNote_ += "--port " + std::to_string(number) + ")";
        else if (fileExists(settingsPath))
            portNote_ +=
                "port " + std::to_string(number) + " of " + settingsFileName + "; --port or --device choose another)";
        else
            portNote_ += "port 1, no " + std::string(settingsFileName) + " here; --port or --device choose another)";
        port_ = keepOpenFailure(SerialPort::open(number, baudRate_));
    }
    portName_ = name;
    // Common end of both serial branches: a port that is not open is reported with the step and
    // system error that keepOpenFailure stored.
    if (!port_.isOpen()) {
        error =
            "cannot open the serial port " + name + " at " + std::to_string(baudRate_) + " Bd: " + openFailureText();
        exitCode = exitNoAnswer;
        return false;
    }
    return true;
}

// Passes the port on and keeps the whole result, success or not, because openFailureText needs the
// failed step and the system error after the port itself has been taken.
SerialPort BusSession::keepOpenFailure(const PortOpenResult& opened) {
    openFailure_ = opened;
    return opened.port;
}

namespace {

// Which step of opening a port failed, by PortOpenError.
struct OpenStepRow {
    PortOpenError error;
    const char* text;  // before the system's reason; empty: the reason alone
};

constexpr OpenStepRow openStepRows[] = {
    {PortOpenError::cannotOpen, ""},
    {PortOpenError::lineSettings, "the port refused the line settings (8 data bits, even parity, 1 stop bit): "},
    {PortOpenError::timeouts, "the port refused its time-outs: "},
    {PortOpenError::queues, "the port refused its queue sizes: "},
};

}  // namespace

std::string BusSession::openFailureText() const {
    std::string text;
    // An error without a row leaves the text empty, as cannotOpen does, so the system's reason
    // then stands alone.
    for (const OpenStepRow& row : openStepRows)
        if (row.error == openFailure_.error) text = row.text;
    return text + portErrorText(openFailure_.systemError);
}

std::string BusSession::portLostText(const BusCommand& command) const {
    std::string text = "the connection to " + portName_ + " was lost";
    // 0 means that no system error is known, and the number is left out.
    if (command.portError != 0) text += " (system error " + std::to_string(command.portError) + ")";
    return text;
}

void BusSession::fill(BusCommand& command, CommandKind kind, const char* secondaryAddress, std::int32_t parameter,
                      std::int32_t primaryAddress) {
    // The reset comes first, so that a command used again carries nothing over from its last run;
    // after the fields are set it would wipe them.
    resetBusCommand(command);
    // The last value tells whether the latency is a default: without --latency over TCP the line
    // gets 150 and true, with "--latency 0" it gets 0 and false.
    putOnLine(command,
              BusLine{port_, baudRate_, options_.timing, effectiveLatencyMs(options_), options_.latencyMs < 0});
    copyText(command.secondaryAddress, secondaryAddress);
    command.kind = kind;
    command.parameter = parameter;
    command.primaryAddress = primaryAddress;
}

void BusSession::run(BusCommand& command, CommandKind kind, const char* secondaryAddress, std::int32_t parameter,
                     std::int32_t primaryAddress) {
    fill(command, kind, secondaryAddress, parameter, primaryAddress);
    // What came of it is left in command, where reportLostConnection looks for portLost.
    engine_.run(command);
}

// To be asked after run: true means that the loss was reported and the caller can stop, false that
// nothing was written.
bool BusSession::reportLostConnection(const std::string& commandName, const BusCommand& command) {
    if (!command.portLost) return false;
    output_.err("quorvel-cli " + commandName + ": " + portLostText(command) + "\n");
    return true;
}

void setSimulatedBusHook(std::function<void(const std::shared_ptr<SimulatedBus>&)> hook) {
    // Takes effect at the next open of a simulated bus; an empty function removes the hook.
    simulatedBusHook() = std::move(hook);
}

std::unique_ptr<BusCommand> newBusCommand() {
    auto command = std::make_unique<BusCommand>();
    // The command is reset before it is handed out, so that it can be read or filled by hand
    // without going through fill.
    resetBusCommand(*command);
    return command;
}
