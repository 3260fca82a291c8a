#pragma once
// The Win32 back end of SerialPort: COM1..COM32 through the Win32 serial
// communications calls. The line settings and time-outs are filled by the
// two functions below, so tests can check them without a device.

#include <windows.h>

#include <cstdint>

#include "mbus/core/port_device.h"

// How a GetLastError value of a failed ReadFile/WriteFile counts: 5, 22, 31,
// 995 and 1167 (access denied, bad command, general failure, operation
// aborted, device not connected) mean the port is gone; every other error is
// Other; 0 is None.
PortFailure win32FailureOf(DWORD error);

// Receive and transmit queue sizes given to SetupComm.
inline constexpr DWORD serialQueueSize = 1024;

// 8 data bits, even parity, one stop bit at baudRate; no handshake, no
// XON/XOFF, no replacement characters, parity not checked on receive, DTR and
// RTS inactive. Every member not named is zero (DCBlength included).
void fillLineSettings(DCB& settings, std::int32_t baudRate);

// A read returns at once with what the receive queue holds; a write has no
// time-out.
void fillTimeouts(COMMTIMEOUTS& timeouts);
