// mbus-sim on a pseudo-terminal, worked as a master program would work a
// serial port: open the link, set the line, write frames, read answers.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/sim/sim_frames.h"
#include "tests/support/mbus_sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

class MbusSimPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.makeFolder("mbus-sim-test"));
        link_ = sim_.folder() + "/ttyMBUS";
        ready_ = sim_.readyFile();
        ASSERT_TRUE(sim_.start({"--link", link_}));
        fd_ = open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd_, 0);
    }

    void TearDown() override {
        if (fd_ >= 0) close(fd_);
        sim_.stop();
    }

    // 8E1 at the given rate. A pty keeps no parity, and glibc then reports
    // EINVAL for the request with parity; the speed is what the far side sees.
    void setLine(speed_t speed) {
        termios t{};
        ASSERT_EQ(tcgetattr(fd_, &t), 0);
        cfmakeraw(&t);
        t.c_cflag |= CS8 | PARENB | CREAD | CLOCAL;
        t.c_cflag &= ~(PARODD | CSTOPB);
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        if (tcsetattr(fd_, TCSANOW, &t) != 0) {
            ASSERT_EQ(errno, EINVAL);
            t.c_cflag &= ~PARENB;
            ASSERT_EQ(tcsetattr(fd_, TCSANOW, &t), 0);
        }
    }

    void send(const Bytes& frame) {
        ASSERT_EQ(write(fd_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }

    // Reads until `done` holds for what arrived or the time is up; the time
    // of the last byte is kept.
    template <typename Done>
    Bytes receive(int limitMs, Done done) {
        Bytes got;
        auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        while (!done(got)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            std::uint8_t buffer[512];
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                got.insert(got.end(), buffer, buffer + n);
                lastByte_ = Clock::now();
            }
        }
        return got;
    }

    MbusSimProcess sim_;
    std::string link_, ready_;
    int fd_ = -1;
    Clock::time_point lastByte_;
};

auto never = [](const Bytes&) { return false; };
auto wholeLongFrame = [](const Bytes& b) { return b.size() >= 4 && b.size() >= static_cast<std::size_t>(b[1]) + 6; };

TEST_F(MbusSimPty, SelectsAndReadsInRealTimeAndStaysSilentAtAnotherRate) {
    // The demo bus's heat meter 71543210 talks at 9600 Bd.
    const Bytes heatMeter = {0x10, 0x32, 0x54, 0x71, 0xFF, 0xFF, 0xFF, 0xFF};
    setLine(B9600);
    send(selection(heatMeter));
    EXPECT_EQ(receive(1000, never), Bytes{0xE5});

    auto sent = Clock::now();
    send(reqUd2(0xFD, true));
    Bytes frame = receive(3000, wholeLongFrame);
    ASSERT_TRUE(isValidDataFrame(frame));
    EXPECT_EQ(Bytes(frame.begin() + 7, frame.begin() + 11), (Bytes{0x10, 0x32, 0x54, 0x71}));
    EXPECT_EQ(frame[frame.size() - 3], 0x1F) << "the heat meter has a second telegram";
    // Paced at the line rate: the frame cannot have come faster than its
    // wire time (11 bits a byte at 9600 Bd).
    double wireMs = frame.size() * 11 * 1000.0 / 9600;
    double tookMs = std::chrono::duration<double, std::milli>(lastByte_ - sent).count();
    EXPECT_GE(tookMs, 0.9 * wireMs);

    // At 2400 Bd the 9600 Bd devices hear nothing; the 2400 Bd water meter
    // 44556677 does.
    setLine(B2400);
    send(selection(heatMeter));
    EXPECT_EQ(receive(1000, never), Bytes{});
    send(selection({0x77, 0x66, 0x55, 0x44, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(receive(1500, never), Bytes{0xE5});
}

// What Wine's SetCommState leaves on a pty (INPCK set, PARENB dropped) is
// cleared by the simulator, so the next request for even parity goes
// through as on a fresh line.
TEST_F(MbusSimPty, ClearsAParityCheckLeftOnThePty) {
    termios t{};
    ASSERT_EQ(tcgetattr(fd_, &t), 0);
    t.c_iflag |= INPCK;
    ASSERT_EQ(tcsetattr(fd_, TCSANOW, &t), 0);
    auto deadline = Clock::now() + std::chrono::seconds(2);
    bool cleared = false;
    while (!cleared && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(tcgetattr(fd_, &t), 0);
        cleared = (t.c_iflag & INPCK) == 0;
    }
    EXPECT_TRUE(cleared) << "INPCK still set after 2 s";
    setLine(B2400);
    send(selection({0x77, 0x66, 0x55, 0x44, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(receive(1500, never), Bytes{0xE5});
}

TEST_F(MbusSimPty, EndsCleanlyOnSigtermAndRemovesItsLink) {
    ASSERT_EQ(kill(sim_.pid(), SIGTERM), 0);
    int status = -1;
    ASSERT_EQ(waitpid(sim_.pid(), &status, 0), sim_.pid());
    sim_.forget();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st {};
    EXPECT_NE(lstat(link_.c_str(), &st), 0);
    EXPECT_NE(access(ready_.c_str(), F_OK), 0);
}

}  // namespace
