#pragma once
// A simulated bus in virtual time behind a BusCommand, for the search and
// readout tests.

#include <memory>
#include <string>
#include <vector>

#include "mbus/core/fixed_text.h"
#include "mbus/link/bus_engine.h"
#include "sim/simulated_bus.h"

// A plain meter at 9600 Bd with secondary address id-ABC-1-7 and one
// telegram of two records (or the given telegrams).
inline SimDevice plainMeter(std::uint32_t id, std::uint8_t primaryAddress = 5, const char* manufacturer = "ABC",
                            std::vector<SimTelegram> telegrams = {}) {
    SimDevice d;
    d.name = "meter";
    d.id = id;
    d.manufacturer = manufacturerCodeOf(manufacturer);
    d.version = 1;
    d.medium = 7;
    d.primaryAddress = primaryAddress;
    d.baudRate = 9600;
    if (telegrams.empty())
        // 4-digit BCD volume in litres, 2-byte on-time in hours
        telegrams.push_back({{0x0C, 0x13, 0x78, 0x56, 0x34, 0x12, 0x02, 0x22, 0x10, 0x00}, {}});
    d.telegrams = std::move(telegrams);
    return d;
}

struct SimRun {
    std::shared_ptr<SimulatedBus> bus = std::make_shared<SimulatedBus>();
    std::unique_ptr<BusCommand> command = std::make_unique<BusCommand>();
    std::vector<std::string> lines;
    BusEngine engine{
        {[this](const char* text) { lines.emplace_back(text); }, {}, [b = bus.get()](int ms) { b->sleep(ms); }}};

    SimRun() {
        bus->setLineBaudRate(9600);
        resetBusCommand(*command);
    }

    void run(CommandKind kind, const char* secondaryAddress = "", std::int32_t parameter = 0) {
        lines.clear();
        bus->clearLog();
        command->port = PortHandle::attach(bus);
        command->baudRate = bus->lineBaudRate();
        command->kind = kind;
        copyText(command->secondaryAddress, secondaryAddress);
        command->parameter = parameter;
        engine.run(*command);
    }

    int count(const std::string& line) const {
        int n = 0;
        for (const std::string& l : lines) n += l == line;
        return n;
    }

    // A secondary search, or a primary scan of the range at the bus's rate,
    // with the command as set up so far; the devices it listed, in the
    // order found, and its last published progress; their primary
    // addresses too where asked for.
    std::vector<std::string> scan(bool primary, SearchProgress& progress, PrimaryRange range = PrimaryRange{0, 20},
                                  std::vector<int>* primaryAddresses = nullptr) {
        if (primary) {
            lines.clear();
            bus->clearLog();
            command->port = PortHandle::attach(bus);
            command->baudRate = bus->lineBaudRate();
            engine.runPrimaryScan(*command, range);
        } else {
            run(CommandKind::SlaveSearch);
        }
        auto table = std::make_unique<SearchResultTable>();
        readSearchSnapshot(*command, progress, *table);
        std::vector<std::string> listed;
        for (const SearchEntry& e : table->entries) {
            if (e.secondaryAddress[0] == '\0') continue;
            listed.push_back(e.secondaryAddress);
            if (primaryAddresses) primaryAddresses->push_back(e.primaryAddress);
        }
        return listed;
    }
};
