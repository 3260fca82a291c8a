// The POSIX back end of the TCP device: a non-blocking stream socket.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "mbus/core/debug_protocol.h"
#include "serial/serial_port_tcp.h"

namespace {

// Socket errors after which the connection is over: the gateway closed or
// reset it, or the way to it broke. Everything else counts as Other.
constexpr int goneErrors[] = {EPIPE,        ECONNRESET,  ECONNABORTED, ENOTCONN, ETIMEDOUT,
                              EHOSTUNREACH, ENETUNREACH, ENETDOWN,     ENETRESET};

PortFailure socketFailureOf(int error) {
    if (error == 0) return PortFailure::None;
    for (int gone : goneErrors) {
        if (gone == error) return PortFailure::Gone;
    }
    return PortFailure::Other;
}

// One connection. Close may come from another thread than reads and writes:
// the mutex makes them exclude each other, and after close both fail.
class TcpDevice final : public PortDevice {
public:
    TcpDevice(int fd, std::string target) : fd_(fd), target_(std::move(target)) {}
    ~TcpDevice() override { close(); }

    bool write(const std::uint8_t* bytes, int count) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!usable()) return false;
        int taken = 0;
        while (taken < count) {
            ssize_t n = ::send(fd_, bytes + taken, static_cast<size_t>(count - taken), MSG_NOSIGNAL);
            if (n > 0) {
                taken += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The socket's send buffer is full: wait for room.
                pollfd room{fd_, POLLOUT, 0};
                poll(&room, 1, 50);
                continue;
            }
            return fail(n < 0 ? errno : EPIPE, "write");
        }
        noteSuccess();
        return true;
    }

    bool read(std::uint8_t* buffer, int capacity, int& count) override {
        count = 0;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!usable()) return false;
        if (capacity <= 0) return true;
        ssize_t n = ::recv(fd_, buffer, static_cast<size_t>(capacity), MSG_DONTWAIT);
        if (n > 0) {
            count = static_cast<int>(n);
            noteSuccess();
            return true;
        }
        if (n == 0) return closedByPeer();
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            noteSuccess();
            return true;
        }
        return fail(errno, "read");
    }

    void close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ < 0) return;
        ::close(fd_);
        fd_ = -1;
    }

    PortFailureInfo lastFailure() const override {
        return {static_cast<PortFailure>(failureKind_.load()), failureError_.load()};
    }

private:
    // With the lock held: false (and the failure noted) once closed or gone.
    bool usable() {
        if (fd_ < 0) {
            note(PortFailure::Other, EBADF);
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
    int fd_;  // -1 once closed
    std::string target_;
    bool gone_ = false;  // the connection is over; under the mutex
    int goneError_ = 0;
    // Written under the mutex, read by anyone.
    std::atomic<std::int32_t> failureKind_{static_cast<std::int32_t>(PortFailure::None)};
    std::atomic<int> failureError_{0};
};

TcpConnectError connectErrorOf(int error) {
    switch (error) {
        case ECONNREFUSED:
            return TcpConnectError::Refused;
        case ETIMEDOUT:
            return TcpConnectError::TimedOut;
        default:
            return TcpConnectError::Other;
    }
}

// Connects one address within the time left; 0 and the socket, or the errno.
int connectAddress(const addrinfo& address, std::chrono::steady_clock::time_point deadline, int& fd) {
    fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) return errno;
    int error = 0;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        while (error == EINPROGRESS || error == EINTR) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                error = ETIMEDOUT;
                break;
            }
            pollfd done{fd, POLLOUT, 0};
            int polled = poll(&done, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno == EINTR) continue;
            if (polled < 0) {
                error = errno;
                break;
            }
            if (polled == 0) continue;  // the deadline check above ends it
            socklen_t size = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
            break;
        }
    }
    if (error != 0) {
        ::close(fd);
        fd = -1;
        return error;
    }
    // Frames are small and go one by one: send each at once.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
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

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    std::string service = std::to_string(parsed.port);
    int resolved = getaddrinfo(parsed.host.c_str(), service.c_str(), &hints, &addresses);
    if (resolved != 0 || addresses == nullptr) return failWith(TcpConnectError::UnknownHost, resolved);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int fd = -1;
    int error = 0;
    int refused = 0;
    for (addrinfo* a = addresses; a != nullptr && fd < 0; a = a->ai_next) {
        error = connectAddress(*a, deadline, fd);
        // A name with several addresses: "refused" on one of them says more
        // than a later time-out on another.
        if (error == ECONNREFUSED) refused = error;
        if (error == ETIMEDOUT) break;
    }
    freeaddrinfo(addresses);
    if (fd < 0) {
        if (refused != 0 && error != ETIMEDOUT) error = refused;
        return failWith(connectErrorOf(error), error);
    }
    result.device = std::make_shared<TcpDevice>(fd, target);
    return result;
}
