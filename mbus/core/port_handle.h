#pragma once
// PortHandle: the engine's channel to the bus, an open device or none.
//
// The handle is a small value: whoever opened the device owns it, and every
// BusCommand carries a copy for the duration of one command. Copies share the
// device, so a device closed on another thread stays a valid object for a
// worker that still holds a copy; its reads and writes then fail. Opening a
// real serial port is serial/serial_port.h's job.

#include <cstdint>
#include <memory>

#include "mbus/core/port_device.h"

struct PortHandle {
    // The largest chunk one read takes.
    static constexpr int readChunk = 512;

    std::shared_ptr<PortDevice> device;

    bool isOpen() const { return device != nullptr; }

    // Wraps a device that is already open (the simulated bus, a tty path).
    static PortHandle attach(std::shared_ptr<PortDevice> device);

    // Purges and releases the device; the port is none afterwards. Closing a
    // port that is none does nothing.
    static void close(PortHandle& port);

    // Sends the whole buffer in one call.
    bool write(const std::uint8_t* bytes, int count) const;

    // Takes what has arrived, at most readChunk bytes, without waiting.
    // False and count 0 on failure or when the port is none.
    bool read(std::uint8_t* buffer, int& count) const;
};
