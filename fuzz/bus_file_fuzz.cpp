// Any text as a bus description. A description that fails leaves the bus as
// it was and names the line; one that loads gives a bus whose devices answer
// a link reset and a data request at their own rate without a fault of the
// simulator (the answers are bounded, whatever the file asked for).

#include <cstdint>
#include <string>

#include "sim/simulated_bus.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

void exchange(SimulatedBus& bus, const std::uint8_t* frame, int length) {
    require(bus.write(frame, length));
    std::uint8_t buffer[512];
    for (int step = 0; step < 40; ++step) {
        bus.sleep(25);
        int count = 0;
        require(bus.read(buffer, sizeof buffer, count));
        require(count >= 0 && count <= static_cast<int>(sizeof buffer));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > busFileLimit) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    SimulatedBus bus;
    std::string error;
    if (!loadBusDescription(text, bus, error)) {
        require(bus.deviceCount() == 0);
        require(!error.empty());
        return 0;
    }
    require(error.empty());
    // Talk to the first few devices, each at its rate.
    for (int i = 0; i < bus.deviceCount() && i < 4; ++i) {
        const SimDevice& device = bus.device(i);
        bus.setLineBaudRate(device.baudRate);
        const std::uint8_t a = device.primaryAddress;
        const std::uint8_t reset[5] = {0x10, 0x40, a, static_cast<std::uint8_t>(0x40 + a), 0x16};
        const std::uint8_t request[5] = {0x10, 0x7B, a, static_cast<std::uint8_t>(0x7B + a), 0x16};
        exchange(bus, reset, 5);
        exchange(bus, request, 5);
        bus.clearLog();
    }
    return 0;
}
