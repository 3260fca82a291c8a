#pragma once
// SerialPort: a PortHandle on a real serial port (COM1..COM32 or a tty), with
// the probe and open of the platform's back end.

#include <cstdint>
#include <string>
#include <memory>

#include "mbus/core/port_handle.h"

struct PortOpenResult;

struct SerialPort : PortHandle {
    // Can port number 1..32 be opened now (exclusively, for reading)? Shows no
    // box, writes no debug line, does not touch the line settings.
    static bool probe(int portNumber);

    // Opens port number 1..32 at the given rate, 8 data bits, even parity, one
    // stop bit. On failure the port is none and the error says which step
    // failed; nothing is shown (the window puts it in a box, quorvel-cli
    // prints it).
    static PortOpenResult open(int portNumber, std::int32_t baudRate);

    // Wraps a device that is already open (the simulated bus, a tty path).
    static SerialPort attach(std::shared_ptr<PortDevice> device);
};

// The step of an open that failed.
enum class PortOpenError {
    none,
    cannotOpen,    // the device is missing or in use
    lineSettings,  // rate, data bits, parity and stop bit refused
    timeouts,      // the read and write time-outs refused
    queues,        // the driver's queue sizes refused
};

// The driver's own text of a failed open, or null for none: "Can't open COM-
// PORT!\nCOM is in use or not availabel." and "Error in SetCommState-
// Function" (and SetCommTimeouts, SetupComm).
const char* portOpenErrorText(PortOpenError error);

struct PortOpenResult {
    SerialPort port;  // none on failure
    PortOpenError error = PortOpenError::none;
    int systemError = 0;  // of the failed step: errno (POSIX), GetLastError (Windows)
};

// The system's words for the error of a failed open (PortOpenResult's
// systemError): on Windows a GetLastError value ("Access is denied."), on
// POSIX an errno value ("Device or resource busy"). Without a number:
// "unknown error".
std::string portErrorText(int systemError);

// Number of ports the program knows: 1..32.
inline constexpr int lastPortNumber = 32;

// The device name of port number 1..32 on this platform, or null outside that
// range. Windows: "COM1".."COM9", then "\\.\COM10".."\\.\COM32"; POSIX: the
// table of serial_port_posix.h.
const char* portDeviceName(int portNumber);
