#pragma once
// SerialPort: the tool's one channel to the bus, an open device or none.
//
// The handle is a small value: the port settings own the open port, and every
// BusCommand carries a copy for the duration of one command. Copies share the
// device, so a device closed on the user-interface thread stays a valid
// object for a worker that still holds a copy; its reads and writes then fail.

#include <cstdint>
#include <memory>

#include "mbus/core/port_device.h"

struct SerialPort {
    // The largest chunk one read takes.
    static constexpr int readChunk = 512;

    std::shared_ptr<PortDevice> device;

    bool isOpen() const { return device != nullptr; }

    // Can port number 1..32 be opened now (exclusively, for reading)? Shows no
    // box, writes no debug line, does not touch the line settings.
    static bool probe(int portNumber);

    // Opens port number 1..32 at the given rate, 8 data bits, even parity, one
    // stop bit. On failure the user has seen the error box; the result is none.
    static SerialPort open(int portNumber, std::int32_t baudRate);

    // Wraps a device that is already open (the simulated bus, a tty path).
    static SerialPort attach(std::shared_ptr<PortDevice> device);

    // Purges and releases the device; the port is none afterwards. Closing a
    // port that is none does nothing.
    static void close(SerialPort& port);

    // Sends the whole buffer in one call.
    bool write(const std::uint8_t* bytes, int count) const;

    // Takes what has arrived, at most readChunk bytes, without waiting.
    // False and count 0 on failure or when the port is none.
    bool read(std::uint8_t* buffer, int& count) const;
};

// Number of ports the program knows: 1..32.
inline constexpr int lastPortNumber = 32;

// The device name of port number 1..32 on this platform, or null outside that
// range. Windows: "COM1".."COM9", then "\\.\COM10".."\\.\COM32"; POSIX: the
// table of serial_port_posix.h.
const char* portDeviceName(int portNumber);
