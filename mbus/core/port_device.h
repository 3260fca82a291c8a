#pragma once
// The device behind a SerialPort: a Win32 COM handle, a POSIX tty, a TCP
// connection to an M-Bus gateway or the in-process simulated bus. The
// transaction engine needs only write and read.

#include <cstdint>

// Why the last write or read of a device failed.
enum class PortFailure : std::int32_t {
    None = 0,  // the last call succeeded
    Gone,      // the device is no longer there (adapter unplugged, line hung up,
               // connection closed): every further call fails as well
    Other,     // any other error; the next call may succeed
};

// The failure and the system's own error number (errno, GetLastError, a
// socket error), 0 when there is none.
struct PortFailureInfo {
    PortFailure kind = PortFailure::None;
    int systemError = 0;
};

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

    // The failure of the last write or read. Devices that cannot tell a
    // vanished line from other errors report Other.
    virtual PortFailureInfo lastFailure() const { return {}; }
};
