// Bus-time overhead of the real engine on a real-time line.
//
// Runs one bus command ("HALLO", "GET_DATA" or "SLAVE_SEARCH") through
// BusEngine::run on a tty (normally mbus-sim's pseudo-terminal) and compares
// the measured wall time with the time the same exchanges must take:
//
//   waits   the engine's own pauses, counted from the debug protocol: the
//           settle delay of every frame sent, a read pause after every read
//           that did not end its answer (time-out / 10), and the 1 ms pause
//           of every failed search step;
//   wire    the line time of the bytes sent and received (11 bits a byte);
//   expected  per exchange the waits, or the wire time where that is longer
//           (the answer normally arrives inside the settle delay, so the
//           wire time is hidden in the waits and only adds where it is not).
//
// The ratio wall / expected shows what the program adds on top: scheduling,
// system calls, decoding, the debug protocol.
//
//     bus_overhead --device /tmp/ttyMBUS --baud 9600 --command GET_DATA
//                  --address 71543298-WMX-2-7 [--repeat 3] [--label NAME]
//
// Prints one line "RESULT label baud runs exchanges reads waits_ms wire_ms
// expected_ms wall_ms ratio worst_ratio" (exchanges and reads per run, times
// per run) after a line per run.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"
#include "mbus/link/bus_engine.h"
#include "mbus/link/command_catalogue.h"
#include "serial/serial_port_posix.h"

namespace {

// The program's fixed waits at a baud rate, in ms: the settle delay after
// every frame sent.
int settleMs(std::int32_t baudRate) {
    return (baudRate == 9600 || baudRate == 19200 || baudRate == 38400) ? 500 : 1000;
}

// What one command's exchanges add up to, built from its debug protocol.
struct ExchangeTally {
    std::int32_t baudRate = 0;
    int exchanges = 0;
    int reads = 0;
    int failedSteps = 0;
    double waitsMs = 0;
    double wireMs = 0;
    double expectedMs = 0;

    // The exchange being collected.
    bool open = false;
    int txBytes = 0;
    int rxBytes = 0;
    int exchangeReads = 0;
    int pauseMs = 0;

    double bitMs() const { return 1000.0 / baudRate; }

    void closeExchange() {
        if (!open) return;
        // Ten reads at most, a pause after each but the last.
        const int pauses = exchangeReads > 0 ? exchangeReads - 1 : 0;
        const double waits = settleMs(baudRate) + static_cast<double>(pauses) * pauseMs;
        const double wire = (txBytes + rxBytes) * 11 * bitMs();
        waitsMs += waits;
        wireMs += wire;
        expectedMs += wire > waits ? wire : waits;
        reads += exchangeReads;
        ++exchanges;
        open = false;
    }

    void line(const char* text) {
        int n = 0;
        if (std::sscanf(text, "TX: %d Bytes written", &n) == 1) {
            closeExchange();
            open = true;
            txBytes = n;
            rxBytes = 0;
            exchangeReads = 0;
            pauseMs = 0;
        } else if (std::sscanf(text, "timeout = %d ms", &n) == 1) {
            pauseMs = n / 10;
        } else if (std::strncmp(text, "RX: ANSWER ", 11) == 0) {
            ++exchangeReads;
        } else if (std::sscanf(text, "RX: %d Bytes readed", &n) == 1) {
            rxBytes = n;
            closeExchange();
        } else if (std::strncmp(text, "stat = ", 7) == 0 && std::strstr(text, "err = 1") != nullptr) {
            // A failed search step pauses 1 ms before it descends.
            ++failedSteps;
            waitsMs += 1;
            expectedMs += 1;
        }
    }
};

ExchangeTally* activeTally = nullptr;

const char* argument(int argc, char** argv, const char* name, const char* fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const char* device = argument(argc, argv, "--device", nullptr);
    const std::int32_t baudRate = std::atoi(argument(argc, argv, "--baud", "9600"));
    const char* commandName = argument(argc, argv, "--command", "HALLO");
    const char* address = argument(argc, argv, "--address", "");
    const int repeat = std::atoi(argument(argc, argv, "--repeat", "1"));
    const char* label = argument(argc, argv, "--label", commandName);
    // The command named on the command line.
    CommandKind kind = CommandKind::Hallo;
    bool known = false;
    for (CommandKind candidate : {CommandKind::Hallo, CommandKind::GetData, CommandKind::SlaveSearch}) {
        if (std::strcmp(commandName, ::commandName(candidate)) == 0) {
            kind = candidate;
            known = true;
        }
    }
    if (device == nullptr || repeat < 1 || !known) {
        std::fprintf(stderr,
                     "usage: bus_overhead --device PATH --baud RATE --command HALLO|GET_DATA|SLAVE_SEARCH "
                     "[--address SECONDARY] [--repeat N] [--label NAME]\n");
        return 2;
    }

    SerialPort port = openDevicePath(device, baudRate).port;
    if (!port.isOpen()) {
        std::fprintf(stderr, "bus_overhead: cannot open %s at %d Bd\n", device, baudRate);
        return 1;
    }
    BusEngine engine({[](const char* text) {
                          if (activeTally != nullptr) activeTally->line(text);
                      },
                      {},
                      {}});

    auto command = std::make_unique<BusCommand>();
    ExchangeTally total;
    total.baudRate = baudRate;
    double wallMs = 0;
    double worstRatio = 0;
    bool allAnswered = true;
    for (int run = 1; run <= repeat; ++run) {
        resetBusCommand(*command);
        command->port = port;
        command->baudRate = baudRate;
        command->kind = kind;
        copyText(command->secondaryAddress, address);

        ExchangeTally tally;
        tally.baudRate = baudRate;
        activeTally = &tally;
        const auto start = std::chrono::steady_clock::now();
        engine.run(*command);
        const auto end = std::chrono::steady_clock::now();
        tally.closeExchange();
        activeTally = nullptr;

        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        const double ratio = ms / tally.expectedMs;
        if (ratio > worstRatio) worstRatio = ratio;
        wallMs += ms;
        total.exchanges += tally.exchanges;
        total.reads += tally.reads;
        total.waitsMs += tally.waitsMs;
        total.wireMs += tally.wireMs;
        total.expectedMs += tally.expectedMs;

        // What the command got, so a run against a silent line is seen as such.
        char outcome[64];
        if (kind == CommandKind::GetData) {
            int rows = 0;
            while (rows < telegramStoreRows && command->store.rows[rows].telegramNo != 0) ++rows;
            std::snprintf(outcome, sizeof outcome, "%d rows", rows);
            if (rows == 0) allAnswered = false;
        } else if (kind == CommandKind::SlaveSearch) {
            SearchProgress progress;
            auto table = std::make_unique<SearchResultTable>();
            readSearchSnapshot(*command, progress, *table);
            std::snprintf(outcome, sizeof outcome, "%d found", progress.slavesFound);
            if (progress.slavesFound == 0) allAnswered = false;
        } else {
            std::snprintf(outcome, sizeof outcome, "%s", responseText(command->response));
            if (command->response == CommandResponse::NoAnswer) allAnswered = false;
        }
        std::printf(
            "run %d %s %d Bd: %d exchanges, %d reads, %d failed steps, waits %.1f ms, wire %.1f ms, "
            "expected %.1f ms, wall %.1f ms, ratio %.4f (%s)\n",
            run, label, baudRate, tally.exchanges, tally.reads, tally.failedSteps, tally.waitsMs, tally.wireMs,
            tally.expectedMs, ms, ratio, outcome);
        std::fflush(stdout);
    }
    SerialPort::close(port);

    std::printf("RESULT %s %d %d %.1f %.1f %.1f %.1f %.1f %.1f %.4f %.4f\n", label, baudRate, repeat,
                static_cast<double>(total.exchanges) / repeat, static_cast<double>(total.reads) / repeat,
                total.waitsMs / repeat, total.wireMs / repeat, total.expectedMs / repeat, wallMs / repeat,
                wallMs / total.expectedMs, worstRatio);
    // A command that found nobody measured a silent line, not the bus.
    return allAnswered ? 0 : 3;
}
