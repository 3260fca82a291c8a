#include "serial/serial_port.h"

// The platform-independent half of SerialPort. probe and open live in the
// back end of the platform (serial_port_win32.cpp, serial_port_posix.cpp).

SerialPort SerialPort::attach(std::shared_ptr<PortDevice> device) {
    SerialPort port;
    port.device = std::move(device);
    return port;
}

void SerialPort::close(SerialPort& port) {
    if (!port.device) return;
    port.device->close();
    port.device.reset();
}

bool SerialPort::write(const std::uint8_t* bytes, int count) const {
    if (!device) return false;
    return device->write(bytes, count);
}

bool SerialPort::read(std::uint8_t* buffer, int& count) const {
    count = 0;
    if (!device) return false;
    bool ok = device->read(buffer, readChunk, count);
    if (!ok || count < 0) count = 0;
    if (count > readChunk) count = readChunk;
    return ok;
}
