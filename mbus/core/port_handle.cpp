/*
 * Forwards reads and writes to the shared device and reports failure when there is none.
 */
#include "mbus/core/port_handle.h"

PortHandle PortHandle::attach(std::shared_ptr<PortDevice> device) {
    PortHandle port;
    port.device = std::move(device);
    return port;
}

void PortHandle::close(PortHandle& port) {
    if (!port.device) return;
    port.device->close();
    port.device.reset();
}

bool PortHandle::write(const std::uint8_t* bytes, int count) const {
    if (!device) return false;
    return device->write(bytes, count);
}

bool PortHandle::read(std::uint8_t* buffer, int& count) const {
    count = 0;
    if (!device) return false;
    bool ok = device->read(buffer, readChunk, count);
    // Whatever the device reports, the caller gets a count within 0..readChunk, and 0 after a
    // failed read.
    if (!ok || count < 0) count = 0;
    if (count > readChunk) count = readChunk;
    return ok;
}
