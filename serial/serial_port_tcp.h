#pragma once
// M-Bus over TCP: a PortDevice for a transparent M-Bus/Ethernet gateway, a
// box that forwards every byte of a TCP connection to its M-Bus line and
// every byte from the line back. The line settings (rate, parity) are the
// gateway's own; the program only connects.
//
// Reads return at once with what has arrived (like the serial device, VMIN
// = 0), writes send the whole frame. A connection the gateway closes, or
// that breaks, is PortFailure::Gone from then on; the device writes one
// debug line when it notices, and no more for the calls that follow.
//
// Targets are "HOST:PORT": a host name or IPv4 address and a decimal port
// 1..65535. IPv6 addresses in brackets are not supported (a name that
// resolves to an IPv6 address is).

#include <cstdint>
#include <memory>
#include <string>

#include "mbus/core/port_device.h"

enum class TcpConnectError : std::int32_t {
    None = 0,
    BadTarget,    // the text is no HOST:PORT
    UnknownHost,  // the name does not resolve
    Refused,      // nobody listens on that port
    TimedOut,     // no answer within the time-out
    Other,        // any other socket error (systemError tells which)
};

struct TcpTarget {
    std::string host;        // a host name or dotted IPv4 address
    std::uint16_t port = 0;  // 1..65535
};

// Parses "HOST:PORT" strictly: exactly one colon; the host 1..253 characters
// of letters, digits, '-' and '.', in labels of 1..63 characters that neither
// start nor end with '-'; the port 1..65535 in decimal digits without sign or
// leading zero. False (target unchanged) for anything else; `why` then says
// what is wrong.
bool parseTcpTarget(const std::string& text, TcpTarget& target, std::string& why);

// The result of a connection attempt: the device, or none and the reason as
// data (error, systemError) and as a text that names the target, e.g.
// "cannot connect to 10.0.0.5:10001: connection refused".
struct TcpConnection {
    std::shared_ptr<PortDevice> device;  // null on failure
    TcpConnectError error = TcpConnectError::None;
    int systemError = 0;  // errno / WSAGetLastError / getaddrinfo code, 0 if none
    std::string message;  // empty on success
};

inline constexpr int tcpConnectTimeoutMs = 5000;

// Resolves and connects to "HOST:PORT" within timeoutMs (the name lookup
// itself is the system's and may take longer). Nothing of the text reaches a
// shell or a command: it is parsed, then handed to the resolver as host and
// port.
TcpConnection connectTcpGateway(const std::string& target, int timeoutMs = tcpConnectTimeoutMs);

// The error text of a failed connection attempt, as connectTcpGateway gives it.
// `why` is parseTcpTarget's reason for BadTarget.
std::string tcpConnectMessage(const std::string& target, TcpConnectError error, int systemError, int timeoutMs,
                              const std::string& why = {});
