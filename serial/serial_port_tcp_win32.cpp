// The Win32 back end of the TCP device: a non-blocking Winsock stream socket.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <mutex>

#include "serial/tcp_device_state.h"

namespace {

// Socket errors after which the connection is over: the gateway closed or
// reset it, or the way to it broke.
constexpr int goneErrors[] = {WSAECONNRESET,   WSAECONNABORTED, WSAENOTCONN, WSAESHUTDOWN, WSAETIMEDOUT,
                              WSAEHOSTUNREACH, WSAENETUNREACH,  WSAENETDOWN, WSAENETRESET};

// Winsock is started once for the program's life.
bool winsockReady() {
    // The initialiser runs once even if several threads arrive together, and its result is kept:
    // after a failed start each later call returns false without trying again.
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
    // Takes ownership of a connected socket that connectAddress has already made non-blocking; the
    // read and write loops rely on that mode.
    TcpDevice(SOCKET socket, std::string target)
        : socket_(socket), state_(std::move(target), goneErrors, WSAENOTSOCK) {}
    ~TcpDevice() override { close(); }

    // Succeeds only once all count bytes are handed to the socket. send may take fewer: of 12
    // bytes it takes 8, taken becomes 8, and the next pass offers the remaining 4. The mutex is
    // held throughout, so frames of two writers cannot mix.
    bool write(const std::uint8_t* bytes, int count) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!state_.usable(socket_ != INVALID_SOCKET)) return false;
        int taken = 0;
        while (taken < count) {
            int n = ::send(socket_, reinterpret_cast<const char*>(bytes + taken), count - taken, 0);
            if (n > 0) {
                taken += n;
                continue;
            }
            // A send that returns 0 sets no error code, so one from goneErrors is supplied.
            int error = n == 0 ? WSAECONNRESET : WSAGetLastError();
            if (error == WSAEWOULDBLOCK || error == WSAEINTR) {
                // The socket's send buffer is full: wait for room.
                fd_set room;
                // select overwrites the set, so it is rebuilt on each pass.
                FD_ZERO(&room);
                FD_SET(socket_, &room);
                timeval wait{0, 50000};
                // Waits at most 50 ms. The result is not needed, because the next send shows
                // whether there is room.
                select(0, nullptr, &room, nullptr, &wait);
                continue;
            }
            return state_.fail(error, "write");
        }
        state_.noteSuccess();
        return true;
    }

    bool read(std::uint8_t* buffer, int capacity, int& count) override {
        count = 0;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!state_.usable(socket_ != INVALID_SOCKET)) return false;
        // Asking recv for 0 bytes could return 0, which below would pass for a closed connection.
        if (capacity <= 0) return true;
        int n = ::recv(socket_, reinterpret_cast<char*>(buffer), capacity, 0);
        if (n > 0) {
            count = n;
            state_.noteSuccess();
            return true;
        }
        if (n == 0) return state_.closedByPeer();
        int error = WSAGetLastError();
        // Nothing has arrived yet: a success with count 0, not a failure.
        if (error == WSAEWOULDBLOCK || error == WSAEINTR) {
            state_.noteSuccess();
            return true;
        }
        return state_.fail(error, "read");
    }

    // May be called repeatedly, as the destructor calls it too. The INVALID_SOCKET mark keeps
    // later calls off a handle value that Winsock may have given to another socket.
    void close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (socket_ == INVALID_SOCKET) return;
        closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }

    PortFailureInfo lastFailure() const override { return state_.lastFailure(); }

private:
    std::mutex mutex_;
    SOCKET socket_;         // INVALID_SOCKET once closed
    TcpDeviceState state_;  // under the mutex
};

constexpr TcpConnectErrors connectErrors{WSAECONNREFUSED, WSAETIMEDOUT};

// Connects one address within the time left; 0 and the socket, or the
// Winsock error.
int connectAddress(const addrinfo& address, std::chrono::steady_clock::time_point deadline, SOCKET& socket) {
    socket = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (socket == INVALID_SOCKET) return WSAGetLastError();
    u_long nonBlocking = 1;
    int error = 0;
    // Must come before connect, which would otherwise block for the system's own time-out instead
    // of returning WSAEWOULDBLOCK.
    if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) error = WSAGetLastError();
    if (error == 0 && ::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // With the deadline already past, 0 makes select look once without waiting.
            long ms = left.count() > 0 ? static_cast<long>(left.count()) : 0;
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(socket, &writable);
            // Winsock reports a failed connect in the except set, not in the writable one, so both
            // are watched.
            FD_SET(socket, &failed);
            // Split into seconds and microseconds: 2350 ms gives 2 and 350000.
            timeval wait{ms / 1000, (ms % 1000) * 1000};
            int selected = select(0, nullptr, &writable, &failed, &wait);
            if (selected == 0) {
                error = WSAETIMEDOUT;
            } else if (selected < 0) {
                error = WSAGetLastError();
            } else {
                int size = sizeof error;
                // Replaces the WSAEWOULDBLOCK still in error with the outcome of the connect; 0
                // means connected.
                if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
                    error = WSAGetLastError();
                // Without this, a failed connect that left no error code would count as connected.
                if (error == 0 && FD_ISSET(socket, &failed)) error = WSAECONNREFUSED;
            }
        }
    }
    if (error != 0) {
        closesocket(socket);
        // The caller's loop takes any other value for a connected socket.
        socket = INVALID_SOCKET;
        return error;
    }
    // Frames are small and go one by one: send each at once.
    BOOL on = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return 0;
}

}  // namespace

TcpConnection openTcpSocket(const TcpTarget& parsed, const std::string& target, int timeoutMs) {
    TcpConnection result;
    // Has to precede getaddrinfo, which fails until Winsock is started.
    if (!winsockReady()) {
        result.error = TcpConnectError::Other;
        result.systemError = WSASYSNOTREADY;
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    std::string service = std::to_string(parsed.port);
    int resolved = getaddrinfo(parsed.host.c_str(), service.c_str(), &hints, &addresses);
    if (resolved != 0 || addresses == nullptr) {
        result.error = TcpConnectError::UnknownHost;
        result.systemError = resolved;
        return result;
    }

    // Set after the lookup and shared by all addresses: of 5000 ms, a first address that fails
    // after 2000 leaves 3000 for the rest.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    SOCKET socket = INVALID_SOCKET;
    for (addrinfo* a = addresses; a != nullptr && socket == INVALID_SOCKET; a = a->ai_next) {
        int error = connectAddress(*a, deadline, socket);
        if (error != 0 && !noteAddressFailure(result, error, connectErrors)) break;
    }
    // Freed only after the loop, which reads the addresses from this list, and before either
    // return.
    freeaddrinfo(addresses);
    if (socket == INVALID_SOCKET) return result;
    TcpConnection connected;  // what earlier addresses failed with no longer counts
    connected.device = std::make_shared<TcpDevice>(socket, target);
    return connected;
}
