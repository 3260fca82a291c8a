#pragma once
// The serial driver of the UI tests: COM 1 is the simulated bus, every other
// port is missing. Each opening gets a port of its own onto the shared bus,
// so a closed port stays closed while the bus lives on, and an open port does
// not probe (it is held exclusively).

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "settings/port_settings.h"
#include "sim/simulated_bus.h"

// One opening of the port onto the shared bus.
class SimBusPort : public PortDevice {
public:
    explicit SimBusPort(std::shared_ptr<SimulatedBus> bus) : bus_(std::move(bus)) {}
    bool write(const std::uint8_t* bytes, int count) override { return !closed_ && !gone && bus_->write(bytes, count); }
    bool read(std::uint8_t* buffer, int capacity, int& count) override {
        count = 0;
        return !closed_ && !gone && bus_->read(buffer, capacity, count);
    }
    void close() override { closed_ = true; }
    bool isClosed() const { return closed_; }
    // An adapter pulled out: every call fails and the device says why.
    PortFailureInfo lastFailure() const override {
        if (gone) return {PortFailure::Gone, 2};
        return {};
    }

    std::atomic<bool> gone{false};

private:
    std::shared_ptr<SimulatedBus> bus_;
    std::atomic<bool> closed_{false};
};

class SimPortDriver : public PortDriver {
public:
    explicit SimPortDriver(std::shared_ptr<SimulatedBus> bus) : bus_(std::move(bus)) {}
    bool probe(int portNumber) override { return portNumber == 1 && !anyOpen(); }
    PortOpenResult open(int portNumber, std::int32_t baudRate) override {
        if (portNumber != 1) {
            // Stands in for the ownerless failure box the window shows after
            // a failed open (the user can still reach the windows beneath
            // it): onFailedOpen is what the user does meanwhile, so no real
            // box is asked for.
            if (onFailedOpen) onFailedOpen();
            return {};
        }
        bus_->setLineBaudRate(baudRate);
        opened.push_back(std::make_shared<SimBusPort>(bus_));
        return {SerialPort::attach(opened.back()), PortOpenError::none};
    }
    void close(SerialPort& port) override { SerialPort::close(port); }
    bool anyOpen() const {
        for (const auto& port : opened)
            if (!port->isClosed()) return true;
        return false;
    }

    std::vector<std::shared_ptr<SimBusPort>> opened;  // user-interface thread only
    std::function<void()> onFailedOpen;               // what the user does while the failure box is up

private:
    std::shared_ptr<SimulatedBus> bus_;
};
