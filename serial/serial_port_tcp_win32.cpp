// The Win32 back end of the TCP device: a non-blocking Winsock stream socket.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "mbus/core/debug_protocol.h"
#include "serial/serial_port_tcp.h"

namespace {

// Socket errors after which the connection is over: the gateway closed or
// reset it, or the way to it broke. Everything else counts as Other.
constexpr int goneErrors[] = {WSAECONNRESET,   WSAECONNABORTED, WSAENOTCONN, WSAESHUTDOWN, WSAETIMEDOUT,
                              WSAEHOSTUNREACH, WSAENETUNREACH,  WSAENETDOWN, WSAENETRESET};

PortFailure socketFailureOf(int error) {
    if (error == 0) return PortFailure::None;
    for (int gone : goneErrors) {
        if (gone == error) return PortFailure::Gone;
    }
    return PortFailure::Other;
}

// Winsock is started once for the program's life.
bool winsockReady() {
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

// One connection. Close may come from another thread than reads and writes:
// the mutex makes them exclude each other, and after close both fail.
class TcpDevice final : public PortDevice {
public:
    TcpDevice(SOCKET socket, std::string target) : socket_(socket), target_(std::move(target)) {}
    ~TcpDevice() override { close(); }

    bool write(const std::uint8_t* bytes, int count) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!usable()) return false;
        int taken = 0;
        while (taken < count) {
            int n = ::send(socket_, reinterpret_cast<const char*>(bytes + taken), count - taken, 0);
            if (n > 0) {
                taken += n;
                continue;
            }
            int error = n == 0 ? WSAECONNRESET : WSAGetLastError();
            if (error == WSAEWOULDBLOCK || error == WSAEINTR) {
                // The socket's send buffer is full: wait for room.
                fd_set room;
                FD_ZERO(&room);
                FD_SET(socket_, &room);
                timeval wait{0, 50000};
                select(0, nullptr, &room, nullptr, &wait);
                continue;
            }
            return fail(error, "write");
        }
        noteSuccess();
        return true;
    }

    bool read(std::uint8_t* buffer, int capacity, int& count) override {
        count = 0;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!usable()) return false;
        if (capacity <= 0) return true;
        int n = ::recv(socket_, reinterpret_cast<char*>(buffer), capacity, 0);
        if (n > 0) {
            count = n;
            noteSuccess();
            return true;
        }
        if (n == 0) return closedByPeer();
        int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK || error == WSAEINTR) {
            noteSuccess();
            return true;
        }
        return fail(error, "read");
    }

    void close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (socket_ == INVALID_SOCKET) return;
        closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }

    PortFailureInfo lastFailure() const override {
        return {static_cast<PortFailure>(failureKind_.load()), failureError_.load()};
    }

private:
    // With the lock held: false (and the failure noted) once closed or gone.
    bool usable() {
        if (socket_ == INVALID_SOCKET) {
            note(PortFailure::Other, WSAENOTSOCK);
            return false;
        }
        if (gone_) {
            note(PortFailure::Gone, goneError_);
            return false;
        }
        return true;
    }

    bool fail(int error, const char* operation) {
        PortFailure kind = socketFailureOf(error);
        note(kind, error);
        if (kind == PortFailure::Gone) {
            gone_ = true;
            goneError_ = error;
        }
        debugProtocol("TCP %s: %s failed, error nr. %d\n", target_.c_str(), operation, error);
        return false;
    }

    bool closedByPeer() {
        gone_ = true;
        goneError_ = 0;
        note(PortFailure::Gone, 0);
        debugProtocol("TCP %s: connection closed by the gateway\n", target_.c_str());
        return false;
    }

    void noteSuccess() { note(PortFailure::None, 0); }
    void note(PortFailure kind, int error) {
        failureKind_ = static_cast<std::int32_t>(kind);
        failureError_ = error;
    }

    std::mutex mutex_;
    SOCKET socket_;  // INVALID_SOCKET once closed
    std::string target_;
    bool gone_ = false;  // the connection is over; under the mutex
    int goneError_ = 0;
    // Written under the mutex, read by anyone.
    std::atomic<std::int32_t> failureKind_{static_cast<std::int32_t>(PortFailure::None)};
    std::atomic<int> failureError_{0};
};

TcpConnectError connectErrorOf(int error) {
    switch (error) {
        case WSAECONNREFUSED:
            return TcpConnectError::Refused;
        case WSAETIMEDOUT:
            return TcpConnectError::TimedOut;
        default:
            return TcpConnectError::Other;
    }
}

// Connects one address within the time left; 0 and the socket, or the
// Winsock error.
int connectAddress(const addrinfo& address, std::chrono::steady_clock::time_point deadline, SOCKET& socket) {
    socket = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (socket == INVALID_SOCKET) return WSAGetLastError();
    u_long nonBlocking = 1;
    int error = 0;
    if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) error = WSAGetLastError();
    if (error == 0 && ::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            long ms = left.count() > 0 ? static_cast<long>(left.count()) : 0;
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(socket, &writable);
            FD_SET(socket, &failed);
            timeval wait{ms / 1000, (ms % 1000) * 1000};
            int selected = select(0, nullptr, &writable, &failed, &wait);
            if (selected == 0) {
                error = WSAETIMEDOUT;
            } else if (selected < 0) {
                error = WSAGetLastError();
            } else {
                int size = sizeof error;
                if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
                    error = WSAGetLastError();
                if (error == 0 && FD_ISSET(socket, &failed)) error = WSAECONNREFUSED;
            }
        }
    }
    if (error != 0) {
        closesocket(socket);
        socket = INVALID_SOCKET;
        return error;
    }
    // Frames are small and go one by one: send each at once.
    BOOL on = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return 0;
}

}  // namespace

TcpConnection connectTcpGateway(const std::string& target, int timeoutMs) {
    TcpConnection result;
    auto failWith = [&](TcpConnectError error, int systemError, const std::string& why = {}) {
        result.error = error;
        result.systemError = systemError;
        result.message = tcpConnectMessage(target, error, systemError, timeoutMs, why);
        return result;
    };
    TcpTarget parsed;
    std::string why;
    if (!parseTcpTarget(target, parsed, why)) return failWith(TcpConnectError::BadTarget, 0, why);
    if (!winsockReady()) return failWith(TcpConnectError::Other, WSASYSNOTREADY);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    std::string service = std::to_string(parsed.port);
    int resolved = getaddrinfo(parsed.host.c_str(), service.c_str(), &hints, &addresses);
    if (resolved != 0 || addresses == nullptr) return failWith(TcpConnectError::UnknownHost, resolved);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    SOCKET socket = INVALID_SOCKET;
    int error = 0;
    int refused = 0;
    for (addrinfo* a = addresses; a != nullptr && socket == INVALID_SOCKET; a = a->ai_next) {
        error = connectAddress(*a, deadline, socket);
        // A name with several addresses: "refused" on one of them says more
        // than a later time-out on another.
        if (error == WSAECONNREFUSED) refused = error;
        if (error == WSAETIMEDOUT) break;
    }
    freeaddrinfo(addresses);
    if (socket == INVALID_SOCKET) {
        if (refused != 0 && error != WSAETIMEDOUT) error = refused;
        return failWith(connectErrorOf(error), error);
    }
    result.device = std::make_shared<TcpDevice>(socket, target);
    return result;
}
