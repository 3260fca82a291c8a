// Memory of the engine in one process, on the simulated bus in virtual time.
//
//     memory_bench scan BUSFILE
//         one "SLAVE_SEARCH" over the bus; peak resident size.
//     memory_bench readings BUSFILE SECONDARY COUNT
//         COUNT "GET_DATA" readings of one device; resident size and heap in
//         use after readings 1, 10, 100 and every further tenth of COUNT,
//         and the growth from reading 100 (or the first) to the last.
//
// The simulated bus keeps a log of every frame; it is emptied after every
// reading so that only the program's own memory is measured.
// Prints "RESULT ..." lines for the summary; sizes in KiB.

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"
#include "mbus/link/bus_engine.h"
#include "sim/simulated_bus.h"

namespace {

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long residentKiB() {
    long pages = 0;
    long resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
    std::fclose(statm);
    return resident < 0 ? -1 : resident * 4;
}

long heapInUseBytes() { return static_cast<long>(mallinfo2().uordblks); }

int usage() {
    std::fprintf(stderr,
                 "usage: memory_bench scan BUSFILE\n"
                 "       memory_bench readings BUSFILE SECONDARY COUNT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const bool scan = std::strcmp(argv[1], "scan") == 0;
    if (!scan && (std::strcmp(argv[1], "readings") != 0 || argc < 5)) return usage();

    auto bus = std::make_shared<SimulatedBus>();
    std::string error;
    if (!loadBusFile(argv[2], *bus, error)) {
        std::fprintf(stderr, "memory_bench: %s\n", error.c_str());
        return 2;
    }
    bus->setLineBaudRate(9600);
    BusEngine engine({[](const char*) {}, {}, [b = bus.get()](int ms) { b->sleep(ms); }});

    auto command = std::make_unique<BusCommand>();
    const long startKiB = residentKiB();
    int status = 0;
    if (scan) {
        resetBusCommand(*command);
        command->port = PortHandle::attach(bus);
        command->baudRate = 9600;
        command->kind = CommandKind::SlaveSearch;
        engine.run(*command);
        SearchProgress progress;
        auto table = std::make_unique<SearchResultTable>();
        readSearchSnapshot(*command, progress, *table);
        std::printf("RESULT scan devices=%d found=%d start_kib=%ld peak_kib=%ld bus_s=%.1f\n", bus->deviceCount(),
                    progress.slavesFound, startKiB, peakResidentKiB(), bus->nowNs() / 1e9);
        if (progress.slavesFound != bus->deviceCount()) status = 1;
    } else {
        const int count = std::atoi(argv[4]);
        long baseResident = 0;
        long baseHeap = 0;
        int baseReading = 0;
        int rowsFirst = -1;
        for (int reading = 1; reading <= count; ++reading) {
            resetBusCommand(*command);
            command->port = PortHandle::attach(bus);
            command->baudRate = 9600;
            command->kind = CommandKind::GetData;
            copyText(command->secondaryAddress, argv[3]);
            engine.run(*command);
            bus->clearLog();
            int rows = 0;
            while (rows < telegramStoreRows && command->store.rows[rows].telegramNo != 0) ++rows;
            if (rowsFirst < 0) rowsFirst = rows;
            if (rows == 0 || rows != rowsFirst) {
                std::fprintf(stderr, "memory_bench: reading %d gave %d rows (first: %d)\n", reading, rows, rowsFirst);
                status = 1;
                break;
            }
            const bool mark = reading == 1 || reading == 10 || reading == 100 || reading == count ||
                              (count >= 10 && reading % (count / 10) == 0);
            if (!mark) continue;
            const long resident = residentKiB();
            const long heap = heapInUseBytes();
            std::printf("reading %5d: resident %ld KiB, heap in use %ld bytes, %d rows\n", reading, resident, heap,
                        rows);
            if (reading == (count >= 100 ? 100 : 1)) {
                baseReading = reading;
                baseResident = resident;
                baseHeap = heap;
            }
            if (reading == count) {
                std::printf(
                    "RESULT readings count=%d rows=%d from=%d resident_growth_kib=%ld heap_growth_bytes=%ld "
                    "peak_kib=%ld\n",
                    count, rows, baseReading, resident - baseResident, heap - baseHeap, peakResidentKiB());
            }
        }
    }
    return status;
}
