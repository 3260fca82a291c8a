#pragma once
// The POSIX back end of SerialPort (Linux ttys).
//
// Port numbers 1..32 name devices through a table, by default /dev/ttyS0 for
// port 1 up to /dev/ttyS31 for port 32. A USB converter (/dev/ttyUSB0) or a
// pseudo-terminal is given a port number with setPortDevicePath, or opened by
// its path directly with openDevicePath.
//
// The line is raw 8E1 at the requested rate, no flow control, DTR and RTS
// inactive, parity not checked on receive. Opening is exclusive (TIOCEXCL
// and an advisory flock), so a port held by another program probes false.
// A pseudo-terminal cannot carry parity: there the line is accepted without
// it; a real serial port that refuses even parity fails to open.

#include <cstdint>

#include <termios.h>

#include "serial/serial_port.h"

// How an errno of a failed tty read or write counts: EIO (also a hang-up,
// which the reads and writes report as EIO), ENXIO and ENODEV mean the
// device is gone; every other error is Other; 0 is None.
PortFailure posixFailureOf(int error);

// Opens a tty by its path at the given rate, as SerialPort::open does for a
// port number (same errors on failure).
PortOpenResult openDevicePath(const char* path, std::int32_t baudRate);

// Maps port number 1..32 to a device path (copied, at most 255 characters).
// An empty or null path restores the default /dev/ttyS<n-1>. Set it before
// ports are probed or opened (the table is not locked).
void setPortDevicePath(int portNumber, const char* path);

// The termios the back end asks for at baudRate: raw 8E1, no flow control,
// receiver on, modem status ignored, parity not checked on receive, reads
// that return at once (VMIN = VTIME = 0). False for a rate the tty cannot
// run at.
bool buildLineSettings(termios& settings, std::int32_t baudRate);
