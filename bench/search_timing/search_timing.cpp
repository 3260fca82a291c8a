// The search on a real-time line with both timing profiles.
//
// Runs "SLAVE_SEARCH" through BusEngine::run, with real sleeps, on mbus-sim's
// pseudo-terminal (--device PATH, opened with the POSIX driver) or on its TCP
// gateway (--tcp HOST:PORT, connectTcpGateway), once per entry of --runs, and
// compares each run's wall time with the floor of the exchanges it made,
// counted from the raw-data lines (bytes on the wire, 11 bits a byte):
//
//   answered exchange    request + answer bytes, + 11 bit times (the
//                        shortest gap before a slave may answer);
//   unanswered exchange  request bytes + 330 bit times + 50 ms (the latest a
//                        slave may begin: only then is silence certain);
//   no answer expected   request bytes + 33 bit times (the idle between
//                        frames; the search sends none of these).
//
// The floor is what any master must spend on these exchanges; wall / floor is
// what a profile adds (its allowance, poll steps, scheduling). The window
// floor counts an answered exchange as at least the unanswered one: a master
// that has to rule out a second device answering late (a collision) waits
// that long for every answer. Every run also prints the devices it found, so
// runs can be compared.
//
// With --primary FIRST-LAST every run is the primary-address scan of that
// range instead (BusEngine::runPrimaryScan: SND_NKE to each address, one
// REQ_UD2 after a single E5), measured the same way.
//
//     search_timing --bus NAME (--device PATH | --tcp HOST:PORT) --baud RATE
//                   --runs fast:5,fast:20,classic [--primary FIRST-LAST]
//
// Per run one line "RESULT bus transport baud profile allowance exchanges
// answered found wall_ms floor_ms ratio window_floor_ms window_ratio" and one line "FOUND bus baud list";
// with a classic and a fast run, "SPEEDUP bus transport baud allowance
// classic/fast" for every fast run. A scan prints "SCAN bus transport baud
// profile allowance first last exchanges answered found wall_ms floor_ms
// ratio window_floor_ms window_ratio" instead of RESULT, and no SPEEDUP (its
// runs may cover different ranges).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mbus/core/fixed_text.h"
#include "mbus/link/bus_engine.h"
#include "mbus/link/primary_scan.h"
#include "serial/serial_port_posix.h"
#include "serial/serial_port_tcp.h"

namespace {

// The floor of the exchanges of one run, from its raw-data lines.
struct WireFloor {
    std::int32_t baudRate = 0;
    int exchanges = 0;
    int answered = 0;
    double floorMs = 0;
    double windowFloorMs = 0;

    bool open = false;
    int txBytes = 0;

    double bits(double n) const { return n * 1000.0 / baudRate; }

    void add(const char* prefix, int count) {
        if (std::strncmp(prefix, "TX", 2) == 0) {
            closeWithoutAnswer();
            open = true;
            txBytes = count;
            return;
        }
        if (!open) return;
        ++exchanges;
        if (count > 0) {
            ++answered;
            const double answer = bits((txBytes + count) * 11.0 + 11);
            const double window = bits(txBytes * 11.0 + 330) + 50;
            floorMs += answer;
            windowFloorMs += answer > window ? answer : window;
        } else {
            floorMs += bits(txBytes * 11.0 + 330) + 50;
            windowFloorMs += bits(txBytes * 11.0 + 330) + 50;
        }
        open = false;
    }

    // A request after which nothing was read.
    void closeWithoutAnswer() {
        if (!open) return;
        ++exchanges;
        floorMs += bits(txBytes * 11.0 + 33);
        windowFloorMs += bits(txBytes * 11.0 + 33);
        open = false;
    }
};

const char* argument(int argc, char** argv, const char* name, const char* fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return fallback;
}

struct RunPlan {
    TimingProfile timing;
    int latencyMs;
};

bool parseRuns(const std::string& text, std::vector<RunPlan>& runs) {
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t comma = text.find(',', from);
        const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (item == "classic") {
            runs.push_back({TimingProfile::Classic, 0});
        } else if (item.rfind("fast:", 0) == 0 && item.size() > 5) {
            runs.push_back({TimingProfile::Fast, std::atoi(item.c_str() + 5)});
        } else {
            return false;
        }
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return !runs.empty();
}

// "FIRST-LAST", both within 0..250.
bool parseRange(const char* text, PrimaryRange& range) {
    int first = 0;
    int last = 0;
    char end = 0;
    if (std::sscanf(text, "%d-%d%c", &first, &last, &end) != 2) return false;
    if (first < 0 || last < first || last > maxPrimaryAddress) return false;
    range = {first, last};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* bus = argument(argc, argv, "--bus", "bus");
    const char* device = argument(argc, argv, "--device", nullptr);
    const char* tcp = argument(argc, argv, "--tcp", nullptr);
    const std::int32_t baudRate = std::atoi(argument(argc, argv, "--baud", "9600"));
    const char* primary = argument(argc, argv, "--primary", nullptr);
    std::vector<RunPlan> runs;
    PrimaryRange range;
    if ((device == nullptr) == (tcp == nullptr) || !parseRuns(argument(argc, argv, "--runs", ""), runs) ||
        (primary != nullptr && !parseRange(primary, range))) {
        std::fprintf(stderr,
                     "usage: search_timing --bus NAME (--device PATH | --tcp HOST:PORT) --baud RATE "
                     "--runs fast:MS,classic,... [--primary FIRST-LAST]\n");
        return 2;
    }

    SerialPort port;
    if (device != nullptr) {
        port = openDevicePath(device, baudRate).port;
    } else {
        TcpConnection connection = connectTcpGateway(tcp, tcpConnectTimeoutMs);
        if (connection.device) port = SerialPort::attach(connection.device);
        if (!connection.message.empty()) std::fprintf(stderr, "search_timing: %s\n", connection.message.c_str());
    }
    if (!port.isOpen()) {
        std::fprintf(stderr, "search_timing: cannot open %s\n", device != nullptr ? device : tcp);
        return 1;
    }
    const char* transport = device != nullptr ? "pty" : "tcp";

    WireFloor* activeFloor = nullptr;
    BusEngine engine({[](const char*) {},
                      [&activeFloor](const char* prefix, const std::uint8_t*, int count) {
                          if (activeFloor != nullptr) activeFloor->add(prefix, count);
                          return 1;
                      },
                      {}});

    auto command = std::make_unique<BusCommand>();
    auto table = std::make_unique<SearchResultTable>();
    double classicMs = -1;
    std::vector<std::pair<int, double>> fastRuns;  // allowance, wall ms
    std::string firstFound;
    bool sameEverywhere = true;
    for (const RunPlan& run : runs) {
        resetBusCommand(*command);
        command->port = port;
        command->baudRate = baudRate;
        command->timing = run.timing;
        command->latencyMs = run.latencyMs;
        command->kind = CommandKind::SlaveSearch;

        WireFloor floor;
        floor.baudRate = baudRate;
        activeFloor = &floor;
        const auto start = std::chrono::steady_clock::now();
        if (primary != nullptr)
            engine.runPrimaryScan(*command, range);
        else
            engine.run(*command);
        const auto end = std::chrono::steady_clock::now();
        floor.closeWithoutAnswer();
        activeFloor = nullptr;
        const double wallMs = std::chrono::duration<double, std::milli>(end - start).count();

        SearchProgress progress;
        readSearchSnapshot(*command, progress, *table);
        std::string found;
        for (const SearchEntry& e : table->entries) {
            if (e.secondaryAddress[0] == '\0') break;
            if (!found.empty()) found.push_back(';');
            found.append(e.secondaryAddress);
            found.push_back('/');
            found.append(std::to_string(e.primaryAddress));
        }
        if (found.empty()) found.push_back('-');
        if (firstFound.empty()) firstFound = found;
        if (found != firstFound) sameEverywhere = false;

        const bool fast = run.timing == TimingProfile::Fast;
        const char* profile = fast ? "fast" : "classic";
        const int allowance = fast ? run.latencyMs : 0;
        if (primary != nullptr)
            std::printf("SCAN %s %s %d %s %d %d %d %d %d %d %.1f %.1f %.4f %.1f %.4f\n", bus, transport, baudRate,
                        profile, allowance, range.first, range.last, floor.exchanges, floor.answered,
                        progress.slavesFound, wallMs, floor.floorMs, wallMs / floor.floorMs, floor.windowFloorMs,
                        wallMs / floor.windowFloorMs);
        else
            std::printf("RESULT %s %s %d %s %d %d %d %d %.1f %.1f %.4f %.1f %.4f\n", bus, transport, baudRate, profile,
                        allowance, floor.exchanges, floor.answered, progress.slavesFound, wallMs, floor.floorMs,
                        wallMs / floor.floorMs, floor.windowFloorMs, wallMs / floor.windowFloorMs);
        std::printf("FOUND %s %d %s\n", bus, baudRate, found.c_str());
        std::fflush(stdout);
        if (fast)
            fastRuns.emplace_back(allowance, wallMs);
        else
            classicMs = wallMs;
    }
    if (classicMs > 0 && primary == nullptr)
        for (const auto& [allowance, ms] : fastRuns)
            std::printf("SPEEDUP %s %s %d %d %.2f\n", bus, transport, baudRate, allowance, classicMs / ms);
    SerialPort::close(port);
    // Runs that found different devices, or none at all, measured no search.
    return sameEverywhere && firstFound != "-" ? 0 : 3;
}
