#include "serial/serial_port.h"

// The platform-independent half of SerialPort. probe and open live in the
// back end of the platform (serial_port_win32.cpp, serial_port_posix.cpp).

SerialPort SerialPort::attach(std::shared_ptr<PortDevice> device) {
    SerialPort port;
    port.device = std::move(device);
    return port;
}
