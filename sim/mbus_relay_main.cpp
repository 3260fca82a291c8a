// mbus-relay: a TCP relay that delays what it passes on, in both
// directions, like the network between a master and an M-Bus/Ethernet
// gateway: each chunk read is delivered half a round trip later, give or
// take half the jitter (pseudo-random, the same run after run), never
// before a chunk read earlier. One client at a time; for each client a new
// connection to the target.
//
//   mbus-relay --listen [HOST:]PORT --to HOST:PORT [--round-trip MS] [--jitter MS] [--ready-file PATH]

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string listenHost = "127.0.0.1";
    // -1 means not given; parse() fails unless both ports were set.
    int listenPort = -1;
    std::string toHost;
    int toPort = -1;
    int roundTripMs = 0;
    int jitterMs = 0;
    std::string readyFile;
};

// HOST:PORT or PORT; false when the port is no number 0..65535.
bool splitHostPort(const std::string& text, std::string& host, int& port) {
    const std::size_t colon = text.rfind(':');
    const std::string portText = colon == std::string::npos ? text : text.substr(colon + 1);
    if (colon != std::string::npos) host = text.substr(0, colon);
    // At most five digits, so atoi cannot overflow; 99999 gets past this and fails the range check
    // below.
    if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::atoi(portText.c_str());
    return port <= 65535;
}

bool wholeMs(const char* text, int& value) {
    const std::string s = text;
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::atoi(text);
    return value <= 60000;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes a value, so a name in the last place is an error.
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (arg == "--listen") {
            if (!splitHostPort(value, o.listenHost, o.listenPort)) return false;
        } else if (arg == "--to") {
            if (!splitHostPort(value, o.toHost, o.toPort) || o.toHost.empty()) return false;
        } else if (arg == "--round-trip") {
            if (!wholeMs(value, o.roundTripMs)) return false;
        } else if (arg == "--jitter") {
            if (!wholeMs(value, o.jitterMs)) return false;
        } else if (arg == "--ready-file") {
            o.readyFile = value;
        } else {
            return false;
        }
    }
    return o.listenPort >= 0 && o.toPort >= 0;
}

// Bytes on their way, each chunk with the moment it is handed on.
struct Delayed {
    Clock::time_point at;
    std::vector<std::uint8_t> bytes;
};

// Holds the chunks of one way through the relay. take() gives each chunk its due time and queues
// it, dueInMs() tells the loop how long it may sleep, and deliver() sends what is due from the
// front. Due times in the queue do not decrease, so looking at the front is enough.
class Direction {
public:
    Direction(int halfMs, int jitterMs, std::uint32_t seed) : halfMs_(halfMs), jitterMs_(jitterMs), seed_(seed) {}

    void take(const std::uint8_t* bytes, int count) {
        Clock::time_point at = Clock::now() + std::chrono::milliseconds(halfMs_ + jitter());
        // If the last chunk is due at 130 ms and the jitter puts the new one at 120, the new one
        // is moved to 130 as well.
        if (!queue_.empty() && at < queue_.back().at) at = queue_.back().at;  // order is kept
        queue_.push_back({at, std::vector<std::uint8_t>(bytes, bytes + count)});
    }

    // Hands on what is due; false when the far side is gone.
    bool deliver(int fd) {
        while (!queue_.empty() && queue_.front().at <= Clock::now()) {
            const std::vector<std::uint8_t>& b = queue_.front().bytes;
            std::size_t sent = 0;
            while (sent < b.size()) {
                // send may take only part of a chunk, hence the loop. MSG_NOSIGNAL turns a closed
                // connection into an error return instead of a SIGPIPE.
                const ssize_t n = ::send(fd, b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return false;
                sent += static_cast<std::size_t>(n);
            }
            queue_.pop_front();
        }
        return true;
    }

    // Milliseconds until the next chunk is due, -1 when none waits.
    int dueInMs() const {
        if (queue_.empty()) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(queue_.front().at - Clock::now());
        // The cast cuts off fractions: 0.4 ms would become 0, and poll would return at once, over
        // and over, until the chunk is due. Adding 1 makes it sleep past that moment.
        return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
    }

private:
    // -jitter/2 .. +jitter/2, never below -half.
    int jitter() {
        if (jitterMs_ <= 0) return 0;
        seed_ = seed_ * 1664525u + 1013904223u;
        // With a jitter of 10 the remainder is 0..10 and j is -5..5. The shift drops the low bits,
        // which repeat after few steps in this kind of generator. With a half of 3, a j of -5 is
        // raised to -3, so no delay is negative.
        const int j = static_cast<int>((seed_ >> 8) % static_cast<std::uint32_t>(jitterMs_ + 1)) - jitterMs_ / 2;
        return j < -halfMs_ ? -halfMs_ : j;
    }

    int halfMs_;
    int jitterMs_;
    std::uint32_t seed_;
    std::deque<Delayed> queue_;
};

// Tries the addresses found in turn until one connects. The caller owns the returned socket; -1
// means there is none.
int connectTo(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd >= 0) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

// Relays one client until either side closes.
void relay(int client, const Options& o) {
    const int target = connectTo(o.toHost, o.toPort);
    if (target < 0) {
        std::fprintf(stderr, "mbus-relay: cannot connect to %s:%d\n", o.toHost.c_str(), o.toPort);
        return;
    }
    Direction up(o.roundTripMs / 2, o.jitterMs, 0x9E3779B9u);
    // Takes the rest of an odd round trip: 25 ms gives 12 up and 13 down. The different seeds give
    // each way its own jitter sequence.
    Direction down(o.roundTripMs - o.roundTripMs / 2, o.jitterMs, 0x7F4A7C15u);
    std::uint8_t buffer[4096];
    for (;;) {
        pollfd fds[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
        // Becomes the shorter of the two waits; it stays -1 when nothing is queued, which lets
        // poll wait for input without a limit.
        int wait = -1;
        for (int due : {up.dueInMs(), down.dueInMs()})
            if (due >= 0 && (wait < 0 || due < wait)) wait = due;
        if (::poll(fds, 2, wait) < 0) break;
        bool open = true;
        // A hang-up or an error goes through recv too, so data still readable is taken first; a
        // result of 0 or less then ends the relay.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                open = false;
            else
                up.take(buffer, static_cast<int>(n));
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(target, buffer, sizeof buffer, 0);
            if (n <= 0)
                open = false;
            else
                down.take(buffer, static_cast<int>(n));
        }
        if (!up.deliver(target) || !down.deliver(client) || !open) break;
    }
    ::close(target);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: mbus-relay --listen [HOST:]PORT --to HOST:PORT [--round-trip MS] [--jitter MS] "
                     "[--ready-file PATH]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(o.listenPort));
    // inet_pton accepts a numeric IPv4 address only, so a host name ends in the message below.
    if (inet_pton(AF_INET, o.listenHost.c_str(), &address.sin_addr) != 1 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0) {
        std::fprintf(stderr, "mbus-relay: cannot listen on %s:%d\n", o.listenHost.c_str(), o.listenPort);
        return 1;
    }
    // With port 0 the system picks a free one; getsockname fetches it for the message and the
    // ready file.
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    std::printf("mbus-relay: ready on %s:%d, round trip %d ms, jitter %d ms\n", o.listenHost.c_str(), port,
                o.roundTripMs, o.jitterMs);
    // Output to a pipe or file is buffered in blocks; without the flush a program waiting for this
    // line would not see it yet.
    std::fflush(stdout);
    // Written after listen() has succeeded, so whoever waits for the port in this file can
    // connect.
    if (!o.readyFile.empty()) std::ofstream(o.readyFile) << port << "\n";
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Blocks until this client is done; further ones wait in the listen queue.
        relay(client, o);
        ::close(client);
    }
}
