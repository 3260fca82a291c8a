#pragma once
// The Win32 back end of SerialPort: COM1..COM32 through the Win32 serial
// communications calls. The line settings and time-outs are filled by the
// two functions below, so tests can check them without a device.

#include <windows.h>

#include <cstdint>

// Receive and transmit queue sizes given to SetupComm.
inline constexpr DWORD serialQueueSize = 1024;

// 8 data bits, even parity, one stop bit at baudRate; no handshake, no
// XON/XOFF, no replacement characters, parity not checked on receive, DTR and
// RTS inactive. Every member not named is zero (DCBlength included).
void fillLineSettings(DCB& settings, std::int32_t baudRate);

// A read returns at once with what the receive queue holds; a write has no
// time-out.
void fillTimeouts(COMMTIMEOUTS& timeouts);
