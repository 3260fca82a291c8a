// quorvel-cli over --tcp in real time: against mbus-sim serving its bus as
// an M-Bus/Ethernet gateway on 127.0.0.1, against a port nobody listens on,
// a host that does not resolve, and a test gateway that closes the
// connection in the middle of a command.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/hello_command.h"
#include "cli/read_command.h"
#include "cli/scan_command.h"
#include "cli/set_command.h"
#include "cli/subcommand.h"

namespace {

using Clock = std::chrono::steady_clock;

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

CliRun runCli(SubcommandFunction command, const std::vector<std::string>& args) {
    CommandIo io;
    CliRun result;
    result.status = command(args, io);
    result.out = io.out;
    result.err = io.err;
    return result;
}

// A listening socket on 127.0.0.1 at a free port.
int listenOnFreePort(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

std::string localTarget(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// mbus-sim --tcp 0 with one T/M-Converter (address 3) and a meter (address 5).
class CliOverTcp : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvel-cli-tcp-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const std::string bus = dir_ + "/two.bus";
        std::ofstream(bus) << "device temperature-converter id=26120005 address=3 baud=9600 sensor=3\n"
                              "device meter id=12345678 manufacturer=ABC version=1 medium=7 address=5 baud=9600\n"
                              "telegram 0C 13 78 56 34 12\n";
        const std::string ready = dir_ + "/ready";
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            const std::string log = dir_ + "/mbus-sim.log";
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            execl(MBUS_SIM_PROGRAM, MBUS_SIM_PROGRAM, "--tcp", "0", "--bus", bus.c_str(), "--ready-file", ready.c_str(),
                  "--quiet", static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (access(ready.c_str(), F_OK) != 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(ready);
        ASSERT_TRUE(std::getline(in, target_)) << "mbus-sim did not get ready";
    }

    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        for (const char* name : {"/two.bus", "/ready", "/mbus-sim.log"}) std::remove((dir_ + name).c_str());
        if (!dir_.empty()) rmdir(dir_.c_str());
    }

    std::string dir_, target_;
    pid_t pid_ = -1;
};

TEST_F(CliOverTcp, CommandsReachTheDevicesBehindTheGateway) {
    CliRun r = runCli(runHelloCommand, {"--tcp", target_});
    EXPECT_EQ(r.status, 0) << r.err;
    // Two devices acknowledge SND_NKE to 254 at once.
    EXPECT_EQ(r.out, "Unknown\n");

    r = runCli(runScanCommand, {"--tcp", target_, "--primary", "2-5", "--csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "secondary_address,primary_address,type\n26120005-QLM-63-0,3,T/M-Converter\n"
              "12345678-ABC-1-7,5,other device\n");

    r = runCli(runSetSensorCommand, {"--primary", "3", "7", "--tcp", target_});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OK\n");
    // The setting reached the device: its sensor-type record now reads 7.
    r = runCli(runReadCommand, {"26120005-QLM-63-0", "--tcp", target_, "--csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n1,4,Typ,7,"), std::string::npos) << r.out;
}

TEST(CliTcpErrors, AFailedConnectionNamesTheTargetAndFindsNothing) {
    std::uint16_t freePort = 0;
    const int fd = listenOnFreePort(freePort);
    ASSERT_GE(fd, 0);
    ::close(fd);  // nobody listens there any more
    const std::string refused = localTarget(freePort);
    struct Case {
        SubcommandFunction command;
        std::vector<std::string> args;
        std::string err;  // the start of standard error
    };
    const Case cases[] = {
        {runHelloCommand,
         {"--tcp", refused},
         "quorvel-cli hello: cannot connect to " + refused + ": connection refused\n"},
        {runScanCommand,
         {"--primary", "--tcp", refused, "--json"},
         "quorvel-cli scan: cannot connect to " + refused + ": connection refused\n"},
        {runReadCommand, {"--primary", "1", "--tcp", refused}, "quorvel-cli read: cannot connect to " + refused + ": "},
        // The resolver decides how it fails; the target is named either way.
        {runHelloCommand,
         {"--tcp", "nosuchhost.invalid:10001"},
         "quorvel-cli hello: cannot connect to nosuchhost.invalid:10001: "},
    };
    for (const Case& c : cases) {
        CliRun r = runCli(c.command, c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    }
}

// A gateway that takes one connection, answers the first `answered`
// requests (of `requestSize` bytes each) with E5 and closes the connection
// when the next request has come in.
class ClosingGateway {
public:
    ClosingGateway(int answered, int requestSize) {
        listener_ = listenOnFreePort(port_);
        if (listener_ < 0) return;
        thread_ = std::thread([this, answered, requestSize] {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::uint8_t byte = 0;
            int received = 0;
            const int closeAt = (answered + 1) * requestSize;
            while (received < closeAt && ::recv(client, &byte, 1, 0) == 1) {
                ++received;
                if (received % requestSize == 0 && received < closeAt) {
                    const std::uint8_t ack = 0xE5;
                    ::send(client, &ack, 1, MSG_NOSIGNAL);
                }
            }
            ::close(client);
        });
    }
    ~ClosingGateway() {
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    bool listening() const { return listener_ >= 0; }
    std::string target() const { return localTarget(port_); }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

TEST(CliTcpErrors, AConnectionClosedMidCommandIsAFailureNamingTheTarget) {
    struct Case {
        SubcommandFunction command;
        std::vector<std::string> args;
        int answered;     // requests the gateway acknowledges before it closes
        int requestSize;  // bytes of each request up to the close
        std::string out;
        std::string name;  // of the command
    };
    const Case cases[] = {
        // The first of the two link resets goes unanswered.
        {runHelloCommand, {}, 0, 5, "No Answer\n", "hello"},
        // Address 0 acknowledges, the data request ends the connection.
        {runScanCommand, {"--primary", "0-3", "--csv"}, 1, 5, "secondary_address,primary_address,type\n", "scan"},
        {runReadCommand,
         {"--primary", "1", "--csv"},
         1,
         5,
         "",  // no record: no CSV header either
         "read"},
        {runSetAddressCommand, {"--primary", "1", "7"}, 0, 12, "No Answer\n", "set-address"},
    };
    for (const Case& c : cases) {
        ClosingGateway gateway(c.answered, c.requestSize);
        ASSERT_TRUE(gateway.listening());
        std::vector<std::string> args = c.args;
        args.push_back("--tcp");
        args.push_back(gateway.target());
        CliRun r = runCli(c.command, args);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find("quorvel-cli " + c.name + ": the connection to " + gateway.target() + " was lost"),
                  std::string::npos)
            << r.err;
    }
}

}  // namespace
