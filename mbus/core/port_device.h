#pragma once
// The device behind a SerialPort: a Win32 COM handle, a POSIX tty or the
// in-process simulated bus. The transaction engine needs only write and read.

#include <cstdint>

class PortDevice {
public:
    virtual ~PortDevice() = default;

    // Sends all bytes in one call. False when the write itself failed (the
    // device writes its own debug line).
    virtual bool write(const std::uint8_t* bytes, int count) = 0;

    // Returns at once with what has arrived since the last read, at most
    // `capacity` bytes. False (and count 0) when the read failed.
    virtual bool read(std::uint8_t* buffer, int capacity, int& count) = 0;

    // Discards queued bytes in both directions and releases the device. Called
    // once by SerialPort::close; later writes and reads fail.
    virtual void close() = 0;
};
