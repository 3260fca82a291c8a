#pragma once
// What the POSIX and Win32 back ends of the TCP device share: the failure
// bookkeeping of a connection (what the last read or write came to, whether
// the connection is over, the debug lines that say so), and the connection
// attempt of tcp_target.cpp, which leaves only resolving and connecting to
// the back end. Each back end keeps only its socket calls.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "mbus/core/port_device.h"
#include "serial/serial_port_tcp.h"

// The failure bookkeeping of one connection. The device calls it with its own
// lock held; lastFailure may be read from any thread.
class TcpDeviceState {
public:
    // goneErrors: the socket errors after which the connection is over (the
    // gateway closed or reset it, or the way to it broke); every other error
    // counts as Other. closedError: the error a call after close reports.
    TcpDeviceState(std::string target, std::span<const int> goneErrors, int closedError);

    // False (and the failure noted) once the device is closed or the
    // connection gone.
    bool usable(bool open);
    // Notes the socket error of a failed read or write and writes one debug
    // line; false.
    bool fail(int error, const char* operation);
    // Notes that the gateway ended the connection and writes one debug line;
    // false.
    bool closedByPeer();
    void noteSuccess();

    PortFailureInfo lastFailure() const;

private:
    void note(PortFailure kind, int error);

    std::string target_;
    std::span<const int> goneErrors_;
    int closedError_;
    bool gone_ = false;  // the connection is over
    int goneError_ = 0;
    // Written under the device's lock, read by anyone.
    std::atomic<std::int32_t> failureKind_{static_cast<std::int32_t>(PortFailure::None)};
    std::atomic<int> failureError_{0};
};

// The back end's part of connectTcpGateway: resolves the parsed target and
// connects within timeoutMs. The device, or none and error with systemError
// (the message is left to the caller); `target` is the text the device names
// in its debug lines.
TcpConnection openTcpSocket(const TcpTarget& parsed, const std::string& target, int timeoutMs);

// The back end's socket errors of a refused and of a timed-out connection.
struct TcpConnectErrors {
    int refused;
    int timedOut;
};

// Notes in `result` the socket error of one of a name's addresses, tried in
// turn; false when the attempts end here. A time-out ends them (the time is
// used up); otherwise "refused" on one address says more than another error on
// a later one; otherwise the latest error stands.
bool noteAddressFailure(TcpConnection& result, int error, TcpConnectErrors errors);
