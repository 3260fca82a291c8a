// quorvel-cli poll as a process against the real parts: Debian's mosquitto
// broker and mbus-sim gateways on loopback ports, a libmosquitto subscriber
// that records every message. Faults are made for real: a broker restarted
// in the middle, a gateway killed and started again, a configuration
// reloaded by SIGHUP, faulty configurations.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/poll/real_parts.h"

namespace {

using namespace poll_test;

// A broker sets the retain flag when it delivers a stored message to a new subscription and clears
// it on messages passed on live. So retained tells a late subscriber's stored messages from fresh
// ones.
struct Message {
    std::string topic;
    std::string payload;
    bool retained;
};

// A subscriber to everything, QoS 1. With a client id its session is kept
// by the broker (clean session off), so it misses nothing while it
// reconnects after a broker restart.
class Subscriber {
public:
    // Without a client id the session has to be a clean one, which libmosquitto demands for a null
    // id. The object itself is passed as user data, as the C callbacks cannot capture it.
    Subscriber(std::uint16_t port, const char* clientId = nullptr) {
        mosquitto_lib_init();
        client_ = mosquitto_new(clientId, clientId == nullptr, this);
        // A fixed delay of 1 s without exponential growth, so the subscriber is soon back after a
        // broker restart and the tests' timeouts hold.
        mosquitto_reconnect_delay_set(client_, 1, 1, false);
        // Subscribing in the connect callback repeats the subscription after each reconnect. A
        // code other than 0 means that the broker refused the connection.
        mosquitto_connect_callback_set(client_, [](mosquitto* m, void*, int rc) {
            if (rc == 0) mosquitto_subscribe(m, nullptr, "#", 1);
        });
        // Runs on the library's network thread, hence the lock. Topic and payload are copied,
        // because the library frees the message after the callback; the payload has no terminator,
        // so its length is used.
        mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard<std::mutex> lock(s->mutex_);
            s->messages_.push_back(
                {m->topic, std::string(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen)),
                 m->retain});
        });
        mosquitto_connect(client_, "127.0.0.1", port, 30);
        // The network thread does the rest: it receives the broker's answer, subscribes and
        // reconnects. The constructor returns before the subscription is confirmed, so tests wait
        // for messages instead of expecting them at once.
        mosquitto_loop_start(client_);
    }
    // The network thread must have ended before the client is destroyed, since its callbacks use
    // both the client and this object.
    ~Subscriber() {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, true);
        mosquitto_destroy(client_);
    }

    std::vector<Message> messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    // As Home Assistant announces itself: QoS 1, not retained.
    void publish(const std::string& topic, const std::string& payload) {
        mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
    }
    std::vector<std::string> payloads(const std::string& topic) {
        std::vector<std::string> out;
        for (const Message& m : messages())
            if (m.topic == topic) out.push_back(m.payload);
        return out;
    }
    // The last payload on a topic, "" when none came.
    std::string last(const std::string& topic) {
        // An empty result has two meanings: nothing came, or the last message was empty, which is
        // how a retained message is deleted. A test for a deletion must also look at the number of
        // payloads.
        const std::vector<std::string> all = payloads(topic);
        return all.empty() ? std::string() : all.back();
    }
    // Looks at all payloads so far, not the last one, so once true it stays true. For the present
    // state use last().
    bool has(const std::string& topic, const std::string& part) {
        for (const std::string& p : payloads(topic))
            if (contains(p, part)) return true;
        return false;
    }

private:
    mosquitto* client_;
    // Guards messages_, which the network thread fills while the test reads copies of it.
    std::mutex mutex_;
    std::vector<Message> messages_;
};

// The children and files of one test, as real processes in a folder of their own. The helpers
// compose the configuration from tables of fixed length, which some tests rely on when they expect
// line numbers in error messages.
class PollSystem : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvel-poll-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ + "/demo.bus") << "default\n";
        // Stops here with a plain reason; GoogleTest does not run the test's body after a fatal
        // failure in SetUp.
        ASSERT_TRUE(std::filesystem::exists(MOSQUITTO_BROKER)) << "the mosquitto broker is not installed";
    }
    void TearDown() override {
        // The poller ends first, while its gateways and broker are still there, and the folder
        // with the files of all of them is removed last.
        poll_.reset();
        for (auto& g : gateways_) g.reset();
        broker_.reset();
        std::filesystem::remove_all(dir_);
    }

    void startBroker() {
        // The port is chosen once and then kept, so a broker started a second time is found again
        // by the poller and the subscribers. A test may also set the port beforehand, to configure
        // a broker that is not running yet.
        if (brokerPort_ == 0) brokerPort_ = freePort();
        broker_ = std::make_unique<Child>();
        ASSERT_TRUE(startMosquitto(*broker_, dir_, brokerPort_, true)) << fileText(dir_ + "/mosquitto.log");
    }
    void stopBroker() {
        broker_->signal(SIGTERM);
        EXPECT_EQ(broker_->wait(10s), 0);
    }

    // An mbus-sim gateway with the demo bus at 9600 Bd; port 0 takes a free one.
    std::uint16_t startGateway(std::size_t index, std::uint16_t port = 0) {
        // The list only grows, so restarting gateway 0 leaves gateway 1 alone. Using an index
        // again replaces the child in that place.
        if (gateways_.size() <= index) gateways_.resize(index + 1);
        gateways_[index] = std::make_unique<Child>();
        const std::string name = dir_ + "/gateway" + std::to_string(index);
        const std::string target =
            startSimGateway(*gateways_[index], dir_ + "/demo.bus", name + ".ready", name + ".log", port);
        EXPECT_FALSE(target.empty()) << fileText(name + ".log");
        return target.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(target.substr(target.find(':') + 1)));
    }

    std::string busTable(const std::string& name, std::uint16_t port) {
        return "[[bus]]\nname = \"" + name + "\"\ntcp = \"127.0.0.1:" + std::to_string(port) +
               "\"\nbaud = 9600\nlatency = 20\n\n";
    }
    // `extra` are more [mqtt] keys, one a line.
    std::string mqttTable(bool discovery = true, const std::string& extra = "") {
        return "[mqtt]\nhost = \"127.0.0.1\"\nport = " + std::to_string(brokerPort_) +
               "\ntopic_prefix = \"quorvel\"\nhomeassistant_discovery = " + (discovery ? "true" : "false") +
               "\nspool = \"spool\"\n" + extra + "\n[output]\njsonl = \"readings.jsonl\"\n\n";
    }
    // Found by its secondary address, while waterMeter() uses a primary one, so the tests cover
    // both ways of addressing. The name has a hyphen, which becomes an underscore in discovery
    // topics.
    static std::string heatMeter(const std::string& bus, const char* interval) {
        return "[[meter]]\nname = \"heat-1\"\nbus = \"" + bus + "\"\nsecondary = \"71543210-HMX-20-4\"\ninterval = \"" +
               interval + "\"\n\n";
    }
    static std::string waterMeter(const std::string& bus, const char* interval) {
        return "[[meter]]\nname = \"water-1\"\nbus = \"" + bus + "\"\nprimary = 11\ninterval = \"" + interval +
               "\"\n\n";
    }

    // Replaces the whole file and closes it within the statement, so a SIGHUP sent next finds the
    // new text complete.
    void writeConfig(const std::string& text) { std::ofstream(config()) << text; }
    std::string config() const { return dir_ + "/poll.toml"; }
    std::string jsonl() const { return dir_ + "/readings.jsonl"; }
    std::string pollLog() const { return fileText(dir_ + "/poll.log"); }

    void startPoll(bool journal = false, rlim_t fileSizeLimit = 0) {
        poll_ = std::make_unique<Child>();
        ChildSetup setup;
        setup.journal = journal;
        setup.fileSizeLimit = fileSizeLimit;
        poll_->start({QUORVEL_CLI_PROGRAM, "poll", config()}, dir_ + "/poll.log", dir_ + "/poll.out", setup);
    }
    int stopPoll() {
        poll_->signal(SIGTERM);
        return poll_->wait(20s);
    }

    // The lines of one meter in the order written, whole as they stand in the file. The result is
    // empty before the first reading, so callers wait for a line before they use front() or
    // back().
    std::vector<std::string> jsonlOf(const std::string& meter) {
        std::vector<std::string> out;
        for (const std::string& line : fileLines(jsonl()))
            if (contains(line, "\"meter\": \"" + meter + "\"")) out.push_back(line);
        return out;
    }

    std::string dir_;
    // 0 means that no port has been chosen yet; see startBroker().
    std::uint16_t brokerPort_ = 0;
    std::unique_ptr<Child> broker_;
    std::vector<std::unique_ptr<Child>> gateways_;
    std::unique_ptr<Child> poll_;
};

}  // namespace

// The subscriber is started before the poller, so it sees the messages live from the first one on.
// The checks then go from the state to the discovery, the retained copies and the orderly stop.
TEST_F(PollSystem, TwoBusesPublishDiscoveryStatesAndAvailability) {
    startBroker();
    Subscriber live(brokerPort_);
    const std::uint16_t a = startGateway(0);
    const std::uint16_t b = startGateway(1);
    writeConfig(mqttTable() + busTable("house-a", a) + busTable("house-b", b) + heatMeter("house-a", "2s") +
                waterMeter("house-b", "2s"));
    startPoll();

    ASSERT_TRUE(waitFor(
        [&] {
            return live.has("quorvel/heat-1/state", "\"complete\": true") &&
                   live.has("quorvel/water-1/state", "\"complete\": true");
        },
        20s))
        << pollLog();
    EXPECT_TRUE(live.has("quorvel/status", "online"));
    ASSERT_TRUE(waitFor(
        [&] {
            return !live.payloads("quorvel/heat-1/availability").empty() &&
                   !live.payloads("quorvel/water-1/availability").empty();
        },
        5s));
    EXPECT_EQ(live.payloads("quorvel/heat-1/availability").front(), "online");
    EXPECT_EQ(live.payloads("quorvel/water-1/availability").front(), "online");

    // The state is the reading with its values to compute with.
    const std::string state = live.payloads("quorvel/heat-1/state").front();
    EXPECT_TRUE(contains(state, "\"secondaryAddress\": \"71543210-HMX-20-4\"")) << state;
    EXPECT_TRUE(contains(state, "\"energy\": 12345000")) << state;
    EXPECT_TRUE(contains(state, "\"flow_temperature\": 70.5")) << state;

    // Discovery: a device per meter, an entity per numeric record.
    const std::vector<std::string> energy = live.payloads("homeassistant/sensor/quorvel_heat_1/energy/config");
    // Exactly one config although readings repeat every 2 s: discovery is announced once, not with
    // each reading.
    ASSERT_EQ(energy.size(), 1u);
    for (const char* part :
         {"\"unit_of_measurement\": \"Wh\"", "\"device_class\": \"energy\"", "\"state_class\": \"total_increasing\"",
          "\"identifiers\": [\"mbus_71543210-HMX-20-4\"]", "\"manufacturer\": \"HMX\"", "\"model\": \"Heat (outlet)\"",
          "\"state_topic\": \"quorvel/heat-1/state\""})
        EXPECT_TRUE(contains(energy[0], part)) << part << "\n" << energy[0];
    EXPECT_TRUE(
        live.has("homeassistant/sensor/quorvel_heat_1/flow_temperature/config", "\"device_class\": \"temperature\""));
    // Power is a momentary value and so a measurement, whereas the energy counter above is
    // total_increasing.
    EXPECT_TRUE(live.has("homeassistant/sensor/quorvel_heat_1/power/config", "\"state_class\": \"measurement\""));
    EXPECT_TRUE(live.has("homeassistant/sensor/quorvel_water_1/volume/config", "\"device_class\": \"water\""));
    // Dates are no sensors.
    for (const Message& m : live.messages()) EXPECT_FALSE(contains(m.topic, "time_point")) << m.topic;

    // A later subscriber gets the last state, the availability and the
    // configs as retained messages.
    {
        Subscriber late(brokerPort_);
        ASSERT_TRUE(waitFor([&] { return !late.payloads("quorvel/heat-1/state").empty(); }, 5s));
        for (const Message& m : late.messages())
            if (m.topic == "quorvel/heat-1/state" || m.topic == "quorvel/water-1/availability" ||
                contains(m.topic, "/config")) {
                EXPECT_TRUE(m.retained) << m.topic;
            }
    }

    // Several readings of each, on both buses at once; SIGTERM finishes and says offline.
    ASSERT_TRUE(waitFor([&] { return jsonlOf("heat-1").size() >= 3 && jsonlOf("water-1").size() >= 3; }, 20s));
    EXPECT_EQ(stopPoll(), 0) << pollLog();
    // The last message still has to travel through the broker after the poller has ended, so this
    // waits instead of checking once.
    EXPECT_TRUE(waitFor([&] { return live.last("quorvel/status") == "offline"; }, 5s));
    // Every reading written is complete and was published, in order.
    for (const char* meter : {"heat-1", "water-1"}) {
        SCOPED_TRACE(meter);
        const std::vector<std::string> lines = jsonlOf(meter);
        for (const std::string& line : lines) EXPECT_TRUE(contains(line, "\"complete\": true")) << line;
        // Compares the two lists whole: the same number, the same order, and each payload equal to
        // its line in the JSON Lines file, character for character.
        EXPECT_TRUE(waitFor([&] { return live.payloads(std::string("quorvel/") + meter + "/state") == lines; }, 5s));
    }
    EXPECT_TRUE(contains(pollLog(), "quorvel-cli poll: stopped"));
}

TEST_F(PollSystem, BrokerRestartInTheMiddleLosesNoReading) {
    startBroker();
    // The fixed client id makes the broker keep this session, so states published while the
    // subscriber is still reconnecting are held for it.
    auto subscriber = std::make_unique<Subscriber>(brokerPort_, "quorvel-test-keeper");
    const std::uint16_t a = startGateway(0);
    writeConfig(mqttTable(false) + busTable("house-a", a) + heatMeter("house-a", "1s") + waterMeter("house-a", "1s"));
    startPoll();
    ASSERT_TRUE(waitFor([&] { return subscriber->payloads("quorvel/water-1/state").size() >= 2; }, 20s)) << pollLog();

    stopBroker();
    // Counted after the broker has ended. With two meters, four more lines are about two rounds
    // without a broker, and the further four below are readings from after the restart began.
    const std::size_t before = fileLines(jsonl()).size();
    // Readings go on while the broker is away.
    ASSERT_TRUE(waitFor([&] { return fileLines(jsonl()).size() >= before + 4; }, 20s));
    EXPECT_TRUE(contains(pollLog(), "readings go to the spool")) << pollLog();
    startBroker();
    ASSERT_TRUE(waitFor([&] { return fileLines(jsonl()).size() >= before + 8; }, 30s));
    EXPECT_EQ(stopPoll(), 0) << pollLog();

    // Each meter's states on the broker are its readings, in order, none
    // missing (a message the broker had when it went down may come twice).
    for (const char* meter : {"heat-1", "water-1"}) {
        SCOPED_TRACE(meter);
        const std::vector<std::string> lines = jsonlOf(meter);
        const std::string topic = std::string("quorvel/") + meter + "/state";
        EXPECT_TRUE(waitFor(
            [&] {
                std::vector<std::string> states = subscriber->payloads(topic);
                // std::unique removes only equal neighbours: A, B, B, C becomes A, B, C. A message
                // that came again later, out of order, would remain and fail the comparison.
                states.erase(std::unique(states.begin(), states.end()), states.end());
                return states == lines;
            },
            10s))
            << subscriber->payloads(topic).size() << " states, " << lines.size() << " readings\n"
            << pollLog();
    }
}

// The port is remembered, since the second gateway must appear at the address that the running
// poller keeps trying.
TEST_F(PollSystem, GatewayKilledAndRestartedIsFailedThenReadAgain) {
    startBroker();
    Subscriber live(brokerPort_);
    const std::uint16_t port = startGateway(0);
    writeConfig(mqttTable(false) + busTable("house-a", port) + heatMeter("house-a", "1s"));
    startPoll();
    ASSERT_TRUE(waitFor([&] { return live.has("quorvel/heat-1/state", "\"complete\": true"); }, 20s)) << pollLog();

    // SIGKILL gives the gateway no chance to shut down in an orderly way; the wait then makes sure
    // that the process is gone before the test goes on.
    gateways_[0]->signal(SIGKILL);
    gateways_[0]->wait(5s);
    ASSERT_TRUE(waitFor([&] { return live.has("quorvel/heat-1/availability", "unavailable"); }, 20s)) << pollLog();
    EXPECT_TRUE(live.has("quorvel/heat-1/state", "\"complete\": false"));
    // Nothing is reported as read that was not: a failed state has no values.
    for (const std::string& state : live.payloads("quorvel/heat-1/state"))
        if (contains(state, "\"complete\": false")) {
            EXPECT_FALSE(contains(state, "\"values\"")) << state;
        }

    std::this_thread::sleep_for(2s);  // a few failed slots and reconnect attempts
    startGateway(0, port);
    ASSERT_TRUE(waitFor([&] { return live.last("quorvel/heat-1/availability") == "online"; }, 40s)) << pollLog();
    EXPECT_TRUE(contains(live.last("quorvel/heat-1/state"), "\"complete\": true"));
    // The full list shows that availability is published on a change only: the several failures
    // during the pause add no second unavailable.
    EXPECT_EQ(live.payloads("quorvel/heat-1/availability"),
              (std::vector<std::string>{"online", "unavailable", "online"}));
    EXPECT_EQ(stopPoll(), 0);
    const std::string log = pollLog();
    EXPECT_TRUE(contains(log, "bus house-a: the connection to 127.0.0.1:" + std::to_string(port) + " was lost")) << log;
    EXPECT_TRUE(contains(log, "next attempt in")) << log;
    // The JSON Lines say the same: read, failed, read again.
    const std::vector<std::string> lines = jsonlOf("heat-1");
    // A failed line must exist and must not be the first, while the last line is complete again.
    // Together they show the order read, failed, read.
    const auto firstFailed = std::find_if(lines.begin(), lines.end(),
                                          [](const std::string& l) { return contains(l, "\"complete\": false"); });
    ASSERT_NE(firstFailed, lines.end());
    EXPECT_NE(firstFailed, lines.begin());
    EXPECT_TRUE(contains(lines.back(), "\"complete\": true"));
}

// Four configurations follow each other in one running process: one meter, a second bus and meter
// added, a faulty file, and the first meter removed.
TEST_F(PollSystem, SighupReloadsAndAFaultyReloadKeepsTheRunningConfiguration) {
    startBroker();
    Subscriber live(brokerPort_);
    const std::uint16_t a = startGateway(0);
    const std::uint16_t b = startGateway(1);
    writeConfig(mqttTable() + busTable("house-a", a) + heatMeter("house-a", "1s"));
    startPoll();
    ASSERT_TRUE(waitFor([&] { return live.has("quorvel/heat-1/state", "\"complete\": true"); }, 20s)) << pollLog();
    EXPECT_TRUE(live.payloads("quorvel/water-1/state").empty());

    writeConfig(mqttTable() + busTable("house-a", a) + busTable("house-b", b) + heatMeter("house-a", "1s") +
                waterMeter("house-b", "1s"));
    poll_->signal(SIGHUP);
    ASSERT_TRUE(waitFor([&] { return live.has("quorvel/water-1/state", "\"complete\": true"); }, 20s)) << pollLog();
    EXPECT_TRUE(live.has("homeassistant/sensor/quorvel_water_1/volume/config", "\"device_class\": \"water\""));
    EXPECT_TRUE(contains(pollLog(), "configuration reloaded: 2 bus(es), 2 meter(s)"));

    writeConfig(mqttTable() + busTable("house-a", a) + "[[meter]]\nname = \"x\"\nbus = \"house-a\"\nprimary = 3\n");
    poll_->signal(SIGHUP);
    ASSERT_TRUE(waitFor([&] { return contains(pollLog(), "reload refused"); }, 5s));
    EXPECT_TRUE(contains(pollLog(), "reload refused: " + config() +
                                        ":17: meter[1].interval: is missing (or give at = \"HH:MM\"); the running "
                                        "configuration stays"))
        << pollLog();
    // The refused file contains no water-1. Two more of its readings after the refusal therefore
    // prove that the earlier configuration is still at work.
    const std::size_t water = jsonlOf("water-1").size();
    EXPECT_TRUE(waitFor([&] { return jsonlOf("water-1").size() >= water + 2; }, 10s));

    // A meter taken out loses its retained messages: Home Assistant drops its entities.
    writeConfig(mqttTable() + busTable("house-b", b) + waterMeter("house-b", "1s"));
    poll_->signal(SIGHUP);
    // Deletion shows as an empty last payload. As last() is also empty when nothing ever came, at
    // least two payloads are asked for: the config and its removal.
    const std::string energyConfig = "homeassistant/sensor/quorvel_heat_1/energy/config";
    ASSERT_TRUE(
        waitFor([&] { return live.last(energyConfig).empty() && live.payloads(energyConfig).size() >= 2; }, 10s))
        << pollLog();
    EXPECT_TRUE(waitFor(
        [&] { return live.last("quorvel/heat-1/state").empty() && live.last("quorvel/heat-1/availability").empty(); },
        5s));
    EXPECT_FALSE(live.last("homeassistant/sensor/quorvel_water_1/volume/config").empty());
    {
        Subscriber late(brokerPort_);
        ASSERT_TRUE(waitFor([&] { return !late.payloads("quorvel/water-1/state").empty(); }, 5s));
        // The state of water-1 shows that retained messages are arriving. No topic may then name
        // the removed meter in either spelling, heat-1 in its own topics or heat_1 in discovery.
        for (const Message& m : late.messages())
            EXPECT_FALSE(contains(m.topic, "heat-1") || contains(m.topic, "heat_1")) << m.topic;
    }
    EXPECT_EQ(stopPoll(), 0);
}

TEST_F(PollSystem, AFaultyConfigurationIsRefusedBeforeAnythingIsOpened) {
    // Listening sockets stand in for a gateway and a broker: nothing may connect.
    auto listener = [](std::uint16_t& port) {
        // Port 0 lets the kernel choose, and getsockname reports the choice. The socket is made
        // non-blocking so that accept, used below to look for visitors, returns at once when there
        // are none.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 4);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        port = ntohs(address.sin_port);
        return fd;
    };
    std::uint16_t gatewayPort = 0;
    const int gateway = listener(gatewayPort);
    // Stored in brokerPort_ so that mqttTable() points the poller at this listener.
    const int broker = listener(brokerPort_);
    struct Case {
        const char* what;
        std::string tail;
        std::string message;
    } cases[] = {
        {"bad interval", heatMeter("house-a", "5 min"), ":21: meter[1].interval: must be a whole number"},
        {"TOML syntax", "[[meter]\n", ":17: Error while parsing table header"},
        {"unknown bus", waterMeter("cellar", "1m"), ":19: meter[1].bus: no [[bus]] has the name cellar"},
        // An ESC from the file is shown, not sent to the terminal.
        {"control bytes", waterMeter("cel\\u001b[2Jlar", "1m"),
         ":19: meter[1].bus: no [[bus]] has the name cel\\x1b[2Jlar"},
        {"same id",
         heatMeter("house-a", "1m") + "[[meter]]\nname = \"heat_1\"\nbus = \"house-a\"\nprimary = 3\n" +
             "interval = \"1m\"\n",
         ":24: meter[2].name: heat_1 and heat-1 map to the same id heat_1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeConfig(mqttTable() + busTable("house-a", gatewayPort) + c.tail);
        // Each case must see only its own output, because the log is checked from its first
        // character and for its number of lines.
        std::filesystem::remove(dir_ + "/poll.log");
        startPoll();
        EXPECT_EQ(poll_->wait(10s), 2);
        const std::string log = pollLog();
        EXPECT_EQ(log.rfind("quorvel-cli poll: " + config() + c.message, 0), 0u) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_EQ(log.find('\x1b'), std::string::npos);
        // The kernel completes a connection and queues it without any accept. Even one that was
        // opened and closed again during the run would be found here, so a failing accept means
        // that nobody came.
        for (int fd : {gateway, broker}) EXPECT_LT(::accept(fd, nullptr, nullptr), 0);
        EXPECT_FALSE(std::filesystem::exists(jsonl()));
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/spool"));
    }
    ::close(gateway);
    ::close(broker);
}

TEST_F(PollSystem, SerialPortThatVanishesIsReopened) {
    // mbus-sim on a pseudo-terminal: stopping it takes the tty away (reads and
    // writes fail as with an unplugged converter); started again, the same
    // path leads to a new tty.
    const std::string link = dir_ + "/ttyMBUS";
    auto startPty = [&] {
        const std::string ready = dir_ + "/pty.ready";
        // The ready file of the first start would satisfy the wait at once on the second, before
        // the new tty exists.
        std::filesystem::remove(ready);
        gateways_.resize(1);
        gateways_[0] = std::make_unique<Child>();
        gateways_[0]->start(
            {MBUS_SIM_PROGRAM, "--link", link, "--bus", dir_ + "/demo.bus", "--ready-file", ready, "--quiet"},
            dir_ + "/pty.log");
        // The file can exist a moment before its text is written, so it must also have content.
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(ready) && !fileText(ready).empty(); }, 10s));
    };
    startPty();
    writeConfig("[output]\njsonl = \"readings.jsonl\"\n\n[[bus]]\nname = \"cellar\"\ndevice = \"" + link +
                "\"\nbaud = 9600\n\n" + waterMeter("cellar", "1s"));
    startPoll();
    ASSERT_TRUE(waitFor([&] { return !jsonlOf("water-1").empty(); }, 20s)) << pollLog();
    EXPECT_TRUE(contains(jsonlOf("water-1").front(), "\"complete\": true")) << jsonlOf("water-1").front();

    gateways_[0]->signal(SIGTERM);
    EXPECT_EQ(gateways_[0]->wait(5s), 0);
    ASSERT_TRUE(waitFor([&] { return contains(jsonlOf("water-1").back(), "\"complete\": false"); }, 20s)) << pollLog();
    std::this_thread::sleep_for(1500ms);
    startPty();
    // Counted after the restart. Asking for more lines than this keeps an older complete reading
    // from passing as the recovery.
    const std::size_t failedSoFar = jsonlOf("water-1").size();
    ASSERT_TRUE(waitFor(
        [&] {
            const std::vector<std::string> lines = jsonlOf("water-1");
            return lines.size() > failedSoFar && contains(lines.back(), "\"complete\": true");
        },
        40s))
        << pollLog();
    EXPECT_EQ(stopPoll(), 0);
    EXPECT_TRUE(contains(pollLog(), "bus cellar: connected to " + link)) << pollLog();
    // A failed reading must not carry values, neither old ones nor part of an answer.
    for (const std::string& line : jsonlOf("water-1"))
        if (contains(line, "\"complete\": false")) {
            EXPECT_FALSE(contains(line, "\"values\"")) << line;
        }
}

// One unreachable bus is enough to bring out notices and errors. The same configuration runs
// twice, with and without the journal, to compare the two forms of a line.
TEST_F(PollSystem, EveryLogLineCarriesItsPriorityForTheJournal) {
    const std::uint16_t closed = freePort();  // nothing listens: the line cannot be opened
    writeConfig("[output]\njsonl = \"readings.jsonl\"\n\n" + busTable("house-a", closed) + waterMeter("house-a", "1s"));
    startPoll(true);
    ASSERT_TRUE(waitFor([&] { return contains(pollLog(), "reading failed"); }, 20s)) << pollLog();
    EXPECT_EQ(stopPoll(), 0);
    const std::vector<std::string> lines = fileLines(dir_ + "/poll.log");
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        // The length is checked with ASSERT because the next line reads three characters by index.
        ASSERT_GE(line.size(), 3u);
        // The form is a digit between angle brackets, from 3 for errors to 7 for debug messages on
        // the syslog scale.
        EXPECT_TRUE(line[0] == '<' && line[1] >= '3' && line[1] <= '7' && line[2] == '>') << line;
    }
    EXPECT_EQ(lines.front().rfind("<5>quorvel-cli poll: started with " + config(), 0), 0u) << lines.front();
    EXPECT_TRUE(contains(pollLog(), "<3>quorvel-cli poll: bus house-a: ")) << pollLog();
    EXPECT_TRUE(contains(pollLog(), "<3>quorvel-cli poll: meter water-1: reading failed")) << pollLog();
    EXPECT_EQ(lines.back(), "<5>quorvel-cli poll: stopped");

    // Without the journal the same lines start with the UTC time and say "error:".
    std::filesystem::remove(dir_ + "/poll.log");
    startPoll(false);
    ASSERT_TRUE(waitFor([&] { return contains(pollLog(), "reading failed"); }, 20s)) << pollLog();
    EXPECT_EQ(stopPoll(), 0);
    for (const std::string& line : fileLines(dir_ + "/poll.log")) {
        // The offsets follow from a time such as 2026-12-21T04:05:06.789Z: 19 characters up to the
        // seconds, the point at 19, three digits, Z at 23, a space at 24, and the message from 25
        // on.
        ASSERT_GE(line.size(), 25u) << line;
        EXPECT_EQ(line.substr(19, 1), ".") << line;
        EXPECT_EQ(line.substr(23, 2), "Z ") << line;
        EXPECT_EQ(line.find("quorvel-cli poll: "), 25u) << line;
    }
    EXPECT_TRUE(contains(pollLog(), "quorvel-cli poll: error: meter water-1: reading failed")) << pollLog();
}

namespace {

// Runs a shell command line of the test (openssl, mosquitto_passwd); true when it exits with 0.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

// A broker with a TLS listener that wants a login (certificates made here
// by the openssl command) and a plain one for the test's subscriber.
TEST_F(PollSystem, TlsAndLoginThatCannotBeMetAreRefusedAndNeverFallBackToPlain) {
    const std::string d = dir_;
    ASSERT_TRUE(run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=QuorvelTestCA -keyout " + d +
                    "/ca.key -out " + d + "/ca.pem"));
    ASSERT_TRUE(run("openssl req -new -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d + "/server.key -out " +
                    d + "/server.csr"));
    // The poller connects to an IP address, and a certificate is matched against that through an
    // IP entry in subjectAltName; the common name is not enough for it.
    std::ofstream(d + "/san.ext") << "subjectAltName=IP:127.0.0.1\n";
    ASSERT_TRUE(run("openssl x509 -req -days 2 -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                    "/ca.key -CAcreateserial -extfile " + d + "/san.ext -out " + d + "/server.pem"));
    // A second authority that signed nothing the broker uses. It serves as a well-formed but wrong
    // ca_file further down.
    ASSERT_TRUE(run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=OtherCA -keyout " + d +
                    "/other.key -out " + d + "/other.pem"));
    ASSERT_TRUE(run("mosquitto_passwd -b -c " + d + "/broker.passwd poller s3cret"));
    // A broker started as root reads its files as the user mosquitto.
    ASSERT_TRUE(run("chmod a+rx " + d + " && chmod a+r " + d + "/server.key " + d + "/broker.passwd"));
    std::ofstream(d + "/password") << "s3cret\n";
    std::filesystem::permissions(d + "/password",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // These two are for the faults below: a folder and an empty file, each given where a password
    // file is expected.
    std::filesystem::create_directories(d + "/password.d");
    std::ofstream(d + "/password.empty");
    std::filesystem::permissions(d + "/password.empty",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // brokerPort_ is the plain listener, for the test's own subscriber. Both listeners belong to
    // one broker and share its topics, so the subscriber sees whatever the poller publishes
    // through either port.
    brokerPort_ = freePort();
    const std::uint16_t tlsPort = freePort();
    // With per_listener_settings the login rules apply to the listener above them. Without it
    // allow_anonymous would be one setting for the whole broker, and the TLS listener could not
    // demand a login while the plain one does not.
    std::ofstream(d + "/mosquitto.conf") << "per_listener_settings true\n"
                                         << "listener " << tlsPort << " 127.0.0.1\ncafile " << d << "/ca.pem\ncertfile "
                                         << d << "/server.pem\nkeyfile " << d
                                         << "/server.key\nallow_anonymous false\npassword_file " << d
                                         << "/broker.passwd\n"
                                         << "listener " << brokerPort_ << " 127.0.0.1\nallow_anonymous true\n";
    broker_ = std::make_unique<Child>();
    broker_->start({MOSQUITTO_BROKER, "-c", d + "/mosquitto.conf", "-v"}, d + "/mosquitto.log");
    // Both ports must accept connections before anything else starts, or a refusal could merely
    // mean that the broker was still starting.
    ASSERT_TRUE(waitFor([&] { return canConnect(brokerPort_) && canConnect(tlsPort); }, 10s))
        << fileText(d + "/mosquitto.log");
    Subscriber live(brokerPort_);
    const std::uint16_t gateway = startGateway(0);
    // Only the port and the security keys vary between the cases; bus and meter stay the same, so
    // a difference in the outcome comes from the MQTT settings. There is no [output] table, and
    // readings are observed through the broker or the spool.
    auto configWith = [&](std::uint16_t port, const std::string& keys) {
        writeConfig("[mqtt]\nhost = \"127.0.0.1\"\nport = " + std::to_string(port) +
                    "\ntopic_prefix = \"quorvel\"\nspool = \"spool\"\n" + keys + "\n" + busTable("house-a", gateway) +
                    waterMeter("house-a", "1s"));
    };

    // Faults of the configuration: exit 2 before anything is opened.
    struct Refused {
        const char* what;
        std::string keys;
        std::string message;
    } refused[] = {
        {"CA file missing",
         "tls = true\nca_file = \"missing.pem\"\nusername = \"poller\"\npassword_file = \"password\"\n",
         "mqtt.ca_file: " + d + "/missing.pem cannot be read"},
        {"CA file without tls", "ca_file = \"ca.pem\"\n", "mqtt.ca_file: is given, but tls is not true"},
        {"password file a folder",
         "tls = true\nca_file = \"ca.pem\"\nusername = \"poller\"\npassword_file = \"password.d\"\n",
         "mqtt.password_file: " + d + "/password.d is a folder"},
        {"password file empty",
         "tls = true\nca_file = \"ca.pem\"\nusername = \"poller\"\npassword_file = \"password.empty\"\n",
         "mqtt.password_file: " + d + "/password.empty is empty"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        configWith(tlsPort, r.keys);
        std::filesystem::remove(d + "/poll.log");
        startPoll();
        EXPECT_EQ(poll_->wait(10s), 2);
        EXPECT_TRUE(contains(pollLog(), r.message)) << pollLog();
        // No spool file may have been created, which shows that the poller stopped before it
        // opened its outputs.
        EXPECT_FALSE(std::filesystem::exists(d + "/spool"));
    }
    EXPECT_TRUE(live.payloads("quorvel/water-1/state").empty());

    // TLS aimed at the plain listener, or with a CA that did not sign the
    // broker's certificate: nothing is published, nothing in plain text.
    for (const auto& [port, ca] : {std::pair<std::uint16_t, std::string>{brokerPort_, "ca.pem"},
                                   std::pair<std::uint16_t, std::string>{tlsPort, "other.pem"}}) {
        SCOPED_TRACE(ca + " on " + std::to_string(port));
        // The login is valid in both rounds, so the failure can only come from the TLS side: a
        // listener that does not speak TLS, or a certificate from another authority.
        configWith(port, "tls = true\nca_file = \"" + ca + "\"\nusername = \"poller\"\npassword_file = \"password\"\n");
        std::filesystem::remove(d + "/poll.log");
        startPoll();
        ASSERT_TRUE(waitFor([&] { return contains(pollLog(), "MQTT: cannot connect to"); }, 20s)) << pollLog();
        // The readings wait in the spool for a broker that can be trusted.
        ASSERT_TRUE(waitFor([&] { return contains(fileText(d + "/spool"), "quorvel/water-1/state"); }, 20s))
            << pollLog();
        EXPECT_EQ(stopPoll(), 0);
        // The subscriber sits on the plain listener, so a fallback to plain text would show up
        // here as a state or a status message.
        EXPECT_TRUE(live.payloads("quorvel/water-1/state").empty());
        EXPECT_TRUE(live.payloads("quorvel/status").empty());
        // Both files are removed so that each round, and the successful run at the end, begins
        // with an empty spool and not with readings left by the one before.
        std::filesystem::remove(d + "/spool");
        std::filesystem::remove(d + "/spool.head");
    }

    // The right CA and the password: the readings arrive, over TLS.
    configWith(tlsPort, "tls = true\nca_file = \"ca.pem\"\nusername = \"poller\"\npassword_file = \"password\"\n");
    startPoll();
    ASSERT_TRUE(waitFor([&] { return live.has("quorvel/water-1/state", "\"complete\": true"); }, 20s)) << pollLog();
    EXPECT_EQ(stopPoll(), 0);
    EXPECT_TRUE(contains(pollLog(), "MQTT: connected to 127.0.0.1:" + std::to_string(tlsPort))) << pollLog();
}

// A spool left behind with lines that are no whole message: they are
// skipped and counted, the whole ones are published, no invalid JSON is.
TEST_F(PollSystem, ADamagedSpoolNeverBlocksOrPublishesInvalidJson) {
    startBroker();
    Subscriber live(brokerPort_);
    const std::uint16_t a = startGateway(0);
    // A whole line is R, the topic and the payload, separated by tabs. Of these five, the second
    // and the fourth are whole. The first has no tabs, the third is a torn payload with another
    // record run into it, and the last breaks off without a newline.
    std::ofstream(dir_ + "/spool", std::ios::binary)
        << "no tabs at the head\n"
        << "R\tquorvel/water-1/state\t{\"left\": 1}\n"
        << "R\tquorvel/water-1/state\t{\"time\": \"2026-12-21T04:0\tR\tquorvel/water-1/state\t{\"x\": 2}\n"
        << "R\tquorvel/water-1/state\t{\"left\": 2}\n"
        << "R\tquorvel/water-1/state\t{\"torn\": ";
    writeConfig(mqttTable(false) + busTable("house-a", a) + waterMeter("house-a", "1s"));
    startPoll();
    // Four states are the two whole ones from the spool and at least two fresh readings.
    ASSERT_TRUE(waitFor([&] { return live.payloads("quorvel/water-1/state").size() >= 4; }, 20s)) << pollLog();
    EXPECT_EQ(stopPoll(), 0);
    const std::vector<std::string> states = live.payloads("quorvel/water-1/state");
    ASSERT_GE(states.size(), 4u);
    // The old messages come first and in their order. That left 2 follows directly on left 1 also
    // shows that the record inside the torn line, with x, was not published.
    EXPECT_EQ(states[0], "{\"left\": 1}");
    EXPECT_EQ(states[1], "{\"left\": 2}");
    for (std::size_t i = 2; i < states.size(); ++i) EXPECT_TRUE(contains(states[i], "\"complete\": true")) << states[i];
    EXPECT_TRUE(contains(pollLog(), "line(s) of the spool " + dir_ + "/spool held no whole message and were skipped"))
        << pollLog();
}

// The broker away, a spool of a few messages and a file-size limit: the
// limit and the full spool are each logged once, the poller goes on (no
// SIGXFSZ), and everything works again when the broker is back.
TEST_F(PollSystem, AFileSizeLimitAndAFullSpoolAreLoggedOnceAndThePollerGoesOn) {
    // The port is fixed now so that the configuration can name it; startBroker() uses the same one
    // later, and the poller finds the broker without a reload.
    brokerPort_ = freePort();  // nothing listens yet
    const std::uint16_t a = startGateway(0);
    writeConfig(mqttTable(false, "spool_limit = 4\n") + busTable("house-a", a) + waterMeter("house-a", "1s"));
    // The readings file grows too: the limit comes from the spool's lines and
    // the JSON Lines together; a few readings fill it.
    startPoll(false, 6000);
    ASSERT_TRUE(waitFor([&] { return contains(pollLog(), "MQTT: cannot write the spool"); }, 30s)) << pollLog();
    // At an interval of 1 s this leaves room for about two more readings, each of which could
    // repeat the message if it were logged per failure.
    std::this_thread::sleep_for(2500ms);
    // SIGXFSZ ends a process by default when a write would pass the limit, so a poller that is
    // still running has not died of it. The write then fails with EFBIG, which is the File too
    // large expected below.
    ASSERT_TRUE(poll_->running());
    const std::string log = pollLog();
    EXPECT_EQ(count(log, "MQTT: cannot write the spool"), 1u) << log;
    EXPECT_TRUE(contains(log, "File too large")) << log;
    // At most one, not exactly one: the file may reach its size limit before the spool holds four
    // messages, and then this line need not appear.
    EXPECT_LE(count(log, "is full (4 messages)"), 1u) << log;

    startBroker();
    Subscriber live(brokerPort_);
    ASSERT_TRUE(waitFor([&] { return live.has("quorvel/water-1/state", "\"complete\": true"); }, 30s)) << pollLog();
    EXPECT_EQ(stopPoll(), 0) << pollLog();
    // Checked again after the broker's return, as recovery must not bring a second report of the
    // same trouble.
    EXPECT_EQ(count(pollLog(), "MQTT: cannot write the spool"), 1u) << pollLog();
}

// The discovery read as Home Assistant reads it: each device class with its
// allowed units and state classes, every value_template rendered in Jinja2's
// sandbox over a complete and a failed reading (tests/poll/ha_discovery_check.py);
// and everything announced again when Home Assistant says it is online.
TEST_F(PollSystem, HomeAssistantReadsTheDiscoveryAndGetsItAgainWhenItComesOnline) {
    startBroker();
    Subscriber live(brokerPort_);
    const std::uint16_t a = startGateway(0);
    const std::string supportUrl = "https://quorvel.example.org/support";
    // The extra key is given without a newline; mqttTable() adds one before [output].
    writeConfig(mqttTable(true, "support_url = \"" + supportUrl + "\"") + busTable("house-a", a) +
                heatMeter("house-a", "1s") + waterMeter("house-a", "1s"));
    startPoll();
    ASSERT_TRUE(waitFor(
        [&] {
            return live.has("quorvel/heat-1/state", "\"complete\": true") &&
                   live.has("quorvel/water-1/state", "\"complete\": true");
        },
        20s))
        << pollLog();
    const std::string energyTopic = "homeassistant/sensor/quorvel_heat_1/energy/config";
    EXPECT_TRUE(live.has(energyTopic, "\"default_entity_id\": \"sensor.quorvel_heat_1_energy\""))
        << live.last(energyTopic);

    // Home Assistant restarts: it says online, the poller tells it everything again.
    const std::size_t configsBefore = live.payloads(energyTopic).size();
    live.publish("homeassistant/status", "online");
    ASSERT_TRUE(waitFor([&] { return live.payloads(energyTopic).size() > configsBefore; }, 10s)) << pollLog();

    // Killed on purpose to get a failed reading of both meters, because the templates are to be
    // rendered over a failed state as well as a complete one.
    gateways_[0]->signal(SIGKILL);
    gateways_[0]->wait(5s);
    ASSERT_TRUE(waitFor(
        [&] {
            return live.has("quorvel/heat-1/state", "\"complete\": false") &&
                   live.has("quorvel/water-1/state", "\"complete\": false");
        },
        20s))
        << pollLog();
    EXPECT_EQ(stopPoll(), 0);

    for (const char* meter : {"heat-1", "water-1"}) {
        SCOPED_TRACE(meter);
        const std::string node =
            std::string("homeassistant/sensor/quorvel_") + (meter[0] == 'h' ? "heat_1" : "water_1");
        // Configs were announced more than once. Writing them into a map by topic keeps the last
        // of each, and the slash after the node in the filter keeps out other nodes with the same
        // beginning.
        std::map<std::string, std::string> configs;  // topic -> last config
        for (const Message& m : live.messages())
            if (m.topic.rfind(node + "/", 0) == 0 && !m.payload.empty()) configs[m.topic] = m.payload;
        ASSERT_FALSE(configs.empty());
        // Each match overwrites the one before, so the last complete and the last failed state are
        // kept.
        std::string complete, failed;
        for (const std::string& state : live.payloads(std::string("quorvel/") + meter + "/state")) {
            if (contains(state, "\"complete\": true")) complete = state;
            if (contains(state, "\"complete\": false")) failed = state;
        }
        {
            // The inner block closes the stream, and so flushes it, before the Python check reads
            // the file. The two temporaries below are closed at the end of their own statements.
            std::ofstream out(dir_ + "/configs.jsonl");
            for (const auto& [topic, payload] : configs) out << payload << "\n";
        }
        std::ofstream(dir_ + "/complete.json") << complete;
        std::ofstream(dir_ + "/failed.json") << failed;
        const std::string command = std::string("python3 ") + HA_DISCOVERY_CHECK + " --support-url " + supportUrl +
                                    " " + dir_ + "/configs.jsonl " + dir_ + "/complete.json " + dir_ +
                                    "/failed.json > " + dir_ + "/check.txt 2>&1";
        // The script's exit status is the verdict; its output, errors included, goes to check.txt
        // and is shown when the check fails.
        EXPECT_EQ(std::system(command.c_str()), 0) << fileText(dir_ + "/check.txt");
    }
}
