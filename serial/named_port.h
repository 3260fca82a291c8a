#pragma once
// A port named by text, as quorvel-cli's options and the poller's
// configuration give it: a serial device (on Windows COM1..COM32, also in the
// form \\.\COM5, letters in any case; elsewhere a tty path) or a TCP gateway
// "HOST:PORT". One opener for both programs; the result says as data what
// failed, each program words it in its own messages.

#include <cstdint>
#include <string>

#include "serial/serial_port.h"

enum class NamedPortFailure : std::int32_t {
    None = 0,
    NotAComPort,         // Windows: the name is none of COM1..COM32
    CannotOpen,          // the serial open failed at step openError
    GatewayUnreachable,  // the TCP connection failed; gatewayMessage names the target and why
};

struct NamedPort {
    SerialPort port;  // none unless the open succeeded
    NamedPortFailure failure = NamedPortFailure::None;
    PortOpenError openError = PortOpenError::none;
    int systemError = 0;         // with CannotOpen: errno (POSIX) or GetLastError (Windows) of the failed step
    std::string gatewayMessage;  // e.g. "cannot connect to 10.0.0.5:10001: connection refused"
};

// The port number of "COM5" or "\\.\COM5" (letters in any case, digits
// without sign), 1..32; 0 for any other text.
int comPortNumber(const std::string& name);

// Opens the serial device of the name at the rate, 8E1.
NamedPort openNamedSerialPort(const std::string& name, std::int32_t baudRate);

// Connects to the gateway "HOST:PORT"; its line runs at the gateway's rate.
NamedPort openGatewayPort(const std::string& target);
