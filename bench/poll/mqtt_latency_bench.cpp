// mqtt_latency_bench: how long a reading takes from its end on the bus to a
// subscriber of the broker, as a Home Assistant user would feel it.
//
//   mqtt_latency_bench --cli PATH --sim PATH --broker PATH --dir DIR
//                      [--gateways 4] [--meters 5] [--seconds 60]
//
// It starts a real mosquitto broker, GATEWAYS mbus-sim --tcp gateways at
// 9600 Bd with METERS water meters each (read by primary address, every
// meter every second, so the buses read without pause) and quorvel-cli poll
// with MQTT and Home Assistant discovery; a libmosquitto subscriber (QoS 1)
// takes the time each state message arrives. A reading ends at its "time"
// plus its "durationMs" (the poller's clock, the same machine); the latency
// is the arrival minus that end. Printed: count, median, p99 and the
// largest, in milliseconds. Every process it starts is stopped by its id.

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/poll/bench_processes.h"

namespace {

using namespace std::chrono_literals;
using namespace bench;

// "2026-12-21T04:05:00.123Z" in milliseconds since the epoch.
double epochMs(const std::string& time) {
    if (time.size() < 23) return -1;
    std::tm tm{};
    tm.tm_year = std::stoi(time.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(time.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(time.substr(8, 2));
    tm.tm_hour = std::stoi(time.substr(11, 2));
    tm.tm_min = std::stoi(time.substr(14, 2));
    tm.tm_sec = std::stoi(time.substr(17, 2));
    return static_cast<double>(timegm(&tm)) * 1000.0 + std::stoi(time.substr(20, 3));
}

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Latencies {
    std::mutex mutex;
    std::vector<double> ms;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    std::string cli, sim, broker, dir;
    int gateways = 4, meters = 5, seconds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--cli")
            cli = v;
        else if (a == "--sim")
            sim = v;
        else if (a == "--broker")
            broker = v;
        else if (a == "--dir")
            dir = v;
        else if (a == "--gateways")
            gateways = std::stoi(v);
        else if (a == "--meters")
            meters = std::stoi(v);
        else if (a == "--seconds")
            seconds = std::stoi(v);
    }
    if (cli.empty() || sim.empty() || broker.empty() || dir.empty()) {
        std::fprintf(stderr,
                     "usage: mqtt_latency_bench --cli PATH --sim PATH --broker PATH --dir DIR "
                     "[--gateways 4] [--meters 5] [--seconds 60]\n");
        return 2;
    }
    // A spool of an earlier run would be sent first.
    std::filesystem::create_directories(dir);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind("spool", 0) == 0) std::filesystem::remove(entry.path());

    const Broker brokerProcess = startBroker(broker, dir);
    const int port = brokerProcess.port;

    Latencies latencies;
    mosquitto_lib_init();
    mosquitto* client = mosquitto_new(nullptr, true, &latencies);
    mosquitto_connect_callback_set(client,
                                   [](mosquitto* m, void*, int) { mosquitto_subscribe(m, nullptr, "q/+/state", 1); });
    mosquitto_message_callback_set(client, [](mosquitto*, void* self, const mosquitto_message* m) {
        if (m->retain) return;  // a state kept by the broker from before
        const double arrived = nowMs();
        const std::string payload(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen));
        const std::size_t t = payload.find("\"time\": \"");
        const std::size_t d = payload.find("\"durationMs\": ");
        if (t == std::string::npos || d == std::string::npos) return;
        const double end = epochMs(payload.substr(t + 9, 24)) + std::atof(payload.c_str() + d + 14);
        auto* l = static_cast<Latencies*>(self);
        std::lock_guard<std::mutex> lock(l->mutex);
        l->ms.push_back(arrived - end);
    });
    mosquitto_connect(client, "127.0.0.1", port, 30);
    mosquitto_loop_start(client);

    std::vector<pid_t> sims;
    std::string config = "[mqtt]\nhost = \"127.0.0.1\"\nport = " + std::to_string(port) +
                         "\ntopic_prefix = \"q\"\nhomeassistant_discovery = true\nspool = \"spool\"\n\n";
    for (int g = 0; g < gateways; ++g) {
        std::string bus;
        for (int m = 1; m <= meters; ++m) {
            char id[32];
            std::snprintf(id, sizeof id, "8%03d%04d", g, m);
            bus += "device water-meter id=" + std::string(id) + " address=" + std::to_string(m) + " baud=9600\n";
        }
        const Gateway gateway = startGateway(sim, dir, g, 9600, bus);
        sims.push_back(gateway.pid);
        config += "[[bus]]\nname = \"b" + std::to_string(g) + "\"\ntcp = \"" + gateway.target +
                  "\"\nbaud = 9600\nlatency = 20\n\n";
        for (int m = 1; m <= meters; ++m)
            config += "[[meter]]\nname = \"m" + std::to_string(g) + "-" + std::to_string(m) + "\"\nbus = \"b" +
                      std::to_string(g) + "\"\nprimary = " + std::to_string(m) + "\ninterval = \"1s\"\n\n";
    }
    std::ofstream(dir + "/poll.toml") << config;
    const pid_t poll = spawn({cli, "poll", dir + "/poll.toml"}, dir + "/poll.log");
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop(poll);
    std::this_thread::sleep_for(500ms);
    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, true);
    mosquitto_destroy(client);
    mosquitto_lib_cleanup();
    for (pid_t s : sims) stop(s);
    stop(brokerProcess.pid);

    std::lock_guard<std::mutex> lock(latencies.mutex);
    std::printf("mqtt_latency_bench: %d gateways x %d meters at 9600 Bd, every meter every second, %d s\n", gateways,
                meters, seconds);
    std::printf("%zu states; end of reading -> subscriber: median %.1f ms, p99 %.1f ms, max %.1f ms\n",
                latencies.ms.size(), percentile(latencies.ms, 0.5), percentile(latencies.ms, 0.99),
                percentile(latencies.ms, 1.0));
    return latencies.ms.empty() ? 1 : 0;
}
