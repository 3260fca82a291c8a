// The opener of ports named by text, as quorvel-cli's --device/--tcp and the
// poller's device/tcp keys give them: what each kind of name opens, and what
// a failure says as data.

#include <gtest/gtest.h>

#include <string>

#include "serial/named_port.h"

#ifndef _WIN32
#include <pty.h>
#include <unistd.h>
#endif

TEST(NamedPort, ComNamesInEveryWrittenFormAndNothingElse) {
    struct Case {
        const char* name;
        // Expected result; 0 stands for a name that is no COM port, which is free because the
        // accepted numbers are 1 to 32.
        int number;
    };
    const Case cases[] = {
        {"COM1", 1},       {"com5", 5},  {"CoM32", 32},  {"\\\\.\\COM5", 5}, {"\\\\.\\com12", 12}, {"COM05", 5},
        {"COM0", 0},       {"COM33", 0}, {"COM", 0},     {"COM-1", 0},       {"COM1 ", 0},         {"LPT1", 0},
        {"/dev/ttyS0", 0}, {"", 0},      {"\\\\.\\", 0}, {"COMX", 0},        {"COM1234567890", 0}, {"\\\\?\\COM5", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(comPortNumber(c.name), c.number) << c.name;
}

TEST(NamedPort, AGatewayThatCannotBeReachedIsNamedWithItsReason) {
    // 99999 is above 65535, so the address text itself is refused, yet the failure kind is the
    // same as for a gateway that does not answer.
    const NamedPort port = openGatewayPort("gateway:99999");
    EXPECT_FALSE(port.port.isOpen());
    EXPECT_EQ(port.failure, NamedPortFailure::GatewayUnreachable);
    EXPECT_EQ(port.gatewayMessage, "bad gateway address \"gateway:99999\": port must be a number 1..65535");
}

#ifdef _WIN32
TEST(NamedPort, OnWindowsOnlyComPortsAreSerialDevices) {
    const NamedPort port = openNamedSerialPort("/dev/ttyUSB0", 9600);
    EXPECT_FALSE(port.port.isOpen());
    EXPECT_EQ(port.failure, NamedPortFailure::NotAComPort);
}
#else
TEST(NamedPort, ATtyPathOpensAndAMissingOneSaysWhichStepFailed) {
    const NamedPort missing = openNamedSerialPort("/nonexistent/ttyUSB0", 9600);
    EXPECT_FALSE(missing.port.isOpen());
    EXPECT_EQ(missing.failure, NamedPortFailure::CannotOpen);
    // openError tells the failed step: here the device itself, not its line settings.
    EXPECT_EQ(missing.openError, PortOpenError::cannotOpen);

    int master = -1;
    int slave = -1;
    char name[256] = {};
    // openpty writes the slave's path into name; holding master keeps that path openable.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    NamedPort opened = openNamedSerialPort(name, 2400);
    EXPECT_TRUE(opened.port.isOpen());
    EXPECT_EQ(opened.failure, NamedPortFailure::None);
    SerialPort::close(opened.port);
    close(slave);
    close(master);
}
#endif
