#pragma once
// The session of one bus command: it opens the line the options name (a
// serial port, a TCP gateway or the simulated bus), connects the engine's
// debug protocol and raw-data lines to the terminal and runs BusCommands.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/bus_options.h"
#include "cli/output.h"
#include "mbus/link/bus_engine.h"
#include "serial/serial_port.h"

class SimulatedBus;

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
    // standard error; every bus command starts this way. A port chosen by
    // number (--port, or Quorvel.ini) is named first: "quorvel-cli COMMAND:
    // using /dev/ttyS2 (--port 3)".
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
    // Keeps what a failed open came to; returns the port (none on failure).
    SerialPort keepOpenFailure(const PortOpenResult& opened);

    // Why the port could not be opened, in English: the step that failed
    // and the system's text ("Device or resource busy").
    std::string openFailureText() const;

    CliOutput& output_;
    BusOptions options_;
    std::int32_t baudRate_ = 9600;
    std::string portName_;
    SerialPort port_;
    PortOpenResult openFailure_;
    std::string portNote_;  // "using /dev/ttyS2 (--port 3)"; set by open when a port number chose the device
    std::shared_ptr<SimulatedBus> simulatedBus_;
    BusEngine engine_;
};

// Tests: called with the in-process bus of every --sim session once it is
// set up (to add an observer or keep it for reading the devices back).
void setSimulatedBusHook(std::function<void(const std::shared_ptr<SimulatedBus>&)> hook);

// A BusCommand on the heap, zeroed (the record is too large for a stack).
std::unique_ptr<BusCommand> newBusCommand();
