// The POSIX back end of the TCP device: a non-blocking stream socket.

#include <cerrno>
#include <chrono>
#include <mutex>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "serial/tcp_device_state.h"

namespace {

// Socket errors after which the connection is over: the gateway closed or
// reset it, or the way to it broke.
constexpr int goneErrors[] = {EPIPE,        ECONNRESET,  ECONNABORTED, ENOTCONN, ETIMEDOUT,
                              EHOSTUNREACH, ENETUNREACH, ENETDOWN,     ENETRESET};

// One connection. Close may come from another thread than reads and writes:
// the mutex makes them exclude each other, and after close both fail.
class TcpDevice final : public PortDevice {
public:
    TcpDevice(int fd, std::string target) : fd_(fd), state_(std::move(target), goneErrors, EBADF) {}
    ~TcpDevice() override { close(); }

    bool write(const std::uint8_t* bytes, int count) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!state_.usable(fd_ >= 0)) return false;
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
            return state_.fail(n < 0 ? errno : EPIPE, "write");
        }
        state_.noteSuccess();
        return true;
    }

    bool read(std::uint8_t* buffer, int capacity, int& count) override {
        count = 0;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!state_.usable(fd_ >= 0)) return false;
        if (capacity <= 0) return true;
        ssize_t n = ::recv(fd_, buffer, static_cast<size_t>(capacity), MSG_DONTWAIT);
        if (n > 0) {
            count = static_cast<int>(n);
            state_.noteSuccess();
            return true;
        }
        if (n == 0) return state_.closedByPeer();
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            state_.noteSuccess();
            return true;
        }
        return state_.fail(errno, "read");
    }

    void close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ < 0) return;
        ::close(fd_);
        fd_ = -1;
    }

    PortFailureInfo lastFailure() const override { return state_.lastFailure(); }

private:
    std::mutex mutex_;
    int fd_;                // -1 once closed
    TcpDeviceState state_;  // under the mutex
};

constexpr TcpConnectErrors connectErrors{ECONNREFUSED, ETIMEDOUT};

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

TcpConnection openTcpSocket(const TcpTarget& parsed, const std::string& target, int timeoutMs) {
    TcpConnection result;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    std::string service = std::to_string(parsed.port);
    int resolved = getaddrinfo(parsed.host.c_str(), service.c_str(), &hints, &addresses);
    if (resolved != 0 || addresses == nullptr) {
        result.error = TcpConnectError::UnknownHost;
        result.systemError = resolved;
        return result;
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int fd = -1;
    for (addrinfo* a = addresses; a != nullptr && fd < 0; a = a->ai_next) {
        int error = connectAddress(*a, deadline, fd);
        if (error != 0 && !noteAddressFailure(result, error, connectErrors)) break;
    }
    freeaddrinfo(addresses);
    if (fd < 0) return result;
    TcpConnection connected;  // what earlier addresses failed with no longer counts
    connected.device = std::make_shared<TcpDevice>(fd, target);
    return connected;
}
