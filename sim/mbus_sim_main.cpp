// mbus-sim: serves a simulated M-Bus on a pseudo-terminal in real time.
//
// It opens a pty pair, makes the slave side reachable under the link path
// given on the command line, and plays the bus behind the master side: every
// frame a program writes to the link reaches the simulated devices that talk
// at the rate the program set on the line (read back with tcgetattr), and
// their answers come back byte by byte at the line rate. SIGINT or SIGTERM
// end it; it removes its link (and ready file) on the way out.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "mbus/core/manufacturer.h"
#include "sim/simulated_bus.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void onStopSignal(int) { stopRequested = 1; }

struct Options {
    std::string link;
    std::string busFile;
    std::string readyFile;
    int verbosity = 1;  // 0 quiet, 1 frames, 2 frames and every byte delivered
};

void usage(FILE* out) {
    std::fputs(
        "usage: mbus-sim --link PATH [--bus FILE] [--ready-file PATH] [--quiet | --verbose]\n"
        "  --link PATH        symlink to create for the pty's slave side (the port to open)\n"
        "  --bus FILE         bus description file (default: the built-in demo bus)\n"
        "  --ready-file PATH  written with the pty's path once the bus is served\n"
        "  --quiet            log only start and end\n"
        "  --verbose          also log every byte as it is delivered and line-rate changes\n",
        out);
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
    return !options.link.empty();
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

    int master = -1, slave = -1;
    char ptyName[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    cfsetispeed(&raw, B9600);
    cfsetospeed(&raw, B9600);
    if (openpty(&master, &slave, ptyName, &raw, nullptr) != 0) {
        std::fprintf(stderr, "mbus-sim: openpty: %s\n", std::strerror(errno));
        return 1;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // The slave stays open here too, so the master side never sees a hang-up
    // while the program on the link closes and reopens its port.

    struct stat existing {};
    if (lstat(options.link.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            std::fprintf(stderr, "mbus-sim: %s exists and is no symlink\n", options.link.c_str());
            return 1;
        }
        unlink(options.link.c_str());  // a stale link of an earlier run
    }
    if (symlink(ptyName, options.link.c_str()) != 0) {
        std::fprintf(stderr, "mbus-sim: symlink %s: %s\n", options.link.c_str(), std::strerror(errno));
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
    std::int32_t rate = lineRate(master, 9600);
    bus->setLineBaudRate(rate);
    if (options.verbosity >= 1) {
        bus->setFrameObserver([](const SimFrame& f) { printFrame(f.fromMaster ? "RX" : "TX", f); });
    }

    std::printf("mbus-sim: ready on %s (%s), %d devices:\n", options.link.c_str(), ptyName, bus->deviceCount());
    for (int i = 0; i < bus->deviceCount(); ++i) {
        const SimDevice& d = bus->device(i);
        char letters[4];
        manufacturerLetters(static_cast<std::uint16_t>(d.manufacturer & 0x7FFF),
                            letters);  // the list always showed five bits a letter
        std::printf("  %d: %08x  %s  version %u  medium %u  address %u  %d Bd  %s\n", i + 1, d.id, letters, d.version,
                    d.medium, d.primaryAddress, d.baudRate, d.name.c_str());
    }
    std::fflush(stdout);
    if (!options.readyFile.empty() && !writeReadyFile(options.readyFile, ptyName)) {
        std::fprintf(stderr, "mbus-sim: cannot write %s\n", options.readyFile.c_str());
    }

    int status = 0;
    std::uint8_t buffer[512];
    while (!stopRequested) {
        std::int64_t now = monotonicNs(start);
        bus->setTimeNs(now);
        std::int32_t current = lineRate(master, rate);
        if (current != rate) {
            if (options.verbosity >= 2) std::printf("%12.6f line rate %d Bd\n", now / 1e9, current);
            rate = current;
            bus->setLineBaudRate(rate);
        }

        int count = 0;
        bus->read(buffer, sizeof buffer, count);
        if (count > 0) {
            if (options.verbosity >= 2) {
                std::printf("%12.6f sent", now / 1e9);
                for (int i = 0; i < count; ++i) std::printf(" %02X", buffer[i]);
                std::printf("\n");
                std::fflush(stdout);
            }
            if (!writeAll(master, buffer, count)) {
                std::fprintf(stderr, "mbus-sim: write: %s\n", std::strerror(errno));
                status = 1;
                break;
            }
        }

        std::int64_t next = bus->nextArrivalNs();
        std::int64_t waitNs = next < 0 ? 200'000'000LL : next - monotonicNs(start);
        if (waitNs < 0) waitNs = 0;
        timespec timeout{static_cast<time_t>(waitNs / 1'000'000'000LL), static_cast<long>(waitNs % 1'000'000'000LL)};
        pollfd p{master, POLLIN, 0};
        int ready = ppoll(&p, 1, &timeout, &waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "mbus-sim: poll: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        if (ready > 0 && (p.revents & POLLIN)) {
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                // The program sets the rate before it writes: take it now.
                rate = lineRate(master, rate);
                bus->setLineBaudRate(rate);
                bus->setTimeNs(monotonicNs(start));
                bus->write(buffer, static_cast<int>(n));
                bus->clearLog();  // logged by the observer already; keeps a long run small
            }
        }
    }

    removeLink(options.link, ptyName);
    if (!options.readyFile.empty()) unlink(options.readyFile.c_str());
    close(slave);
    close(master);
    std::printf("mbus-sim: stopped\n");
    return status;
}
