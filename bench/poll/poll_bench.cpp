// poll_bench: quorvel-cli poll against GATEWAYS mbus-sim --tcp gateways with
// METERS water meters each (secondary addresses, one telegram), all read
// every INTERVAL, publishing to a real mosquitto broker and to JSON Lines.
//
//   poll_bench --cli PATH --sim PATH --broker PATH --dir DIR
//              [--gateways 10] [--meters 25] [--baud 2400] [--interval 1m]
//              [--rounds 6] [--latency 20|default] [--primary]
//
// `--latency default` leaves the allowance out of the configuration: the
// poller learns it per line, as a bus without `latency` does.
//
// The floor of one reading comes from the exchanges the engine makes for it
// (`quorvel-cli read --raw` against the first gateway before the run): a
// request that expects nothing costs its bytes and 33 bit times of idle
// line; the E5 of the meter's selection (or of its primary address) costs
// the request's bytes, the device's response delay, the E5 and 33 bit times
// of quiet (a lone clean E5 to one known device ends the exchange: a second
// device there would have garbled it); a data request costs request and
// answer on the wire, the device's response delay and 33 bit times of
// quiet. A bus's floor is the sum over its meters; by secondary address the
// link reset to 255 goes out once a round, before the first meter (the
// others have had no data request since). Printed: per round its wall time (first start to
// last end over all buses) against 1.2 x the floor of the slowest bus, each
// reading against its floor, the poller's resident memory (VmRSS) and its
// CPU time between rounds, sampled every 200 ms from /proc.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/poll/bench_processes.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace bench;

struct Options {
    std::string cli, sim, broker, dir;
    int gateways = 10, meters = 25, baud = 2400, rounds = 6, latency = 20;
    std::string interval = "1m";
    bool primary = false;
};

// The number after "key": in a JSON line.
double field(const std::string& line, const std::string& key) {
    const std::size_t at = line.find("\"" + key + "\": ");
    return at == std::string::npos ? -1 : std::atof(line.c_str() + at + key.size() + 4);
}
std::string textField(const std::string& line, const std::string& key) {
    const std::size_t at = line.find("\"" + key + "\": \"");
    if (at == std::string::npos) return "";
    const std::size_t from = at + key.size() + 5;
    return line.substr(from, line.find('"', from) - from);
}

// "2026-12-21T04:05:00.123Z" as milliseconds since the day began (the runs are
// short; a run across midnight is not supported).
double dayMs(const std::string& time) {
    if (time.size() < 23) return -1;
    return ((std::stoi(time.substr(11, 2)) * 60 + std::stoi(time.substr(14, 2))) * 60 + std::stoi(time.substr(17, 2))) *
               1000.0 +
           std::stoi(time.substr(20, 3));
}

// The floor of one reading from the TX/RX lines of `quorvel-cli read --raw`.
// The link reset to everyone (10 40 FF 3F 16) of a reading, in ms of its
// floor; 0 when the reading sent none.
double broadcastResetMs(const std::string& raw, int baud) {
    return raw.find("TX:  10 40 FF 3F 16") == std::string::npos ? 0 : (5 * 11.0 + 33) * 1000.0 / baud;
}

double readingFloorMs(const std::string& raw, int baud, int delayBits) {
    auto ms = [&](double bits) { return bits * 1000.0 / baud; };
    std::vector<std::pair<char, int>> lines;  // 'T' or 'R', byte count
    std::istringstream in(raw);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("TX:", 0) != 0 && line.rfind("RX:", 0) != 0) continue;
        std::istringstream bytes(line.substr(4));
        std::string b;
        int n = 0;
        while (bytes >> b) ++n;
        lines.push_back({line[0], n});
    }
    double floor = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].first != 'T') continue;
        const int tx = lines[i].second;
        const int rx = i + 1 < lines.size() && lines[i + 1].first == 'R' ? lines[i + 1].second : 0;
        if (rx == 0)
            floor += ms(tx * 11.0 + 33);
        else if (rx == 1)
            floor += ms((tx + 1) * 11.0 + delayBits + 33);
        else
            floor += ms((tx + rx) * 11.0 + delayBits + 33);
    }
    return floor;
}

struct Sample {
    double atMs;  // since the poller started
    long rssKb;   // VmRSS: also the pages of shared libraries it touched
    long anonKb;  // RssAnon: the poller's own memory
    long cpuTicks;
};

Sample sample(pid_t pid, Clock::time_point start) {
    Sample s{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), 0, 0, 0};
    std::istringstream status(fileText("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            s.rssKb = std::atol(line.c_str() + 6);
        else if (line.rfind("RssAnon:", 0) == 0)
            s.anonKb = std::atol(line.c_str() + 8);
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        std::istringstream rest(stat.substr(close + 2));
        std::string f;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> f; ++i) {
            if (i == 14) utime = std::atol(f.c_str());
            if (i == 15) stime = std::atol(f.c_str());
        }
        s.cpuTicks = utime + stime;
    }
    return s;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc || (i < argc && std::string(argv[i]) == "--primary"); ++i) {
        const std::string a = argv[i];
        if (a == "--primary") {
            o.primary = true;
            continue;
        }
        const std::string v = argv[++i];
        if (a == "--cli")
            o.cli = v;
        else if (a == "--sim")
            o.sim = v;
        else if (a == "--broker")
            o.broker = v;
        else if (a == "--dir")
            o.dir = v;
        else if (a == "--gateways")
            o.gateways = std::stoi(v);
        else if (a == "--meters")
            o.meters = std::stoi(v);
        else if (a == "--baud")
            o.baud = std::stoi(v);
        else if (a == "--rounds")
            o.rounds = std::stoi(v);
        else if (a == "--latency")
            o.latency = v == "default" ? -1 : std::stoi(v);
        else if (a == "--interval")
            o.interval = v;
        else {
            std::fprintf(stderr, "poll_bench: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (o.cli.empty() || o.sim.empty() || o.broker.empty() || o.dir.empty()) {
        std::fprintf(stderr, "usage: poll_bench --cli PATH --sim PATH --broker PATH --dir DIR [options]\n");
        return 2;
    }
    const double intervalMs = (o.interval.back() == 'm' ? 60000.0 : 1000.0) * std::stod(o.interval);
    std::filesystem::remove_all(o.dir);
    std::filesystem::create_directories(o.dir);
    constexpr int delayBits = 50;  // every device's response delay

    if (o.gateways < 1 || o.gateways > 999 || o.meters < 1 || o.meters > 250) {
        std::fprintf(stderr, "poll_bench: 1..999 gateways of 1..250 meters\n");
        return 2;
    }
    const Broker brokerProcess = startBroker(o.broker, o.dir);
    const int brokerPort = brokerProcess.port;
    const pid_t broker = brokerProcess.pid;

    std::vector<pid_t> gateways;
    std::vector<std::string> targets;
    std::string config =
        "[mqtt]\nhost = \"127.0.0.1\"\nport = " + std::to_string(brokerPort) +
        "\nhomeassistant_discovery = true\nspool = \"spool\"\n\n[output]\njsonl = \"readings.jsonl\"\n\n";
    std::string firstMeter;
    for (int g = 0; g < o.gateways; ++g) {
        std::string bus;
        for (int m = 1; m <= o.meters; ++m) {
            char id[32];
            std::snprintf(id, sizeof id, "7%03d%04d", g, m);
            bus += "device water-meter id=" + std::string(id) + " address=" + std::to_string(m) +
                   " baud=" + std::to_string(o.baud) + " delay=" + std::to_string(delayBits) + "\n";
        }
        const Gateway gateway = startGateway(o.sim, o.dir, g, o.baud, bus);
        gateways.push_back(gateway.pid);
        const std::string& target = gateway.target;
        targets.push_back(target);
        config += "[[bus]]\nname = \"bus" + std::to_string(g) + "\"\ntcp = \"" + target +
                  "\"\nbaud = " + std::to_string(o.baud) + "\n" +
                  (o.latency >= 0 ? "latency = " + std::to_string(o.latency) + "\n" : "") + "\n";
        for (int m = 1; m <= o.meters; ++m) {
            char id[32];
            std::snprintf(id, sizeof id, "7%03d%04d", g, m);
            const std::string address = std::string(id) + "-WMX-2-7";
            if (firstMeter.empty()) firstMeter = o.primary ? std::to_string(m) : address;
            config += "[[meter]]\nname = \"m" + std::to_string(g) + "-" + std::to_string(m) + "\"\nbus = \"bus" +
                      std::to_string(g) + "\"\n" +
                      (o.primary ? "primary = " + std::to_string(m) : "secondary = \"" + address + "\"") +
                      "\ninterval = \"" + o.interval + "\"\n\n";
        }
    }
    std::ofstream(o.dir + "/poll.toml") << config;

    // The exchanges of one reading, for its floor.
    const std::string rawPath = o.dir + "/read-raw.txt";
    std::vector<std::string> readArgs = {o.cli, "read"};
    if (o.primary) {
        readArgs.insert(readArgs.end(), {"--primary", firstMeter});
    } else {
        readArgs.push_back(firstMeter);
    }
    readArgs.insert(readArgs.end(), {"--tcp", targets[0], "--baud", std::to_string(o.baud), "--raw", "--csv"});
    if (o.latency >= 0) readArgs.insert(readArgs.end(), {"--latency", std::to_string(o.latency)});
    waitpid(spawn(readArgs, rawPath, rawPath), nullptr, 0);
    const double floorMs = readingFloorMs(fileText(rawPath), o.baud, delayBits);
    const double busFloorMs = floorMs * o.meters - broadcastResetMs(fileText(rawPath), o.baud) * (o.meters - 1);

    const Clock::time_point start = Clock::now();
    const pid_t poll = spawn({o.cli, "poll", o.dir + "/poll.toml"}, o.dir + "/poll.log", o.dir + "/poll.out");
    std::vector<Sample> samples;
    const auto runFor = std::chrono::milliseconds(static_cast<long long>(intervalMs * o.rounds - intervalMs / 2));
    while (Clock::now() - start < runFor) {
        samples.push_back(sample(poll, start));
        std::this_thread::sleep_for(200ms);
    }
    kill(poll, SIGTERM);
    int status = 0;
    waitpid(poll, &status, 0);
    for (pid_t g : gateways) stop(g);
    stop(broker);

    // Readings by meter, in order: the k-th reading of each meter is round k.
    std::map<std::string, std::vector<std::string>> byMeter;
    std::ifstream in(o.dir + "/readings.jsonl");
    std::string line;
    long total = 0, complete = 0;
    std::vector<double> readingRatios;
    double firstStartMs = 1e18;
    while (std::getline(in, line)) {
        ++total;
        complete += line.find("\"complete\": true") != std::string::npos;
        byMeter[textField(line, "meter")].push_back(line);
        readingRatios.push_back(field(line, "durationMs") / floorMs);
        firstStartMs = std::min(firstStartMs, dayMs(textField(line, "time")));
    }
    const std::string allowance = o.latency >= 0 ? std::to_string(o.latency) + " ms" : "learned";
    std::printf("poll_bench: %d gateways x %d meters at %d Bd, %s, interval %s, allowance %s, %d rounds\n", o.gateways,
                o.meters, o.baud, o.primary ? "primary addresses" : "secondary addresses", o.interval.c_str(),
                allowance.c_str(), o.rounds);
    std::printf("exit code %d; %ld readings, %ld complete\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, total,
                complete);
    std::printf("reading floor %.1f ms, bus floor %.1f ms (1.2 x = %.1f ms)\n", floorMs, busFloorMs, 1.2 * busFloorMs);
    std::printf("reading / floor: median %.3f, p95 %.3f, max %.3f\n", percentile(readingRatios, 0.5),
                percentile(readingRatios, 0.95), percentile(readingRatios, 1.0));

    std::vector<std::pair<double, double>> rounds;  // start, end in ms of the day
    for (int r = 0;; ++r) {
        double from = 1e18, to = 0;
        int n = 0;
        for (const auto& [meter, lines] : byMeter) {
            if (static_cast<int>(lines.size()) <= r) continue;
            const double s = dayMs(textField(lines[static_cast<std::size_t>(r)], "time"));
            from = std::min(from, s);
            to = std::max(to, s + field(lines[static_cast<std::size_t>(r)], "durationMs"));
            ++n;
        }
        if (n < o.gateways * o.meters) break;
        rounds.push_back({from, to});
        std::printf("round %d: %.1f ms = %.3f x the bus floor\n", r + 1, to - from, (to - from) / busFloorMs);
    }

    // Memory: the highest, and the level after the first round against the last.
    long peak = 0, peakAnon = 0;
    for (const Sample& s : samples) {
        peak = std::max(peak, s.rssKb);
        peakAnon = std::max(peakAnon, s.anonKb);
    }
    auto rssAt = [&](double ms) {
        long kb = 0;
        for (const Sample& s : samples)
            if (s.atMs <= ms) kb = s.rssKb;
        return kb;
    };
    // CPU between rounds: from 1 s after a round's last reading to 1 s before the next round.
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    double idleMs = 0, idleTicks = 0;
    const double startDayMs = firstStartMs - samples.front().atMs;  // the poller's start in day time (about)
    for (std::size_t r = 0; r < rounds.size(); ++r) {
        const double from = rounds[r].second - startDayMs + 1000;
        const double to =
            (r + 1 < rounds.size() ? rounds[r + 1].first : rounds[r].first + intervalMs) - startDayMs - 1000;
        const Sample* a = nullptr;
        const Sample* b = nullptr;
        for (const Sample& s : samples) {
            if (!a && s.atMs >= from) a = &s;
            if (s.atMs <= to) b = &s;
        }
        if (a && b && b->atMs > a->atMs) {
            idleMs += b->atMs - a->atMs;
            idleTicks += static_cast<double>(b->cpuTicks - a->cpuTicks);
        }
    }
    const double lastSample = samples.empty() ? 0 : samples.back().atMs;
    std::printf("resident memory: peak %ld kB; after round 1 %ld kB, at the end %ld kB; of it anonymous: peak %ld kB\n",
                peak, rounds.empty() ? 0 : rssAt(rounds[0].second - startDayMs + 2000), rssAt(lastSample), peakAnon);
    if (idleMs > 0)
        std::printf("CPU between rounds: %.2f %% of one core over %.1f s\n",
                    100.0 * idleTicks / static_cast<double>(ticksPerSecond) / (idleMs / 1000.0), idleMs / 1000.0);
    const double cpuAll = samples.empty() ? 0 : static_cast<double>(samples.back().cpuTicks) / ticksPerSecond;
    std::printf("CPU over the whole run: %.2f s in %.1f s (%.2f %%)\n", cpuAll, lastSample / 1000,
                100.0 * cpuAll / (lastSample / 1000));
    return 0;
}
