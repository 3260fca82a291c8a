// Search cost model: how many selections and data requests a "SLAVE_SEARCH"
// needs, and how long it keeps the bus, for N devices with
//   random       random identification numbers;
//   consecutive  the numbers 0 .. N-1 (one dense corner of the tree);
//   pairs        pairs of numbers that share their first seven digits and end
//                in 8 and 9 (random prefixes): every pair collides down to the
//                last digit, the worst case of shared prefixes.
// Runs the real engine against the simulated bus in virtual time and prints
// one table.
//
//     search_cost            all rows
//     search_cost 9600 50    one rate and one N

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>

#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"
#include "mbus/link/bus_engine.h"
#include "sim/simulated_bus.h"

namespace {

std::uint32_t bcd(std::uint32_t number) {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 4, number /= 10) value |= (number % 10) << shift;
    return value;
}

SimDevice meter(std::uint32_t id, int index, std::int32_t baudRate) {
    SimDevice d;
    d.name = "meter";
    d.id = id;
    d.manufacturer = manufacturerCodeOf("ABC");
    d.version = 1;
    d.medium = 7;
    d.primaryAddress = static_cast<std::uint8_t>(index % 250);
    d.baudRate = baudRate;
    d.telegrams.push_back({{0x0C, 0x13, 0x78, 0x56, 0x34, 0x12}, {}});
    return d;
}

struct Cost {
    int found;
    int selections;
    int dataRequests;
    double busSeconds;
    double hostMs;
};

enum class Layout { Random, Consecutive, Pairs };
const char* layoutName(Layout layout) {
    return layout == Layout::Random ? "random" : layout == Layout::Consecutive ? "consecutive" : "pairs";
}

Cost measure(std::int32_t baudRate, int devices, Layout layout) {
    auto bus = std::make_shared<SimulatedBus>();
    bus->setLineBaudRate(baudRate);
    std::mt19937 random(20261220u + static_cast<unsigned>(devices));
    std::set<std::uint32_t> ids;
    while (static_cast<int>(ids.size()) < devices) {
        if (layout == Layout::Consecutive) {
            ids.insert(bcd(static_cast<std::uint32_t>(ids.size())));
        } else if (layout == Layout::Random) {
            ids.insert(bcd(std::uniform_int_distribution<std::uint32_t>(0, 99999999)(random)));
        } else {
            const std::uint32_t prefix = std::uniform_int_distribution<std::uint32_t>(0, 9999999)(random);
            if (ids.count(bcd(prefix * 10 + 8))) continue;
            ids.insert(bcd(prefix * 10 + 8));
            if (static_cast<int>(ids.size()) < devices) ids.insert(bcd(prefix * 10 + 9));
        }
    }
    int index = 0;
    for (std::uint32_t id : ids) bus->addDevice(meter(id, index++, baudRate));

    BusEngine engine({[](const char*) {}, {}, [b = bus.get()](int ms) { b->sleep(ms); }});
    auto command = std::make_unique<BusCommand>();
    resetBusCommand(*command);
    command->port = PortHandle::attach(bus);
    command->baudRate = baudRate;
    command->kind = CommandKind::SlaveSearch;

    const auto start = std::chrono::steady_clock::now();
    engine.run(*command);
    const auto end = std::chrono::steady_clock::now();

    SearchProgress progress;
    auto table = std::make_unique<SearchResultTable>();
    readSearchSnapshot(*command, progress, *table);
    return {progress.slavesFound, bus->selectionCount(), bus->reqUd2Count(), bus->nowNs() / 1e9,
            std::chrono::duration<double, std::milli>(end - start).count()};
}

}  // namespace

int main(int argc, char** argv) {
    const std::int32_t allRates[] = {2400, 9600};
    const int allCounts[] = {1, 10, 50, 100, 250};
    const std::int32_t onlyRate = argc > 1 ? std::atoi(argv[1]) : 0;
    const int onlyCount = argc > 2 ? std::atoi(argv[2]) : 0;

    std::printf("%-6s %5s %-11s %6s %10s %8s %12s %10s %10s\n", "Bd", "N", "ids", "found", "selections", "REQ_UD2",
                "bus seconds", "s/device", "host ms");
    for (std::int32_t rate : allRates) {
        if (onlyRate && rate != onlyRate) continue;
        for (int n : allCounts) {
            if (onlyCount && n != onlyCount) continue;
            for (Layout layout : {Layout::Random, Layout::Consecutive, Layout::Pairs}) {
                const Cost c = measure(rate, n, layout);
                std::printf("%-6d %5d %-11s %6d %10d %8d %12.1f %10.2f %10.1f\n", rate, n, layoutName(layout), c.found,
                            c.selections, c.dataRequests, c.busSeconds, c.busSeconds / n, c.hostMs);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
