// quorvel-cli poll as a service, from outside, against the real parts: an
// mbus-sim gateway and Debian's mosquitto broker on loopback ports. The
// metrics endpoint is fetched over loopback; systemd's notifications are
// read from a datagram socket named by NOTIFY_SOCKET, as the service
// manager would; the log is read as the journal would take it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/poll/real_parts.h"

namespace {

using namespace poll_test;

// The service manager's end of NOTIFY_SOCKET: every datagram with the time it came.
class NotifySocket {
public:
    // The socket is bound in the constructor, so a test creates this object before it starts the
    // poller; a datagram sent to a path that nobody has bound is lost.
    explicit NotifySocket(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // std::string::copy adds no terminator. The address was zeroed above and the last byte of
        // sun_path is left out, so the path stays terminated; a longer path would be cut short.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // 100000 µs is 0.1 s. Without this timeout recv would block while no datagram comes, the
        // reader would not look at done_, and the join in the destructor would hang.
        timeval timeout{0, 100000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // The thread starts in the constructor's body, when the members declared after reader_,
        // the mutex and the list, have already been constructed.
        reader_ = std::thread([this] {
            char buffer[4096];
            while (!done_) {
                // A datagram socket hands over one whole message per call, so no splitting is
                // needed; what exceeds 4096 bytes would be cut off. A timeout gives -1 and an
                // empty datagram 0, and both just go round the loop again.
                const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
                if (n <= 0) continue;
                std::lock_guard<std::mutex> lock(mutex_);
                // The time is taken by the reader on arrival, not when a test looks, so the gaps
                // between watchdog pings can be measured afterwards.
                messages_.push_back({Clock::now(), std::string(buffer, static_cast<std::size_t>(n))});
            }
        });
    }
    // The order matters: the flag, then the join, then the close. Closing first would leave the
    // thread reading a descriptor number that may already belong to something else. The unlink is
    // needed because closing a Unix socket leaves its path in the file system.
    ~NotifySocket() {
        done_ = true;
        reader_.join();
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    // Returns a copy made under the lock, so a test can walk through it while the reader goes on
    // appending.
    std::vector<std::pair<Clock::time_point, std::string>> messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    // Counts datagrams that contain the text, not occurrences of it. A datagram with several
    // assignments, such as READY=1 together with STATUS=..., is therefore found by either part.
    std::size_t countOf(const std::string& part) {
        std::size_t n = 0;
        for (const auto& m : messages()) n += contains(m.second, part);
        return n;
    }

private:
    std::string path_;
    int fd_ = -1;
    // Atomic because the test's thread sets it while the reader polls it without holding the
    // mutex.
    std::atomic<bool> done_{false};
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, std::string>> messages_;
};

// Each test gets a folder of its own that holds the configuration, the logs, the readings and the
// simulator's bus file. The helpers build the TOML text and start the children; the poller comes
// last, because its configuration needs the ports of the others.
class PollService : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, not a pointer to a literal: mkdtemp replaces the six X in place, and
        // the result is then copied to dir_.
        char pattern[] = "/tmp/quorvel-pollsvc-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ + "/demo.bus") << "default\n";
    }
    // The poller goes before the gateway and the broker, so it is not left running against parts
    // that have vanished. The folder goes last, as the files of all three lie in it.
    void TearDown() override {
        poll_.reset();
        gateway_.reset();
        broker_.reset();
        std::filesystem::remove_all(dir_);
    }

    // An mbus-sim gateway with the demo bus at 9600 Bd.
    std::string startGateway() {
        gateway_ = std::make_unique<Child>();
        const std::string target =
            startSimGateway(*gateway_, dir_ + "/demo.bus", dir_ + "/gateway.ready", dir_ + "/gateway.log");
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // do not compile in a function that returns one. An empty target means the gateway did not
        // come up, and its log is shown.
        EXPECT_FALSE(target.empty()) << fileText(dir_ + "/gateway.log");
        return target;
    }
    std::uint16_t startBroker() {
        const std::uint16_t port = freePort();
        broker_ = std::make_unique<Child>();
        EXPECT_TRUE(startMosquitto(*broker_, dir_, port)) << fileText(dir_ + "/mosquitto.log");
        return port;
    }
    static std::string bus(const std::string& target) {
        return "[[bus]]\nname = \"gw\"\ntcp = \"" + target + "\"\nbaud = 9600\nlatency = 20\n\n";
    }
    // The address and the schedule are passed as whole TOML lines, so a caller picks primary or
    // secondary, interval or at, and can append further keys after a newline, as the min_gap test
    // does. The bus name must stay the one that bus() writes.
    static std::string meter(const std::string& name, const std::string& address, const std::string& schedule) {
        return "[[meter]]\nname = \"" + name + "\"\nbus = \"gw\"\n" + address + "\n" + schedule + "\n\n";
    }
    void writeConfig(const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before a poller is started or signalled. An earlier configuration is overwritten.
        std::ofstream(config()) << "[output]\njsonl = \"readings.jsonl\"\n\n" << text;
    }
    std::string config() const { return dir_ + "/poll.toml"; }
    std::string log() const { return fileText(dir_ + "/poll.log"); }
    std::string readings() const { return fileText(dir_ + "/readings.jsonl"); }

    void startPoll(const std::map<std::string, std::string>& env = {}, bool journal = false) {
        poll_ = std::make_unique<Child>();
        ChildSetup setup;
        setup.env = env;
        setup.journal = journal;
        poll_->start({QUORVEL_CLI_PROGRAM, "poll", config()}, dir_ + "/poll.log", dir_ + "/poll.out", setup);
    }
    // Returns what wait gives for the ended process; the tests expect 0 after SIGTERM. The log is
    // best read after this call, when nothing more is added to it.
    int stopPoll() {
        poll_->signal(SIGTERM);
        return poll_->wait(20s);
    }

    std::string dir_;
    std::unique_ptr<Child> gateway_, broker_, poll_;
};

// The value of one sample of the metrics text, -1 when it is not there.
double sample(const std::string& metrics, const std::string& series) {
    // The series must be given exactly as printed, labels in the same order. The space appended to
    // it keeps a longer name with the same beginning from matching. Since -1 stands for a missing
    // line, a check for 0 or for at least 0 also proves that the series is there.
    std::istringstream lines(metrics);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(series + " ", 0) == 0) return std::stod(line.substr(series.size() + 1));
    return -1;
}

}  // namespace

// Three meters cover three states of the counters: heat-1 is read, ghost has an address at which
// the test expects no answer, and night is due only at 03:17.
TEST_F(PollService, MetricsAndHealthOverLoopback) {
    const std::string target = startGateway();
    const std::uint16_t brokerPort = startBroker();
    const std::uint16_t port = freePort();
    writeConfig("[mqtt]\nhost = \"127.0.0.1\"\nport = " + std::to_string(brokerPort) + "\nspool = \"spool\"\n\n" +
                "[metrics]\nlisten = \"127.0.0.1:" + std::to_string(port) + "\"\n\n" + bus(target) +
                meter("heat-1", "secondary = \"71543210-HMX-20-4\"", "interval = \"1s\"") +
                meter("ghost", "primary = 99", "interval = \"1s\"") + meter("night", "primary = 11", "at = \"03:17\""));
    startPoll();
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2);
    std::string metrics;
    ASSERT_TRUE(waitFor(
        [&] {
            // While the poller is still starting the request yields no response, which counts as
            // not yet. The body is kept outside the lambda for the failure message and the checks
            // that follow.
            const auto response = client.Get("/metrics");
            if (!response || response->status != 200) return false;
            metrics = response->body;
            return sample(metrics, "quorvel_poll_readings_total{meter=\"ghost\",bus=\"gw\",result=\"failed\"}") >= 2 &&
                   sample(metrics, "quorvel_poll_mqtt_connected") == 1;
        },
        20s))
        << metrics << log();
    EXPECT_GE(sample(metrics, "quorvel_poll_readings_total{meter=\"heat-1\",bus=\"gw\",result=\"complete\"}"), 1);
    EXPECT_EQ(sample(metrics, "quorvel_poll_readings_total{meter=\"heat-1\",bus=\"gw\",result=\"failed\"}"), 0);
    EXPECT_EQ(sample(metrics, "quorvel_poll_readings_total{meter=\"ghost\",bus=\"gw\",result=\"complete\"}"), 0);
    // The meter of the night is known before its first reading.
    EXPECT_EQ(sample(metrics, "quorvel_poll_readings_total{meter=\"night\",bus=\"gw\",result=\"complete\"}"), 0);
    // A success time only where there was a success, in seconds since 1970, of late.
    const double success = sample(metrics, "quorvel_poll_last_success_timestamp_seconds{meter=\"heat-1\",bus=\"gw\"}");
    // time() gives whole seconds, so a success at 100.9 may meet a now of 100; the upper bound
    // allows one second for that.
    const double now = static_cast<double>(std::time(nullptr));
    EXPECT_GT(success, now - 30);
    EXPECT_LT(success, now + 1);
    EXPECT_EQ(sample(metrics, "quorvel_poll_last_success_timestamp_seconds{meter=\"ghost\",bus=\"gw\"}"), -1);
    EXPECT_GT(sample(metrics, "quorvel_poll_round_duration_seconds{bus=\"gw\"}"), 0.1);
    EXPECT_EQ(sample(metrics, "quorvel_poll_bus_connected{bus=\"gw\"}"), 1);
    EXPECT_GE(sample(metrics, "quorvel_poll_spool_messages"), 0);
    EXPECT_TRUE(contains(metrics, "# TYPE quorvel_poll_readings_total counter\n"));

    const auto health = client.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(health->body, "ok\n");
    const auto other = client.Get("/config");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);

    // The broker goes away: the endpoint says so, and the spool fills.
    broker_->signal(SIGTERM);
    EXPECT_EQ(broker_->wait(10s), 0);
    ASSERT_TRUE(waitFor(
        [&] {
            const auto response = client.Get("/metrics");
            // A failed fetch becomes an empty text, for which sample() gives -1, so neither
            // condition below can be met by an endpoint that does not answer.
            metrics = response ? response->body : "";
            return sample(metrics, "quorvel_poll_mqtt_connected") == 0 &&
                   sample(metrics, "quorvel_poll_spool_messages") >= 2;
        },
        15s))
        << metrics;
    EXPECT_EQ(stopPoll(), 0);
    EXPECT_TRUE(contains(log(), "metrics: serving http://127.0.0.1:" + std::to_string(port) + "/metrics")) << log();
}

TEST_F(PollService, AnEndpointThatCannotBeOpenedEndsTheStartWithItsReason) {
    const std::string target = startGateway();
    // The port is taken by someone else.
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the kernel picks a free one at bind and getsockname reads it back. The
    // socket is held until the poller has ended, which keeps the port occupied for the whole
    // start.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::listen(taken, 1);
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string listen = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    writeConfig("[metrics]\nlisten = \"" + listen + "\"\n\n" + bus(target) +
                meter("heat-1", "secondary = \"71543210-HMX-20-4\"", "interval = \"1m\""));
    startPoll();
    // No signal is sent: the poller must end by itself, and with 1, not with the 2 that a faulty
    // configuration gives.
    EXPECT_EQ(poll_->wait(10s), 1);
    ::close(taken);
    EXPECT_TRUE(contains(log(), "error: metrics: cannot listen on " + listen)) << log();
}

TEST_F(PollService, TellsSystemdReadyWatchdogReloadAndStop) {
    const std::string target = startGateway();
    writeConfig(bus(target) + meter("heat-1", "secondary = \"71543210-HMX-20-4\"", "interval = \"1s\""));
    NotifySocket notify(dir_ + "/notify");
    // A watchdog of 1 s: the poller speaks every 0.5 s.
    startPoll({{"NOTIFY_SOCKET", dir_ + "/notify"}, {"WATCHDOG_USEC", "1000000"}});
    ASSERT_TRUE(waitFor([&] { return notify.countOf("READY=1") >= 1; }, 10s)) << log();
    const auto ready = notify.messages();
    EXPECT_TRUE(contains(ready.front().second, "STATUS=reading 1 bus(es), 1 meter(s)")) << ready.front().second;
    // Three seconds at one ping every 0.5 s make about six; five are asked for. The gaps may reach
    // 800 ms, more than the 500 ms planned but still inside the 1 s watchdog.
    std::this_thread::sleep_for(3s);
    std::vector<Clock::time_point> pings;
    for (const auto& m : notify.messages())
        if (m.second == "WATCHDOG=1") pings.push_back(m.first);
    ASSERT_GE(pings.size(), 5u);
    for (std::size_t i = 1; i < pings.size(); ++i)
        EXPECT_LT(pings[i] - pings[i - 1], 800ms) << "ping " << i << " came late";

    poll_->signal(SIGHUP);
    // The first READY=1 is still in the list, so the end of the reload shows as a second one.
    ASSERT_TRUE(waitFor([&] { return notify.countOf("READY=1") >= 2; }, 10s)) << log();
    EXPECT_EQ(notify.countOf("RELOADING=1"), 1u);
    EXPECT_EQ(stopPoll(), 0);
    EXPECT_EQ(notify.countOf("STOPPING=1"), 1u);
    const auto all = notify.messages();
    EXPECT_EQ(all.back().second, "STOPPING=1");

    // Without a watchdog no pings.
    NotifySocket quiet(dir_ + "/quiet");
    startPoll({{"NOTIFY_SOCKET", dir_ + "/quiet"}});
    ASSERT_TRUE(waitFor([&] { return quiet.countOf("READY=1") >= 1; }, 10s)) << log();
    // At the 0.5 s pace of the first run, 1.5 s would have brought about three pings.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(stopPoll(), 0);
    EXPECT_EQ(quiet.countOf("WATCHDOG=1"), 0u);
}

// Five meters every second on one bus at 9600 Bd: a round takes longer
// than a second. The poller says so once, as a warning of the journal.
TEST_F(PollService, ARoundLongerThanTheShortestIntervalIsLoggedOnce) {
    const std::string target = startGateway();
    // All five names lead to the same secondary address, so one simulated meter is read five times
    // per round and the line time adds up.
    std::string meters;
    for (int i = 1; i <= 5; ++i)
        meters += meter("heat-" + std::to_string(i), "secondary = \"71543210-HMX-20-4\"", "interval = \"1s\"");
    writeConfig(bus(target) + meters);
    startPoll({}, true);
    // A third reading of heat-1 means that further rounds have begun, so a warning repeated per
    // round would have had the chance to show up twice.
    ASSERT_TRUE(waitFor([&] { return count(readings(), "\"meter\": \"heat-1\"") >= 3; }, 30s)) << log();
    EXPECT_EQ(stopPoll(), 0);
    EXPECT_EQ(count(log(), "one round of its 5 meters takes"), 1u) << log();
    EXPECT_TRUE(contains(log(), "<4>quorvel-cli poll: bus gw: one round of its 5 meters takes ")) << log();
    EXPECT_TRUE(contains(log(), " on the line, longer than the shortest interval (1.0 s, meter heat-1)")) << log();
}

// A reload starts the bus workers anew. A meter without a gap is read
// again at once; one with min_gap = 1h is not, its last reading counts.
TEST_F(PollService, MinGapHoldsAcrossAReload) {
    const std::string target = startGateway();
    writeConfig(bus(target) + meter("free", "primary = 11", "interval = \"1h\"") +
                meter("battery", "secondary = \"71543210-HMX-20-4\"", "interval = \"1h\"\nmin_gap = \"1h\""));
    startPoll();
    // Both first readings must be in before the reload: battery needs a last reading for its gap
    // to count from. With intervals of 1h, a second reading of free within the wait can only come
    // from the reload.
    ASSERT_TRUE(waitFor([&] { return contains(readings(), "\"meter\": \"battery\""); }, 20s)) << log();
    ASSERT_TRUE(waitFor([&] { return contains(readings(), "\"meter\": \"free\""); }, 20s)) << log();
    poll_->signal(SIGHUP);
    ASSERT_TRUE(waitFor([&] { return count(readings(), "\"meter\": \"free\"") >= 2; }, 20s)) << log();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(stopPoll(), 0);
    EXPECT_EQ(count(readings(), "\"meter\": \"battery\""), 1u) << readings();
}

// A faulty file under systemd: every fault is its own error entry of the
// journal, so `journalctl -p err` shows each; the service ends with 2,
// which the unit does not restart.
TEST_F(PollService, EveryFaultOfAFaultyFileIsAnErrorEntryOfTheJournal) {
    std::ofstream(config()) << "[output]\njsonl = \"-\"\n[[bus]]\nname = \"gw\"\ntcp = \"127.0.0.1:1\"\nbaud = 2500\n"
                            << "[[meter]]\nname = \"a\"\nbus = \"gw\"\nprimary = 5\ninterval = \"0s\"\n"
                            << "[[meter]]\nname = \"b\"\nbus = \"gw\"\nprimary = 6\nat = \"7:00\"\n";
    startPoll({}, true);
    EXPECT_EQ(poll_->wait(10s), 2);
    std::istringstream lines(log());
    std::vector<std::string> errors;
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 tests for a beginning. It is applied to each line, so any other
        // output in the log fails the test too; <3> is the syslog priority for errors.
        ASSERT_EQ(line.rfind("<3>quorvel-cli poll: " + config() + ":", 0), 0u) << line;
        errors.push_back(line);
    }
    ASSERT_EQ(errors.size(), 3u) << log();
    EXPECT_TRUE(contains(errors[0], ":6: bus[1].baud: must be one of")) << errors[0];
    EXPECT_TRUE(contains(errors[1], ":11: meter[1].interval: must be at least 1 s")) << errors[1];
    EXPECT_TRUE(contains(errors[2], ":16: meter[2].at: must be a time of day HH:MM")) << errors[2];
}
