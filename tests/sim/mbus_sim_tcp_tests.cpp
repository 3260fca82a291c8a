// mbus-sim as an M-Bus/Ethernet gateway on 127.0.0.1, worked through the
// TCP device as the tool works a gateway: connect, write frames, poll reads.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "serial/serial_port.h"
#include "serial/serial_port_tcp.h"
#include "tests/sim/sim_frames.h"
#include "tests/support/mbus_sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

class MbusSimTcp : public ::testing::Test {
protected:
    // Starts mbus-sim on a free port at the given line rate.
    void start(const char* baud) {
        ASSERT_TRUE(sim_.makeFolder("mbus-sim-tcp-test"));
        ASSERT_TRUE(sim_.start({"--tcp", "0", "--baud", baud}));
        std::ifstream in(sim_.readyFile());
        ASSERT_TRUE(std::getline(in, target_)) << "mbus-sim did not get ready";
        ASSERT_EQ(target_.rfind("127.0.0.1:", 0), 0u) << target_;
    }

    std::shared_ptr<PortDevice> connect() {
        TcpConnection connection = connectTcpGateway(target_);
        EXPECT_NE(connection.device, nullptr) << connection.message;
        return connection.device;
    }

    // Polls reads until `wanted` bytes came or the time is up; the time of
    // the last byte is kept.
    Bytes receive(PortDevice& device, std::size_t wanted, int limitMs) {
        Bytes got;
        auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        std::uint8_t buffer[SerialPort::readChunk];
        while (got.size() < wanted && Clock::now() < deadline) {
            int count = 0;
            if (!device.read(buffer, sizeof buffer, count)) break;
            if (count > 0) {
                got.insert(got.end(), buffer, buffer + count);
                lastByte_ = Clock::now();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return got;
    }

    MbusSimProcess sim_;
    std::string target_;
    Clock::time_point lastByte_;
};

TEST_F(MbusSimTcp, AnswersRealFramesPacedAtTheGivenLineRate) {
    start("9600");
    std::shared_ptr<PortDevice> device = connect();
    ASSERT_NE(device, nullptr);

    Bytes nke = sndNke(0x01);  // the demo bus's T/M-Converter
    ASSERT_TRUE(device->write(nke.data(), static_cast<int>(nke.size())));
    EXPECT_EQ(receive(*device, 2, 600), Bytes{0xE5});

    auto sent = Clock::now();
    Bytes request = reqUd2(0x0A, true);  // the heat meter, first telegram
    ASSERT_TRUE(device->write(request.data(), static_cast<int>(request.size())));
    Bytes frame = receive(*device, 4, 3000);
    ASSERT_GE(frame.size(), 4u);
    frame = frame + receive(*device, frame[1] + 6u - frame.size(), 3000);
    ASSERT_TRUE(isValidDataFrame(frame));
    EXPECT_EQ(Bytes(frame.begin() + 7, frame.begin() + 11), (Bytes{0x10, 0x32, 0x54, 0x71}));
    // The request and the answer each take their wire time, 11 bits a byte
    // at 9600 Bd: the answer cannot be complete sooner.
    double wireMs = (request.size() + frame.size()) * 11 * 1000.0 / 9600;
    double tookMs = std::chrono::duration<double, std::milli>(lastByte_ - sent).count();
    EXPECT_GE(tookMs, 0.9 * wireMs);

    // Only the device at the line rate answers: the 2400 Bd water meter
    // (address 20) hears nothing.
    Bytes other = sndNke(20);
    ASSERT_TRUE(device->write(other.data(), static_cast<int>(other.size())));
    EXPECT_EQ(receive(*device, 1, 500), Bytes{});
}

TEST_F(MbusSimTcp, ServesOneClientAtATimeAndTheNextAfterADisconnect) {
    start("2400");
    std::shared_ptr<PortDevice> first = connect();
    ASSERT_NE(first, nullptr);

    // A second client is let in and closed at once: it finds the connection gone.
    std::shared_ptr<PortDevice> second = connect();
    ASSERT_NE(second, nullptr);
    Bytes none = receive(*second, 1, 1000);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(second->lastFailure().kind, PortFailure::Gone);

    // At 2400 Bd the water meter at address 20 answers.
    Bytes nke = sndNke(20);
    ASSERT_TRUE(first->write(nke.data(), static_cast<int>(nke.size())));
    EXPECT_EQ(receive(*first, 2, 1000), Bytes{0xE5});

    // A client that leaves in the middle of a command: the simulator keeps
    // serving and the next client is answered.
    Bytes request = reqUd2(20, true);
    ASSERT_TRUE(first->write(request.data(), static_cast<int>(request.size())));
    first->close();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::shared_ptr<PortDevice> third = connect();
    ASSERT_NE(third, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the answer for the first client passes
    receive(*third, 512, 50);
    ASSERT_TRUE(third->write(nke.data(), static_cast<int>(nke.size())));
    EXPECT_EQ(receive(*third, 2, 1000), Bytes{0xE5});
    EXPECT_EQ(third->lastFailure().kind, PortFailure::None);
}

// A client that writes far more than the line carries (2000 link resets,
// 46 s of wire time at 2400 Bd) and leaves: its unsent bytes and the answers
// to them go with it, and the next client is answered at once, with its own
// answer only.
TEST_F(MbusSimTcp, AClientThatFloodsAndLeavesDoesNotHoldUpTheNext) {
    start("2400");
    std::shared_ptr<PortDevice> flooder = connect();
    ASSERT_NE(flooder, nullptr);
    Bytes nke = sndNke(20);  // the demo bus's water meter at 2400 Bd
    Bytes flood;
    for (int i = 0; i < 2000; ++i) flood.insert(flood.end(), nke.begin(), nke.end());
    ASSERT_TRUE(flooder->write(flood.data(), static_cast<int>(flood.size())));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    flooder->close();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::shared_ptr<PortDevice> next = connect();
    ASSERT_NE(next, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(receive(*next, 1, 300), Bytes{}) << "no answer meant for the client before";
    const auto sent = Clock::now();
    ASSERT_TRUE(next->write(nke.data(), static_cast<int>(nke.size())));
    EXPECT_EQ(receive(*next, 2, 1500), Bytes{0xE5});
    const double tookMs = std::chrono::duration<double, std::milli>(lastByte_ - sent).count();
    EXPECT_LT(tookMs, 1000.0) << "the answer waited for the flood";
    EXPECT_EQ(next->lastFailure().kind, PortFailure::None);
}

}  // namespace
