// mbus-sim: serves a simulated M-Bus on a pseudo-terminal or over TCP in
// real time.
//
// On a pty it opens a pty pair, makes the slave side reachable under the
// link path given on the command line, and plays the bus behind the master
// side: every frame a program writes to the link reaches the simulated
// devices that talk at the rate the program set on the line (read back with
// tcgetattr), and their answers come back byte by byte at the line rate.
// Over TCP it acts as a transparent M-Bus/Ethernet gateway: one client at a
// time, the line rate given on the command line (a socket has no termios).
// SIGINT or SIGTERM end it; it removes its link (and ready file) on the way
// out.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "mbus/core/baud_rates.h"
#include "mbus/core/manufacturer.h"
#include "crypto/platform_cipher.h"
#include "sim/simulated_bus.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void onStopSignal(int) { stopRequested = 1; }

struct Options {
    std::string link;
    std::string tcp;            // [HOST:]PORT to listen on instead of a pty
    std::int32_t baudRate = 0;  // the line rate over TCP (0: not given)
    std::string busFile;
    std::string readyFile;
    int verbosity = 1;  // 0 quiet, 1 frames, 2 frames and every byte delivered
};

void usage(FILE* out) {
    std::fputs(
        "usage: mbus-sim (--link PATH | --tcp [HOST:]PORT [--baud RATE]) [--bus FILE] [--ready-file PATH]\n"
        "                [--quiet | --verbose]\n"
        "  --link PATH        symlink to create for the pty's slave side (the port to open)\n"
        "  --tcp [HOST:]PORT  serve the bus over TCP like an M-Bus gateway, one client at a time;\n"
        "                     HOST an IPv4 address (default 127.0.0.1), PORT 0 takes a free port\n"
        "  --baud RATE        line rate of the bus behind the TCP port (default 9600)\n"
        "  --bus FILE         bus description file (default: the built-in demo bus)\n"
        "  --ready-file PATH  written with the pty's path once the bus is served\n"
        "  --quiet            log only start and end\n"
        "  --verbose          also log every byte as it is delivered and line-rate changes\n",
        out);
}

// A whole decimal number without sign or leading zero, at most `high`.
bool parseDecimal(const std::string& text, long high, long& value) {
    if (text.empty() || text.size() > 9 || (text[0] == '0' && text.size() > 1)) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= high;
}

bool parseLineRate(const std::string& text, std::int32_t& rate) {
    long value = 0;
    // The M-Bus rates a device can talk at: the tool's baud-rate table.
    if (!parseDecimal(text, highestBaudRate, value)) return false;
    const BaudRateRow* row = findBaudRate(static_cast<std::int32_t>(value));
    if (!row) return false;
    rate = row->rate;
    return true;
}

// "PORT" or "HOST:PORT" with a dotted IPv4 host; port 0 asks for a free one.
bool parseListenAddress(const std::string& text, sockaddr_in& address) {
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    std::string host = "127.0.0.1";
    std::string port = text;
    if (std::size_t colon = text.find(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    long number = 0;
    if (!parseDecimal(port, 65535, number)) return false;
    address.sin_port = htons(static_cast<std::uint16_t>(number));
    return inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1;
}

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (a == "--link") {
            if (!value(options.link)) return false;
        } else if (a == "--tcp") {
            if (!value(options.tcp)) return false;
        } else if (a == "--baud") {
            std::string rate;
            if (!value(rate) || !parseLineRate(rate, options.baudRate)) return false;
        } else if (a == "--bus") {
            if (!value(options.busFile)) return false;
        } else if (a == "--ready-file") {
            if (!value(options.readyFile)) return false;
        } else if (a == "--quiet" || a == "-q") {
            options.verbosity = 0;
        } else if (a == "--verbose" || a == "-v") {
            options.verbosity = 2;
        } else if (a == "--help" || a == "-h") {
            usage(stdout);
            std::exit(0);
        } else {
            return false;
        }
    }
    if (options.baudRate != 0 && options.tcp.empty()) return false;  // a pty carries its own rate
    return options.link.empty() != options.tcp.empty();
}

struct SpeedRow {
    speed_t speed;
    std::int32_t baudRate;
};
constexpr SpeedRow speeds[] = {
    {B300, 300},   {B600, 600},     {B1200, 1200},   {B2400, 2400},   {B4800, 4800},
    {B9600, 9600}, {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200},
};

// The rate the program on the slave side set, as the master side sees it.
std::int32_t lineRate(int fd, std::int32_t previous) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return previous;
    speed_t s = cfgetospeed(&t);
    for (const SpeedRow& row : speeds) {
        if (row.speed == s) return row.baudRate;
    }
    return previous;
}

// Wine's SetCommState with even parity asks for INPCK and PARENB; a pty
// drops PARENB but keeps INPCK, and the program's next SetCommState on it
// fails (tcsetattr: EINVAL), so it could not reopen its port after a rate
// change. The termios seen through the master is the slave's: clear INPCK
// there whenever it shows up (a real port keeps its parity and needs none
// of this).
void clearParityCheck(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0 || (t.c_iflag & INPCK) == 0) return;
    t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    tcsetattr(fd, TCSANOW, &t);
}

std::int64_t monotonicNs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

void printFrame(const char* direction, const SimFrame& frame) {
    std::printf("%12.6f %s %5d Bd ", frame.timeNs / 1e9, direction, frame.baudRate);
    for (std::uint8_t b : frame.bytes) std::printf(" %02X", b);
    if (!frame.fromMaster) std::printf("   (device %d)", frame.deviceIndex + 1);
    std::printf("\n");
    std::fflush(stdout);
}

bool writeAll(int fd, const std::uint8_t* bytes, int count) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, static_cast<std::size_t>(count));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return false;
        }
        bytes += n;
        count -= static_cast<int>(n);
    }
    return true;
}

bool writeReadyFile(const std::string& path, const char* ptyName) {
    std::string temporary = path + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "%s\n", ptyName);
    bool ok = std::fclose(f) == 0;
    return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Removes the link only while it still points at our pty.
void removeLink(const std::string& link, const char* ptyName) {
    char target[512];
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n < 0) return;
    target[n] = '\0';
    if (std::strcmp(target, ptyName) == 0) unlink(link.c_str());
}

// Where the bus is served: the master side of a pty, or a TCP listener
// with at most one client.
struct Channel {
    int master = -1;    // pty master (pty mode)
    int slave = -1;     // pty slave, kept open so the master never sees a hang-up
    int listener = -1;  // listening socket (TCP mode)
    int client = -1;    // the connected client, -1 while there is none
    char ptyName[256] = {};
    std::string tcpAddress;  // "HOST:PORT" as bound

    bool tcp() const { return listener >= 0; }
    // Where answers go; -1 while no one listens.
    int dataFd() const { return tcp() ? client : master; }
};

bool openPty(const Options& options, Channel& channel) {
    termios raw{};
    cfmakeraw(&raw);
    cfsetispeed(&raw, B9600);
    cfsetospeed(&raw, B9600);
    if (openpty(&channel.master, &channel.slave, channel.ptyName, &raw, nullptr) != 0) {
        std::fprintf(stderr, "mbus-sim: openpty: %s\n", std::strerror(errno));
        return false;
    }
    fcntl(channel.master, F_SETFL, fcntl(channel.master, F_GETFL) | O_NONBLOCK);
    // The slave stays open here too, so the master side never sees a hang-up
    // while the program on the link closes and reopens its port.

    struct stat existing {};
    if (lstat(options.link.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            std::fprintf(stderr, "mbus-sim: %s exists and is no symlink\n", options.link.c_str());
            return false;
        }
        unlink(options.link.c_str());  // a stale link of an earlier run
    }
    if (symlink(channel.ptyName, options.link.c_str()) != 0) {
        std::fprintf(stderr, "mbus-sim: symlink %s: %s\n", options.link.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool openListener(const Options& options, Channel& channel) {
    sockaddr_in address{};
    if (!parseListenAddress(options.tcp, address)) {
        std::fprintf(stderr, "mbus-sim: --tcp %s: expected PORT or IPV4:PORT, port 0..65535\n", options.tcp.c_str());
        return false;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::fprintf(stderr, "mbus-sim: socket: %s\n", std::strerror(errno));
        return false;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
        std::fprintf(stderr, "mbus-sim: --tcp %s: %s\n", options.tcp.c_str(), std::strerror(errno));
        close(fd);
        return false;
    }
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    channel.listener = fd;
    channel.tcpAddress = std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
    return true;
}

// A new connection: the first becomes the client, any other is closed at
// once (one master on the line at a time).
void acceptClient(Channel& channel, std::int64_t now, int verbosity) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    int fd = accept4(channel.listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
    if (channel.client >= 0) {
        if (verbosity >= 1)
            std::printf("%12.6f client %s:%u refused, another one is connected\n", now / 1e9, host,
                        ntohs(peer.sin_port));
        close(fd);
    } else {
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        channel.client = fd;
        if (verbosity >= 1) std::printf("%12.6f client %s:%u connected\n", now / 1e9, host, ntohs(peer.sin_port));
    }
    std::fflush(stdout);
}

// The client is gone: the wire time of what it sent and the line has not
// carried yet goes with it, so a client that flooded the line and left does
// not hold up the next one.
void dropClient(Channel& channel, SimulatedBus& bus, std::int64_t now, int verbosity) {
    close(channel.client);
    channel.client = -1;
    bus.setTimeNs(now);
    bus.dropMaster();
    if (verbosity >= 1) {
        std::printf("%12.6f client disconnected\n", now / 1e9);
        std::fflush(stdout);
    }
}

void closeChannel(const Options& options, Channel& channel) {
    if (!options.link.empty() && channel.ptyName[0] != '\0') removeLink(options.link, channel.ptyName);
    if (channel.client >= 0) close(channel.client);
    if (channel.listener >= 0) close(channel.listener);
    if (channel.slave >= 0) close(channel.slave);
    if (channel.master >= 0) close(channel.master);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        usage(stderr);
        return 2;
    }

    std::shared_ptr<SimulatedBus> bus;
    if (options.busFile.empty()) {
        bus = defaultBus();
    } else {
        bus = std::make_shared<SimulatedBus>();
        std::string error;
        if (!loadBusFile(options.busFile.c_str(), *bus, error)) {
            std::fprintf(stderr, "mbus-sim: %s: %s\n", options.busFile.c_str(), error.c_str());
            return 2;
        }
    }

    // Encrypted meters encrypt with the platform's AES.
    bus->setCipher(&platformCipher());

    Channel channel;
    bool opened = options.tcp.empty() ? openPty(options, channel) : openListener(options, channel);
    if (!opened) {
        closeChannel(options, channel);
        return 1;
    }

    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGHUP);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    auto start = std::chrono::steady_clock::now();
    bus->setRealTime(true);
    // Behind a pty the program's own rate is read back from the line; over
    // TCP the rate is the gateway's, given on the command line, and the
    // master's frames take their wire time as the gateway sends them on.
    std::int32_t rate =
        channel.tcp() ? (options.baudRate != 0 ? options.baudRate : 9600) : lineRate(channel.master, 9600);
    bus->setLineBaudRate(rate);
    bus->setMasterWireTime(channel.tcp());
    if (options.verbosity >= 1) {
        bus->setFrameObserver([](const SimFrame& f) { printFrame(f.fromMaster ? "RX" : "TX", f); });
    }

    if (channel.tcp())
        std::printf("mbus-sim: ready on %s (tcp, %d Bd), %d devices:\n", channel.tcpAddress.c_str(), rate,
                    bus->deviceCount());
    else
        std::printf("mbus-sim: ready on %s (%s), %d devices:\n", options.link.c_str(), channel.ptyName,
                    bus->deviceCount());
    for (int i = 0; i < bus->deviceCount(); ++i) {
        const SimDevice& d = bus->device(i);
        char letters[4];
        manufacturerLetters(static_cast<std::uint16_t>(d.manufacturer & 0x7FFF),
                            letters);  // the list always showed five bits a letter
        std::printf("  %d: %08x  %s  version %u  medium %u  address %u  %d Bd  %s\n", i + 1, d.id, letters, d.version,
                    d.medium, d.primaryAddress, d.baudRate, d.name.c_str());
    }
    std::fflush(stdout);
    const char* readyText = channel.tcp() ? channel.tcpAddress.c_str() : channel.ptyName;
    if (!options.readyFile.empty() && !writeReadyFile(options.readyFile, readyText)) {
        std::fprintf(stderr, "mbus-sim: cannot write %s\n", options.readyFile.c_str());
    }

    int status = 0;
    std::uint8_t buffer[512];
    while (!stopRequested) {
        std::int64_t now = monotonicNs(start);
        bus->setTimeNs(now);
        if (!channel.tcp()) {
            clearParityCheck(channel.master);
            std::int32_t current = lineRate(channel.master, rate);
            if (current != rate) {
                if (options.verbosity >= 2) std::printf("%12.6f line rate %d Bd\n", now / 1e9, current);
                rate = current;
                bus->setLineBaudRate(rate);
            }
        }

        // Answer bytes whose stop bit has passed. With no client connected
        // they fall on an empty line.
        int count = 0;
        bus->read(buffer, sizeof buffer, count);
        if (count > 0 && channel.dataFd() >= 0) {
            if (options.verbosity >= 2) {
                std::printf("%12.6f sent", now / 1e9);
                for (int i = 0; i < count; ++i) std::printf(" %02X", buffer[i]);
                std::printf("\n");
                std::fflush(stdout);
            }
            if (!writeAll(channel.dataFd(), buffer, count)) {
                if (channel.tcp()) {
                    dropClient(channel, *bus, now, options.verbosity);
                } else {
                    std::fprintf(stderr, "mbus-sim: write: %s\n", std::strerror(errno));
                    status = 1;
                    break;
                }
            }
        }

        std::int64_t next = bus->nextArrivalNs();
        // Idle, look at the line settings every 50 ms (see clearParityCheck).
        std::int64_t waitNs = next < 0 ? 50'000'000LL : next - monotonicNs(start);
        if (waitNs < 0) waitNs = 0;
        timespec timeout{static_cast<time_t>(waitNs / 1'000'000'000LL), static_cast<long>(waitNs % 1'000'000'000LL)};
        pollfd p[2] = {{channel.dataFd(), POLLIN, 0}, {channel.listener, POLLIN, 0}};
        int ready = ppoll(p, 2, &timeout, &waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "mbus-sim: poll: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        if (ready > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = ::read(channel.dataFd(), buffer, sizeof buffer);
            if (n > 0) {
                if (!channel.tcp()) {
                    clearParityCheck(channel.master);
                    // The program sets the rate before it writes: take it now.
                    rate = lineRate(channel.master, rate);
                    bus->setLineBaudRate(rate);
                }
                bus->setTimeNs(monotonicNs(start));
                bus->write(buffer, static_cast<int>(n));
                bus->clearLog();  // logged by the observer already; keeps a long run small
            } else if (channel.tcp() && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
                // The client closed its connection (or it broke): wait for the next.
                dropClient(channel, *bus, monotonicNs(start), options.verbosity);
            }
        }
        if (ready > 0 && channel.tcp() && (p[1].revents & POLLIN))
            acceptClient(channel, monotonicNs(start), options.verbosity);
    }

    closeChannel(options, channel);
    if (!options.readyFile.empty()) unlink(options.readyFile.c_str());
    std::printf("mbus-sim: stopped\n");
    return status;
}
