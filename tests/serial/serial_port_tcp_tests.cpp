// The TCP device against a listener of the test's own on 127.0.0.1 (a free
// port), in both builds: natively the POSIX back end, under Wine Winsock.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mbus/core/debug_protocol.h"
#include "serial/serial_port.h"
#include "serial/serial_port_tcp.h"

namespace {

#ifdef _WIN32
using Socket = SOCKET;
// Winsock's SOCKET is unsigned, so a test for a negative value could never catch a failure there;
// the tests compare with this constant instead.
constexpr Socket noSocket = INVALID_SOCKET;
void closeSocket(Socket s) { closesocket(s); }
#else
using Socket = int;
constexpr Socket noSocket = -1;
void closeSocket(Socket s) { ::close(s); }
#endif

// A listening socket on 127.0.0.1 at a port the system picks.
struct Listener {
    Socket socket = noSocket;
    // Stays 0 when bind or listen fails, so a test can tell from it that nothing is listening.
    int port = 0;

    explicit Listener(int backlog = 4) {
#ifdef _WIN32
        // Winsock refuses socket calls until it has been started. Further starts in the same
        // process are allowed and merely counted, so every Listener can make its own.
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
#endif
        socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 asks the system for a free port. The number is known only after bind, which is
        // why getsockname reads the address back below.
        address.sin_port = 0;
        if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(socket, backlog) != 0)
            return;
        socklen_t size = sizeof address;
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
        // The port comes back in network byte order. Left unswapped on a little-endian machine,
        // 10001 (0x2711) would turn into 4391 (0x1127) in target().
        port = ntohs(address.sin_port);
    }
    ~Listener() {
        if (socket != noSocket) closeSocket(socket);
    }
    std::string target() const { return "127.0.0.1:" + std::to_string(port); }
    // Blocks until a connection is queued. The tests call it after connectTcpGateway has
    // succeeded, so one is already waiting. The returned socket belongs to the caller; the
    // destructor closes the listening one alone.
    Socket accept() const { return ::accept(socket, nullptr, nullptr); }
};

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads until `wanted` bytes came or a second has passed.
std::vector<std::uint8_t> readSome(PortDevice& device, std::size_t wanted) {
    std::vector<std::uint8_t> got;
    std::uint8_t buffer[SerialPort::readChunk];
    // 200 rounds with 5 ms after each empty read give the second. A failed read also ends the
    // loop, and the bytes so far are returned, so the caller has to check the size.
    for (int waits = 0; got.size() < wanted && waits < 200; ++waits) {
        int count = -1;
        if (!device.read(buffer, sizeof buffer, count)) break;
        got.insert(got.end(), buffer, buffer + count);
        if (count == 0) pause(5);
    }
    return got;
}

// Rows that parse are checked for both parts; for the others host and port are placeholders, and
// what counts is that a reason is given.
TEST(TcpTarget, AcceptsHostAndPortStrictly) {
    struct Row {
        const char* text;
        bool valid;
        const char* host;
        int port;
    };
    constexpr Row rows[] = {
        {"127.0.0.1:10001", true, "127.0.0.1", 10001},
        {"gateway-3.example.org:1", true, "gateway-3.example.org", 1},
        {"localhost:65535", true, "localhost", 65535},
        {"localhost:65536", false, "", 0},
        {"localhost:0", false, "", 0},
        {"localhost:010", false, "", 0},  // no leading zeros
        {"localhost:+80", false, "", 0},  // no sign
        {"localhost:80x", false, "", 0},
        {"localhost:", false, "", 0},
        {"localhost", false, "", 0},
        {":80", false, "", 0},
        {"a:b:80", false, "", 0},
        {"[::1]:80", false, "", 0},  // IPv6 in brackets is not supported
        {"-host:80", false, "", 0},
        {"host-.lan:80", false, "", 0},
        {"host..lan:80", false, "", 0},
        {"host.:80", false, "", 0},
        {"ho st:80", false, "", 0},
        {"host;rm -rf:80", false, "", 0},
        {"$(reboot):80", false, "", 0},
        {" host:80", false, "", 0},
        {"", false, "", 0},
    };
    for (const Row& row : rows) {
        TcpTarget target;
        std::string why;
        EXPECT_EQ(parseTcpTarget(row.text, target, why), row.valid) << row.text;
        if (row.valid) {
            EXPECT_EQ(target.host, row.host);
            EXPECT_EQ(target.port, row.port);
        } else {
            EXPECT_FALSE(why.empty()) << row.text;
        }
    }
    TcpTarget target;
    std::string why;
    // A host label may have at most 63 characters: 250 in one label fails, while the next line
    // passes with exactly 63 before the dot.
    EXPECT_FALSE(parseTcpTarget(std::string(250, 'a') + ":80", target, why)) << "a label of 250 characters";
    EXPECT_TRUE(parseTcpTarget(std::string(63, 'a') + ".lan:80", target, why));
}

TEST(TcpConnect, FailuresSayWhatWentWrongAndNameTheTarget) {
    // 99999 is above 65535, so the text is turned down while parsing, and the parser's reason ends
    // up in the message.
    TcpConnection bad = connectTcpGateway("gateway:99999");
    EXPECT_EQ(bad.device, nullptr);
    EXPECT_EQ(bad.error, TcpConnectError::BadTarget);
    EXPECT_EQ(bad.message, "bad gateway address \"gateway:99999\": port must be a number 1..65535");

    int freePort = 0;
    {
        Listener closed;  // a port nobody listens on any more
        // Copied out before the block ends. The destructor then closes the listening socket, so
        // the connect below is refused at once instead of waiting for an answer.
        freePort = closed.port;
    }
    std::string target = "127.0.0.1:" + std::to_string(freePort);
    TcpConnection refused = connectTcpGateway(target);
    EXPECT_EQ(refused.device, nullptr);
    EXPECT_EQ(refused.error, TcpConnectError::Refused);
    // The code itself differs between POSIX and Winsock, so the test asks just for one that is not
    // 0.
    EXPECT_NE(refused.systemError, 0);
    EXPECT_EQ(refused.message, "cannot connect to " + target + ": connection refused");

    // The top-level name "invalid" is reserved and does not resolve, so this needs no particular
    // network.
    TcpConnection unknown = connectTcpGateway("no-such-gateway.invalid:10001");
    EXPECT_EQ(unknown.device, nullptr);
    EXPECT_EQ(unknown.error, TcpConnectError::UnknownHost);
    EXPECT_EQ(unknown.message, "cannot connect to no-such-gateway.invalid:10001: unknown host");
}

TEST(TcpConnect, ExchangesBytesAndReadsReturnAtOnce) {
    Listener gateway;
    ASSERT_NE(gateway.port, 0);
    // The system completes the handshake for a queued connection, so this returns before accept is
    // called and one thread can play both ends.
    TcpConnection connection = connectTcpGateway(gateway.target());
    ASSERT_NE(connection.device, nullptr) << connection.message;
    EXPECT_EQ(connection.error, TcpConnectError::None);
    EXPECT_TRUE(connection.message.empty());
    Socket peer = gateway.accept();
    ASSERT_NE(peer, noSocket);
    PortDevice& device = *connection.device;

    std::uint8_t buffer[16];
    // Starts at -1 so that a read which leaves the count unset is noticed.
    int count = -1;
    EXPECT_TRUE(device.read(buffer, sizeof buffer, count)) << "nothing there yet";
    // True with a count of 0 means "nothing yet"; a connection that has ended makes read return
    // false.
    EXPECT_EQ(count, 0);

    const std::uint8_t frame[5] = {0x10, 0x40, 0x01, 0x41, 0x16};
    ASSERT_TRUE(device.write(frame, 5));
    char received[5] = {};
    int taken = 0;
    while (taken < 5) {
        // TCP is a byte stream and may hand over the five bytes in pieces, so each round asks for
        // what is still missing. A result of 0 or less means the connection ended or failed.
        int n = static_cast<int>(recv(peer, received + taken, 5 - taken, 0));
        ASSERT_GT(n, 0);
        taken += n;
    }
    EXPECT_EQ(std::vector<std::uint8_t>(received, received + 5), std::vector<std::uint8_t>(frame, frame + 5));

    // Twenty bytes arrive; a read with room for eight takes eight.
    std::vector<char> answer(20);
    // The values count up from 0xE0, so each byte tells its position: after eight are taken the
    // next is 0xE8, and the twentieth is 0xF3.
    for (int i = 0; i < 20; ++i) answer[i] = static_cast<char>(0xE0 + i);
    ASSERT_EQ(send(peer, answer.data(), 20, 0), 20);
    // The read does not wait, so the bytes need time to arrive first; without the pause it could
    // find fewer than eight.
    pause(50);
    ASSERT_TRUE(device.read(buffer, 8, count));
    EXPECT_EQ(count, 8);
    EXPECT_EQ(buffer[0], 0xE0);
    // The other twelve must still be there: the short read neither drops nor repeats bytes.
    std::vector<std::uint8_t> rest = readSome(device, 12);
    ASSERT_EQ(rest.size(), 12u);
    EXPECT_EQ(rest[0], 0xE8);
    EXPECT_EQ(rest[11], 0xF3);
    EXPECT_EQ(device.lastFailure().kind, PortFailure::None);
    closeSocket(peer);
    device.close();
}

TEST(TcpConnect, ConnectionClosedByTheGatewayIsGoneWithOneDebugLine) {
    std::vector<std::string> lines;
    // The sink holds a reference to the local vector, so the test's last step replaces it with an
    // empty one.
    setDebugProtocolSink([&](const char* text) { lines.emplace_back(text); });
    Listener gateway;
    TcpConnection connection = connectTcpGateway(gateway.target());
    ASSERT_NE(connection.device, nullptr) << connection.message;
    // The far side accepts and hangs up at once; the pause lets the close arrive before the first
    // read looks for it.
    closeSocket(gateway.accept());
    pause(50);

    std::uint8_t buffer[16];
    int count = -1;
    EXPECT_FALSE(connection.device->read(buffer, sizeof buffer, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(connection.device->lastFailure().kind, PortFailure::Gone);
    const std::uint8_t frame[5] = {0x10, 0x40, 0x01, 0x41, 0x16};
    EXPECT_FALSE(connection.device->write(frame, 5)) << "every further call fails";
    EXPECT_EQ(connection.device->lastFailure().kind, PortFailure::Gone);
    EXPECT_FALSE(connection.device->read(buffer, sizeof buffer, count));
    // Three calls have failed by now, yet one line is expected: the loss is reported when it is
    // first noticed and not repeated.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "TCP " + gateway.target() + ": connection closed by the gateway\n");

    connection.device->close();
    // Closing on our side changes the kind from Gone to Other, so a caller can tell its own close
    // from a lost gateway.
    EXPECT_FALSE(connection.device->read(buffer, sizeof buffer, count));
    EXPECT_EQ(connection.device->lastFailure().kind, PortFailure::Other) << "closed by the program";
    setDebugProtocolSink({});
}

#ifndef _WIN32
// A listener that never accepts, with its queue full: the handshake gets no
// answer (Linux drops the SYN), so the attempt ends at the time-out.
TEST(TcpConnect, NoAnswerEndsAtTheTimeOut) {
    Listener gateway(0);
    std::vector<TcpConnection> queued;
    TcpConnection result;
    // Even with a backlog of 0 the system may let some connections through, so the test connects
    // until one attempt fails, at most eight times.
    for (int i = 0; i < 8; ++i) {
        result = connectTcpGateway(gateway.target(), 300);
        if (result.device == nullptr) break;
        queued.push_back(result);
    }
    ASSERT_EQ(result.device, nullptr) << "the queue never filled";
    EXPECT_EQ(result.error, TcpConnectError::TimedOut);
    EXPECT_EQ(result.message, "cannot connect to " + gateway.target() + ": no answer within 300 ms");
}
#endif

}  // namespace
