#include "serial/serial_port_posix.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"

// The POSIX back end: the same five operations as the Win32 one, on a tty.
// A step that fails is reported as the Win32 one reports it (the same
// PortOpenError). The system error number of the debug lines is errno.

namespace {

// ---- Port number -> device path -------------------------------------------

struct PortPath {
    char path[256];
};

void defaultPortPath(int portNumber, char (&path)[256]) { formatText(path, "/dev/ttyS%d", portNumber - 1); }

// Port n is entry n - 1; filled with the defaults on first use.
PortPath* portPaths() {
    static PortPath table[lastPortNumber] = {};
    static bool filled = [] {
        for (int n = 1; n <= lastPortNumber; ++n) defaultPortPath(n, table[n - 1].path);
        return true;
    }();
    (void)filled;
    return table;
}

// ---- Rates ------------------------------------------------------------------

struct SpeedRow {
    std::int32_t rate;
    speed_t speed;
};

constexpr SpeedRow speedTable[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool speedOf(std::int32_t rate, speed_t& speed) {
    for (const SpeedRow& row : speedTable) {
        if (row.rate == rate) {
            speed = row.speed;
            return true;
        }
    }
    return false;
}

// Unix 98 pseudo-terminal slaves (/dev/pts/N) have the majors 136..143.
bool isPseudoTerminal(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    unsigned int deviceMajor = major(info.st_rdev);
    return deviceMajor >= 136 && deviceMajor <= 143;
}

// What the driver took of our settings, compared with what we asked for. A
// pseudo-terminal always drops PARENB; only there is a line without parity
// accepted.
bool lineSettingsTaken(int fd, const termios& wanted, bool pseudoTerminal) {
    termios actual;
    if (tcgetattr(fd, &actual) != 0) return false;
    tcflag_t checked = CSIZE | CSTOPB | CRTSCTS | PARODD | (pseudoTerminal ? 0 : PARENB);
    if ((actual.c_cflag & checked) != (wanted.c_cflag & checked)) return false;
    if ((actual.c_iflag & (IXON | IXOFF | INPCK | ISTRIP | ICRNL | INLCR | IGNCR | PARMRK)) != 0) return false;
    return cfgetispeed(&actual) == cfgetispeed(&wanted) && cfgetospeed(&actual) == cfgetospeed(&wanted);
}

bool applyLineSettings(int fd, std::int32_t baudRate) {
    termios settings;
    if (!buildLineSettings(settings, baudRate)) return false;
    bool pseudoTerminal = isPseudoTerminal(fd);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        // glibc re-reads the settings and reports EINVAL when the device
        // dropped a flag; a pty always drops PARENB, so ask once more without.
        if (!(pseudoTerminal && errno == EINVAL)) return false;
        settings.c_cflag &= ~static_cast<tcflag_t>(PARENB);
        if (tcsetattr(fd, TCSANOW, &settings) != 0) return false;
    }
    if (!lineSettingsTaken(fd, settings, pseudoTerminal)) return false;

    // DTR and RTS inactive while the port is open. A device without modem
    // lines (a pseudo-terminal) refuses the request; that is no failure.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &lines);
    return true;
}

// Opens a tty exclusively: the advisory lock keeps out every program (and
// every probe) that asks for it, TIOCEXCL keeps out other unprivileged
// openers. O_NONBLOCK keeps the open from waiting for a carrier.
int openExclusive(const char* path, int accessMode) {
    int fd = ::open(path, accessMode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // errno tells why: ENOTTY for a file that is no terminal, EWOULDBLOCK for
    // a tty another program holds.
    int error = 0;
    if (!isatty(fd))
        error = ENOTTY;
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// ---- Failures -----------------------------------------------------------------

// errno values after which the tty is no longer there: a USB converter that
// was unplugged answers EIO (and a hang-up, reported as EIO below), a device
// node without its device ENXIO. Every other error may pass.
constexpr int goneErrors[] = {EIO, ENXIO, ENODEV};

// ---- The open device --------------------------------------------------------

// One open tty. The port settings close it on the user-interface thread while
// a worker may still hold a copy of the SerialPort: the mutex makes close and
// every read or write exclude each other, and after close both fail.
class TtyDevice final : public PortDevice {
public:
    explicit TtyDevice(int fd) : fd_(fd) {}
    ~TtyDevice() override { close(); }

    bool write(const std::uint8_t* bytes, int count) override {
        int taken = 0;
        int error = 0;
        if (isClosed()) error = EBADF;
        while (error == 0 && taken < count) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (fd_ < 0) {
                error = EBADF;
                break;
            }
            ssize_t n = ::write(fd_, bytes + taken, static_cast<size_t>(count - taken));
            if (n > 0) {
                taken += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) {
                error = errno;
                break;
            }
            // The transmit queue is full: wait a little for room, then give
            // close a chance between the waits. A synchronous write has no
            // time-out; it ends when the driver has taken the bytes.
            pollfd room{fd_, POLLOUT, 0};
            if (poll(&room, 1, 50) < 0 && errno != EINTR) {
                error = errno;
                break;
            }
            if (room.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                error = EIO;
                break;
            }
        }
        if (taken != count) debugProtocol("Bytes zu senden = %d / gesendet = %d\n", count, taken);
        noteResult(error);
        if (error != 0) {
            debugProtocol("Error in WriteFile- Function.\nError nr. %d\n", error);
            return false;
        }
        return true;
    }

    bool read(std::uint8_t* buffer, int capacity, int& count) override {
        count = 0;
        int error = readNow(buffer, capacity, count);
        noteResult(error);
        if (error != 0) {
            count = 0;
            debugProtocol("Error in ReadFile- Function.\nError nr. %d\n", error);
            return false;
        }
        return true;
    }

    void close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ < 0) return;
        // Drop what is neither sent nor read yet, then release the device.
        tcflush(fd_, TCIOFLUSH);
        ::close(fd_);
        fd_ = -1;
    }

    PortFailureInfo lastFailure() const override {
        return {static_cast<PortFailure>(failureKind_.load()), failureError_.load()};
    }

private:
    // Keeps what the last write or read found, for lastFailure.
    void noteResult(int error) {
        failureError_ = error;
        failureKind_ = static_cast<std::int32_t>(error == 0 ? PortFailure::None : posixFailureOf(error));
    }

    bool isClosed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return fd_ < 0;
    }

    // 0, or the error number of a failed read.
    int readNow(std::uint8_t* buffer, int capacity, int& count) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ < 0) return EBADF;
        if (capacity <= 0) return 0;
        // A raw tty with VMIN = 0 reads 0 bytes both when nothing has arrived
        // and after a hang-up (an unplugged converter); poll tells them apart.
        pollfd ready{fd_, POLLIN, 0};
        int polled = poll(&ready, 1, 0);
        if (polled < 0) return errno == EINTR ? 0 : errno;
        if (polled == 0) return 0;
        if (ready.revents & POLLIN) {
            ssize_t n = ::read(fd_, buffer, static_cast<size_t>(capacity));
            if (n > 0) {
                count = static_cast<int>(n);
                return 0;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return errno;
        }
        if (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) return EIO;
        return 0;
    }

    std::mutex mutex_;
    int fd_;  // -1 once closed
    // Written by the thread that reads and writes, read by anyone.
    std::atomic<std::int32_t> failureKind_{static_cast<std::int32_t>(PortFailure::None)};
    std::atomic<int> failureError_{0};
};

}  // namespace

PortFailure posixFailureOf(int error) {
    if (error == 0) return PortFailure::None;
    for (int gone : goneErrors) {
        if (gone == error) return PortFailure::Gone;
    }
    return PortFailure::Other;
}

// Raw 8E1: no flow control of any kind, no translation of bytes, the
// receiver on, modem status lines ignored, parity generated on send but not
// checked on receive (INPCK off: a byte with a parity error is delivered
// unchanged and unflagged). VMIN = VTIME = 0: a read returns at once.
bool buildLineSettings(termios& settings, std::int32_t baudRate) {
    speed_t speed;
    if (!speedOf(baudRate, speed)) return false;
    std::memset(&settings, 0, sizeof settings);
    settings.c_iflag = 0;
    settings.c_oflag = 0;
    settings.c_cflag = CS8 | PARENB | CREAD | CLOCAL;
    settings.c_lflag = 0;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    return true;
}

const char* portDeviceName(int portNumber) {
    if (portNumber < 1 || portNumber > lastPortNumber) return nullptr;
    return portPaths()[portNumber - 1].path;
}

void setPortDevicePath(int portNumber, const char* path) {
    if (portNumber < 1 || portNumber > lastPortNumber) return;
    PortPath& entry = portPaths()[portNumber - 1];
    if (path == nullptr || path[0] == '\0')
        defaultPortPath(portNumber, entry.path);
    else
        copyText(entry.path, path);
}

bool SerialPort::probe(int portNumber) {
    const char* path = portDeviceName(portNumber);
    if (path == nullptr) return false;
    int fd = openExclusive(path, O_RDONLY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

PortOpenResult openDevicePath(const char* path, std::int32_t baudRate) {
    errno = 0;
    int fd = path ? openExclusive(path, O_RDWR) : -1;
    if (fd < 0) return {SerialPort{}, PortOpenError::cannotOpen, path ? errno : ENOENT};
    // Other openers without privileges are refused from now on.
    ioctl(fd, TIOCEXCL);
    errno = 0;
    if (!applyLineSettings(fd, baudRate)) {
        const int error = errno;
        ::close(fd);
        return {SerialPort{}, PortOpenError::lineSettings, error};
    }
    // The time-outs of the Win32 port are the VMIN/VTIME of the line settings
    // above, and the driver's queues are the kernel's own: no further steps
    // that could fail.
    return {SerialPort::attach(std::make_shared<TtyDevice>(fd)), PortOpenError::none};
}

PortOpenResult SerialPort::open(int portNumber, std::int32_t baudRate) {
    const char* path = portDeviceName(portNumber);
    if (path == nullptr) return {SerialPort{}, PortOpenError::cannotOpen, ENOENT};
    return openDevicePath(path, baudRate);
}

std::string portErrorText(int systemError) { return systemError != 0 ? std::strerror(systemError) : "unknown error"; }
