// The POSIX back end against real pseudo-terminal pairs: the test holds the
// master side, the driver opens the slave through a port number.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "mbus/core/debug_protocol.h"
#include "serial/serial_port.h"
#include "serial/serial_port_posix.h"

namespace {

constexpr char openFailedText[] = "Can't open COM- PORT!\nCOM is in use or not availabel.";

// Collects the driver's debug lines for the length of one test.
class SerialPortPosix : public ::testing::Test {
protected:
    void SetUp() override {
        setDebugProtocolSink([this](const char* text) { debugLines.emplace_back(text); });
    }
    void TearDown() override {
        setDebugProtocolSink({});
        for (int n = 1; n <= lastPortNumber; ++n) setPortDevicePath(n, nullptr);
    }

    std::vector<std::string> debugLines;
};

// A pseudo-terminal pair; the slave is reachable as port `portNumber`. The
// test's own slave descriptor stays open so the terminal outlives the
// driver's descriptor (bytes left in its queue stay observable).
struct Pty {
    int master = -1;
    int slave = -1;
    char name[256] = {};

    explicit Pty(int portNumber) {
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
        setPortDevicePath(portNumber, name);
    }
    ~Pty() {
        closeMaster();
        if (slave >= 0) ::close(slave);
    }
    bool ok() const { return master >= 0; }
    void closeMaster() {
        if (master >= 0) ::close(master);
        master = -1;
    }

    // What the master receives, waiting up to two seconds for `count` bytes.
    std::vector<std::uint8_t> receive(std::size_t count) const {
        std::vector<std::uint8_t> bytes;
        for (int waits = 0; bytes.size() < count && waits < 200; ++waits) {
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 10) <= 0) continue;
            std::uint8_t chunk[1024];
            ssize_t n = ::read(master, chunk, sizeof chunk);
            if (n > 0) bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }

    void send(const std::vector<std::uint8_t>& bytes) const {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

// Everything the driver reads, polling up to two seconds for `count` bytes.
std::vector<std::uint8_t> readFromPort(const SerialPort& port, std::size_t count) {
    std::vector<std::uint8_t> bytes;
    for (int waits = 0; bytes.size() < count && waits < 200; ++waits) {
        std::uint8_t buffer[SerialPort::readChunk];
        int taken = 0;
        if (!port.read(buffer, taken)) break;
        bytes.insert(bytes.end(), buffer, buffer + taken);
        if (taken == 0) usleep(10000);
    }
    return bytes;
}

TEST(SerialLineSettings, AreRaw8E1WithoutFlowControlAndReadsReturnAtOnce) {
    termios settings;
    ASSERT_TRUE(buildLineSettings(settings, 2400));
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(settings.c_cflag & PARENB);
    EXPECT_FALSE(settings.c_cflag & PARODD);
    EXPECT_FALSE(settings.c_cflag & CSTOPB);
    EXPECT_FALSE(settings.c_cflag & CRTSCTS);
    EXPECT_TRUE(settings.c_cflag & CREAD);
    EXPECT_TRUE(settings.c_cflag & CLOCAL);
    // No parity check on receive, no XON/XOFF, no translation or stripping.
    EXPECT_EQ(settings.c_iflag &
                  (INPCK | PARMRK | IGNPAR | ISTRIP | IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | IGNBRK | BRKINT),
              0u);
    EXPECT_FALSE(settings.c_oflag & OPOST);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(settings.c_cc[VMIN], 0);
    EXPECT_EQ(settings.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B2400));
    EXPECT_EQ(cfgetispeed(&settings), static_cast<speed_t>(B2400));

    EXPECT_FALSE(buildLineSettings(settings, 1234));
}

TEST_F(SerialPortPosix, PortNumbersNameTheDeviceTable) {
    EXPECT_STREQ(portDeviceName(1), "/dev/ttyS0");
    EXPECT_STREQ(portDeviceName(10), "/dev/ttyS9");
    EXPECT_STREQ(portDeviceName(32), "/dev/ttyS31");
    EXPECT_EQ(portDeviceName(0), nullptr);
    EXPECT_EQ(portDeviceName(33), nullptr);
    setPortDevicePath(10, "/dev/ttyUSB0");
    EXPECT_STREQ(portDeviceName(10), "/dev/ttyUSB0");
    setPortDevicePath(10, "");
    EXPECT_STREQ(portDeviceName(10), "/dev/ttyS9");
}

TEST_F(SerialPortPosix, PortsWithoutDeviceFailWithTheOpenError) {
    setPortDevicePath(5, "/nonexistent/tty");
    setPortDevicePath(6, "/dev/null");  // exists, but is no terminal
    for (int portNumber : {0, 33, -1, 5, 6}) {
        SCOPED_TRACE(portNumber);
        EXPECT_FALSE(SerialPort::probe(portNumber));
        PortOpenResult opened = SerialPort::open(portNumber, 2400);
        EXPECT_FALSE(opened.port.isOpen());
        EXPECT_EQ(opened.error, PortOpenError::cannotOpen);
        EXPECT_STREQ(portOpenErrorText(opened.error), openFailedText);
    }
    EXPECT_TRUE(debugLines.empty());
}

TEST_F(SerialPortPosix, OpensAtTheRequestedRateAndPassesEveryByteUnchanged) {
    Pty pty(3);
    ASSERT_TRUE(pty.ok());
    PortOpenResult opened = SerialPort::open(3, 2400);
    ASSERT_TRUE(opened.port.isOpen());
    EXPECT_EQ(opened.error, PortOpenError::none);
    EXPECT_EQ(portOpenErrorText(opened.error), nullptr);
    SerialPort port = opened.port;

    // The far side sees the rate the driver set (parity cannot be observed
    // through a pseudo-terminal; the termios test above covers it).
    termios far;
    ASSERT_EQ(tcgetattr(pty.master, &far), 0);
    EXPECT_EQ(cfgetospeed(&far), static_cast<speed_t>(B2400));
    EXPECT_EQ(far.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

    // All 256 byte values in both directions: CR, LF, XON, XOFF, 0x00, 0xFF
    // and bytes with the top bit set arrive as they were sent.
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(port.write(all.data(), static_cast<int>(all.size())));
    EXPECT_EQ(pty.receive(all.size()), all);

    pty.send(all);
    EXPECT_EQ(readFromPort(port, all.size()), all);

    SerialPort::close(port);
    EXPECT_TRUE(debugLines.empty());
}

TEST_F(SerialPortPosix, ReadWithNothingThereReturnsTrueWithNoBytes) {
    Pty pty(1);
    ASSERT_TRUE(pty.ok());
    SerialPort port = SerialPort::open(1, 9600).port;
    ASSERT_TRUE(port.isOpen());
    std::uint8_t buffer[SerialPort::readChunk];
    int count = -1;
    EXPECT_TRUE(port.read(buffer, count));
    EXPECT_EQ(count, 0);
    SerialPort::close(port);
}

TEST_F(SerialPortPosix, CloseDiscardsReceivedBytesNotYetRead) {
    Pty pty(2);
    ASSERT_TRUE(pty.ok());
    SerialPort port = SerialPort::open(2, 9600).port;
    ASSERT_TRUE(port.isOpen());
    pty.send({0x10, 0x5B, 0xFE, 0x59, 0x16});
    usleep(50000);  // let the bytes reach the terminal's queue
    SerialPort::close(port);

    // Without the purge the terminal would still hold the five bytes.
    std::uint8_t leftover[16];
    ssize_t n = ::read(pty.slave, leftover, sizeof leftover);
    EXPECT_LE(n, 0) << "bytes survived the close";
}

TEST_F(SerialPortPosix, HeldPortProbesFalseAndCannotBeOpenedTwice) {
    Pty pty(4);
    ASSERT_TRUE(pty.ok());
    EXPECT_TRUE(SerialPort::probe(4));
    SerialPort first = SerialPort::open(4, 9600).port;
    ASSERT_TRUE(first.isOpen());

    EXPECT_FALSE(SerialPort::probe(4));
    PortOpenResult second = SerialPort::open(4, 9600);
    EXPECT_FALSE(second.port.isOpen());
    EXPECT_EQ(second.error, PortOpenError::cannotOpen);

    // A probe of a held port leaves it working.
    std::uint8_t e5 = 0xE5;
    EXPECT_TRUE(first.write(&e5, 1));
    EXPECT_EQ(pty.receive(1), std::vector<std::uint8_t>{0xE5});

    SerialPort::close(first);
    EXPECT_TRUE(SerialPort::probe(4));
}

TEST_F(SerialPortPosix, UnsupportedRateFailsWithTheLineSettingsError) {
    Pty pty(7);
    ASSERT_TRUE(pty.ok());
    PortOpenResult opened = SerialPort::open(7, 1234);
    EXPECT_FALSE(opened.port.isOpen());
    EXPECT_EQ(opened.error, PortOpenError::lineSettings);
    EXPECT_STREQ(portOpenErrorText(opened.error), "Error in SetCommState- Function");
    // The device was released: it can be opened again.
    EXPECT_TRUE(SerialPort::probe(7));
}

TEST_F(SerialPortPosix, OpenDevicePathOpensATtyByItsName) {
    Pty pty(1);
    ASSERT_TRUE(pty.ok());
    SerialPort port = openDevicePath(pty.name, 38400).port;
    ASSERT_TRUE(port.isOpen());
    termios far;
    ASSERT_EQ(tcgetattr(pty.master, &far), 0);
    EXPECT_EQ(cfgetospeed(&far), static_cast<speed_t>(B38400));
    SerialPort::close(port);

    for (const char* path : {"/nonexistent/tty", static_cast<const char*>(nullptr)}) {
        PortOpenResult opened = openDevicePath(path, 9600);
        EXPECT_FALSE(opened.port.isOpen());
        EXPECT_EQ(opened.error, PortOpenError::cannotOpen);
    }
}

TEST_F(SerialPortPosix, ClosedPortFailsReadsAndWritesOfEveryCopyAndClosesTwiceHarmlessly) {
    Pty pty(1);
    ASSERT_TRUE(pty.ok());
    SerialPort port = SerialPort::open(1, 9600).port;
    ASSERT_TRUE(port.isOpen());
    SerialPort workerCopy = port;  // as a BusCommand carries it

    SerialPort::close(port);
    EXPECT_FALSE(port.isOpen());
    SerialPort::close(port);  // none: nothing happens
    SerialPort never;
    SerialPort::close(never);

    std::uint8_t frame[5] = {0x10, 0x40, 0xFE, 0x3E, 0x16};
    EXPECT_FALSE(workerCopy.write(frame, 5));
    std::uint8_t buffer[SerialPort::readChunk];
    int count = -1;
    EXPECT_FALSE(workerCopy.read(buffer, count));
    EXPECT_EQ(count, 0);
    SerialPort::close(workerCopy);  // the device is closed already
    EXPECT_FALSE(port.write(frame, 5));
    EXPECT_FALSE(port.read(buffer, count));
}

TEST_F(SerialPortPosix, VanishedConverterFailsWritesAndReadsButStaysOpen) {
    Pty pty(1);
    ASSERT_TRUE(pty.ok());
    SerialPort port = SerialPort::open(1, 9600).port;
    ASSERT_TRUE(port.isOpen());
    ::close(pty.slave);  // only the driver holds the terminal now
    pty.slave = -1;
    pty.closeMaster();  // the converter is gone: the terminal hangs up

    std::uint8_t frame[5] = {0x10, 0x40, 0x01, 0x41, 0x16};
    EXPECT_FALSE(port.write(frame, 5));
    PortFailureInfo failure = port.device->lastFailure();
    EXPECT_EQ(failure.kind, PortFailure::Gone);
    EXPECT_EQ(failure.systemError, EIO);
    std::uint8_t buffer[SerialPort::readChunk];
    int count = -1;
    EXPECT_FALSE(port.read(buffer, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(port.device->lastFailure().kind, PortFailure::Gone) << "a hang-up on read";
    EXPECT_TRUE(port.isOpen()) << "the driver never closes a port by itself";

    // The next command fails the same way.
    EXPECT_FALSE(port.write(frame, 5));
    EXPECT_FALSE(port.read(buffer, count));

    ASSERT_GE(debugLines.size(), 3u);
    EXPECT_EQ(debugLines[0], "Bytes zu senden = 5 / gesendet = 0\n");
    EXPECT_EQ(debugLines[1], "Error in WriteFile- Function.\nError nr. " + std::to_string(EIO) + "\n");
    EXPECT_EQ(debugLines[2], "Error in ReadFile- Function.\nError nr. " + std::to_string(EIO) + "\n");
    SerialPort::close(port);
}

TEST_F(SerialPortPosix, LastFailureIsNoneAfterSuccessAndOtherAfterClose) {
    Pty pty(1);
    ASSERT_TRUE(pty.ok());
    SerialPort port = SerialPort::open(1, 9600).port;
    ASSERT_TRUE(port.isOpen());
    std::shared_ptr<PortDevice> device = port.device;
    std::uint8_t frame[5] = {0x10, 0x40, 0x01, 0x41, 0x16};
    EXPECT_TRUE(port.write(frame, 5));
    EXPECT_EQ(device->lastFailure().kind, PortFailure::None);
    EXPECT_EQ(device->lastFailure().systemError, 0);
    SerialPort::close(port);
    std::uint8_t buffer[8];
    int count = 0;
    EXPECT_FALSE(device->read(buffer, 8, count));
    EXPECT_EQ(device->lastFailure().kind, PortFailure::Other) << "closed by the program, not gone";
    EXPECT_EQ(device->lastFailure().systemError, EBADF);
}

TEST(SerialPortFailures, ErrnoValuesOfAVanishedTtyAreGoneAllOthersOther) {
    struct Row {
        int error;
        PortFailure kind;
    };
    constexpr Row rows[] = {
        {0, PortFailure::None},       {EIO, PortFailure::Gone},     {ENXIO, PortFailure::Gone},
        {ENODEV, PortFailure::Gone},  {EAGAIN, PortFailure::Other}, {EBADF, PortFailure::Other},
        {EINVAL, PortFailure::Other}, {EINTR, PortFailure::Other},  {EPERM, PortFailure::Other},
    };
    for (const Row& row : rows) EXPECT_EQ(posixFailureOf(row.error), row.kind) << "errno " << row.error;
}

// The user-interface thread closes the port while a worker still reads and
// writes through its copy: no crash, no use of a released descriptor, and
// the worker's calls fail from then on (the thread sanitizer build checks
// the exclusion).
TEST_F(SerialPortPosix, CloseWhileAWorkerReadsAndWritesIsSafe) {
    setDebugProtocolSink({});
    Pty pty(1);
    ASSERT_TRUE(pty.ok());
    SerialPort port = SerialPort::open(1, 38400).port;
    ASSERT_TRUE(port.isOpen());

    std::atomic<bool> started{false};
    std::atomic<bool> sawFailure{false};
    std::thread worker([copy = port, &started, &sawFailure] {
        std::uint8_t frame[5] = {0x10, 0x5B, 0xFE, 0x59, 0x16};
        std::uint8_t buffer[SerialPort::readChunk];
        for (int round = 0; round < 100000; ++round) {
            int count = 0;
            bool wrote = copy.write(frame, 5);
            bool read = copy.read(buffer, count);
            started = true;
            if (!wrote || !read) {
                sawFailure = true;
                return;
            }
        }
    });
    while (!started) std::this_thread::yield();
    SerialPort::close(port);
    worker.join();
    EXPECT_TRUE(sawFailure);
}

}  // namespace
