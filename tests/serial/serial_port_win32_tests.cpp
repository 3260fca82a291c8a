// The Win32 back end: the line settings and time-outs it gives the COM
// driver, the device names and the errors of a port that cannot be opened.
// When QUORVEL_TEST_COM_PORT names a port number that Wine maps to a
// pseudo-terminal (tests/serial/wine_com_pty.sh), the port is also opened,
// written and read through the real calls.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mbus/core/debug_protocol.h"
#include "serial/serial_port.h"
#include "serial/serial_port_win32.h"

namespace {

TEST(SerialLineSettings, DcbIs8E1WithoutHandshakeAndEverythingElseZero) {
    DCB settings;
    std::memset(&settings, 0xA5, sizeof settings);  // every member must be set
    fillLineSettings(settings, 2400);

    EXPECT_EQ(settings.BaudRate, 2400u);
    EXPECT_EQ(settings.ByteSize, 8);
    EXPECT_EQ(settings.Parity, EVENPARITY);
    EXPECT_EQ(settings.StopBits, ONESTOPBIT);
    EXPECT_EQ(settings.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(settings.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));

    // The named zeros, and every member the table leaves out.
    EXPECT_EQ(settings.DCBlength, 0u);
    EXPECT_EQ(settings.fBinary, 0u);
    EXPECT_EQ(settings.fParity, 0u);
    EXPECT_EQ(settings.fOutxCtsFlow, 0u);
    EXPECT_EQ(settings.fOutxDsrFlow, 0u);
    EXPECT_EQ(settings.fDsrSensitivity, 0u);
    EXPECT_EQ(settings.fTXContinueOnXoff, 0u);
    EXPECT_EQ(settings.fOutX, 0u);
    EXPECT_EQ(settings.fInX, 0u);
    EXPECT_EQ(settings.fErrorChar, 0u);
    EXPECT_EQ(settings.fNull, 0u);
    EXPECT_EQ(settings.fAbortOnError, 0u);
    EXPECT_EQ(settings.fDummy2, 0u);
    EXPECT_EQ(settings.wReserved, 0);
    EXPECT_EQ(settings.XonLim, 0);
    EXPECT_EQ(settings.XoffLim, 0);
    EXPECT_EQ(settings.XonChar, 0);
    EXPECT_EQ(settings.XoffChar, 0);
    EXPECT_EQ(settings.ErrorChar, 0);
    EXPECT_EQ(settings.EofChar, 0);
    EXPECT_EQ(settings.EvtChar, 0);
    EXPECT_EQ(settings.wReserved1, 0);

    fillLineSettings(settings, 38400);
    EXPECT_EQ(settings.BaudRate, 38400u);
}

TEST(SerialLineSettings, ReadsReturnAtOnceAndWritesHaveNoTimeout) {
    COMMTIMEOUTS timeouts;
    std::memset(&timeouts, 0xA5, sizeof timeouts);
    fillTimeouts(timeouts);
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0u);
    EXPECT_EQ(serialQueueSize, 1024u);
}

TEST(SerialPortFailures, ErrorsOfAnUnpluggedConverterAreGoneAllOthersOther) {
    struct Row {
        DWORD error;
        PortFailure kind;
    };
    constexpr Row rows[] = {
        {0, PortFailure::None},
        {ERROR_ACCESS_DENIED, PortFailure::Gone},
        {ERROR_NOT_READY, PortFailure::Gone},
        {ERROR_BAD_COMMAND, PortFailure::Gone},
        {ERROR_GEN_FAILURE, PortFailure::Gone},
        {ERROR_DEV_NOT_EXIST, PortFailure::Gone},
        {ERROR_OPERATION_ABORTED, PortFailure::Gone},
        {ERROR_DEVICE_NOT_CONNECTED, PortFailure::Gone},
        {ERROR_DEVICE_REMOVED, PortFailure::Gone},
        {ERROR_INVALID_HANDLE, PortFailure::Other},
        {ERROR_INVALID_PARAMETER, PortFailure::Other},
        {ERROR_IO_PENDING, PortFailure::Other},
        {ERROR_FILE_NOT_FOUND, PortFailure::Other},
        {ERROR_TIMEOUT, PortFailure::Other},
    };
    for (const Row& row : rows) EXPECT_EQ(win32FailureOf(row.error), row.kind) << "error " << row.error;
    EXPECT_EQ(ERROR_ACCESS_DENIED, 5u);
    EXPECT_EQ(ERROR_NOT_READY, 21u);
    EXPECT_EQ(ERROR_BAD_COMMAND, 22u);
    EXPECT_EQ(ERROR_GEN_FAILURE, 31u);
    EXPECT_EQ(ERROR_DEV_NOT_EXIST, 55u);
    EXPECT_EQ(ERROR_OPERATION_ABORTED, 995u);
    EXPECT_EQ(ERROR_DEVICE_NOT_CONNECTED, 1167u);
    EXPECT_EQ(ERROR_DEVICE_REMOVED, 1617u);
}

TEST(SerialPortNames, NineShortNamesThenTheDeviceNamespace) {
    struct Row {
        int port;
        const char* name;
    };
    constexpr Row rows[] = {{1, "COM1"}, {9, "COM9"}, {10, "\\\\.\\COM10"}, {21, "\\\\.\\COM21"}, {32, "\\\\.\\COM32"}};
    for (const Row& row : rows) EXPECT_STREQ(portDeviceName(row.port), row.name) << row.port;
    EXPECT_EQ(portDeviceName(0), nullptr);
    EXPECT_EQ(portDeviceName(33), nullptr);
    EXPECT_EQ(std::string(portDeviceName(10)).size(), 9u);
}

class SerialPortWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        setDebugProtocolSink([this](const char* text) { debugLines.emplace_back(text); });
    }
    void TearDown() override { setDebugProtocolSink({}); }
    std::vector<std::string> debugLines;
};

TEST_F(SerialPortWin32, PortsOutsideTheTableFailWithTheOpenError) {
    for (int portNumber : {0, 33, -4}) {
        SCOPED_TRACE(portNumber);
        EXPECT_FALSE(SerialPort::probe(portNumber));
        PortOpenResult opened = SerialPort::open(portNumber, 9600);
        EXPECT_FALSE(opened.port.isOpen());
        EXPECT_EQ(opened.error, PortOpenError::cannotOpen);
        EXPECT_STREQ(portOpenErrorText(opened.error), "Can't open COM- PORT!\nCOM is in use or not availabel.");
    }
    EXPECT_TRUE(debugLines.empty());
}

// A port Wine maps to a pseudo-terminal whose far side the test script
// echoes back: the line settings are accepted, a frame goes out and comes
// back, a read with nothing there returns at once, and close releases the
// device so it can be probed again.
TEST_F(SerialPortWin32, OpensWritesAndReadsAMappedPort) {
    const char* configured = std::getenv("QUORVEL_TEST_COM_PORT");
    if (configured == nullptr) GTEST_SKIP() << "no COM port mapped to a pseudo-terminal";
    int portNumber = std::atoi(configured);

    ASSERT_TRUE(SerialPort::probe(portNumber));
    PortOpenResult opened = SerialPort::open(portNumber, 2400);
    ASSERT_TRUE(opened.port.isOpen()) << static_cast<int>(opened.error);
    SerialPort port = opened.port;

    std::uint8_t buffer[SerialPort::readChunk];
    int count = -1;
    EXPECT_TRUE(port.read(buffer, count));

    const std::uint8_t frame[5] = {0x10, 0x40, 0xFE, 0x3E, 0x16};
    ASSERT_TRUE(port.write(frame, 5));
    std::vector<std::uint8_t> echoed;
    for (int waits = 0; echoed.size() < 5 && waits < 300; ++waits) {
        ASSERT_TRUE(port.read(buffer, count));
        echoed.insert(echoed.end(), buffer, buffer + count);
        if (count == 0) Sleep(10);
    }
    EXPECT_EQ(echoed, std::vector<std::uint8_t>(frame, frame + 5));

    EXPECT_EQ(port.device->lastFailure().kind, PortFailure::None);
    SerialPort copy = port;
    SerialPort::close(port);
    EXPECT_FALSE(copy.write(frame, 5));
    EXPECT_EQ(copy.device->lastFailure().kind, PortFailure::Other) << "closed, not gone";
    EXPECT_FALSE(copy.read(buffer, count));
    EXPECT_TRUE(SerialPort::probe(portNumber));
}

// The same mapped port, whose far side goes away while it is open (the test
// script ends the program that holds the pseudo-terminal once the file
// QUORVEL_TEST_HANGUP_FILE appears), as when a USB converter is pulled: the
// first write or read that fails says the port is gone, and so does every
// one after it.
TEST_F(SerialPortWin32, APortWhoseFarSideHangsUpIsGone) {
    const char* configured = std::getenv("QUORVEL_TEST_COM_PORT");
    const char* hangup = std::getenv("QUORVEL_TEST_HANGUP_FILE");
    if (configured == nullptr || hangup == nullptr) GTEST_SKIP() << "no COM port whose far side can hang up";
    const PortOpenResult opened = SerialPort::open(std::atoi(configured), 2400);
    SerialPort port = opened.port;
    ASSERT_TRUE(port.isOpen()) << portOpenErrorText(opened.error);

    const std::uint8_t frame[5] = {0x10, 0x40, 0xFE, 0x3E, 0x16};
    std::uint8_t buffer[SerialPort::readChunk];
    int count = 0;
    ASSERT_TRUE(port.write(frame, 5));
    FILE* signal = std::fopen(hangup, "w");
    ASSERT_NE(signal, nullptr);
    std::fclose(signal);

    // Keep talking until the line fails: at most 20 s.
    bool failed = false;
    for (int round = 0; round < 2000 && !failed; ++round) {
        failed = !port.write(frame, 5) || !port.read(buffer, count);
        if (!failed) Sleep(10);
    }
    ASSERT_TRUE(failed) << "the port kept working after the hang-up";
    const PortFailureInfo first = port.device->lastFailure();
    std::printf("hang-up: the port failed with error %d (%s)\n", first.systemError,
                debugLines.empty() ? "no debug line" : debugLines.back().c_str());
    EXPECT_EQ(first.kind, PortFailure::Gone) << "error " << first.systemError;
    EXPECT_FALSE(port.write(frame, 5) && port.read(buffer, count));
    EXPECT_EQ(port.device->lastFailure().kind, PortFailure::Gone) << "error " << port.device->lastFailure().systemError;
    SerialPort::close(port);
}

}  // namespace
