// The failure bookkeeping of a TCP connection, the same for every socket back
// end.

#include "serial/tcp_device_state.h"

#include "mbus/core/debug_protocol.h"

namespace {

PortFailure socketFailureOf(int error, std::span<const int> goneErrors) {
    if (error == 0) return PortFailure::None;
    for (int gone : goneErrors) {
        if (gone == error) return PortFailure::Gone;
    }
    return PortFailure::Other;
}

}  // namespace

// goneErrors is kept as a view, not copied, so the caller's array must outlive this object.
TcpDeviceState::TcpDeviceState(std::string target, std::span<const int> goneErrors, int closedError)
    : target_(std::move(target)), goneErrors_(goneErrors), closedError_(closedError) {}

bool TcpDeviceState::usable(bool open) {
    // Closed is tested before gone, so a closed device reports Other with closedError_ even if its
    // connection had ended earlier.
    if (!open) {
        note(PortFailure::Other, closedError_);
        return false;
    }
    if (gone_) {
        // gone_ is never cleared here, so later calls keep reporting the error that ended the
        // connection, even after other notes replaced the last failure.
        note(PortFailure::Gone, goneError_);
        return false;
    }
    return true;
}

bool TcpDeviceState::fail(int error, const char* operation) {
    PortFailure kind = socketFailureOf(error, goneErrors_);
    note(kind, error);
    // Only a Gone error ends the connection; after an error of kind Other, usable still lets the
    // next call through.
    if (kind == PortFailure::Gone) {
        gone_ = true;
        goneError_ = error;
    }
    debugProtocol("TCP %s: %s failed, error nr. %d\n", target_.c_str(), operation, error);
    return false;
}

bool TcpDeviceState::closedByPeer() {
    gone_ = true;
    // An end by the peer carries no socket error, so Gone is noted with 0.
    goneError_ = 0;
    note(PortFailure::Gone, 0);
    debugProtocol("TCP %s: connection closed by the gateway\n", target_.c_str());
    return false;
}

void TcpDeviceState::noteSuccess() { note(PortFailure::None, 0); }

PortFailureInfo TcpDeviceState::lastFailure() const {
    return {static_cast<PortFailure>(failureKind_.load()), failureError_.load()};
}

void TcpDeviceState::note(PortFailure kind, int error) {
    failureKind_ = static_cast<std::int32_t>(kind);
    failureError_ = error;
}
