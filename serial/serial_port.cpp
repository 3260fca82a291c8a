#include "serial/serial_port.h"

// The platform-independent half of SerialPort. probe and open live in the
// back end of the platform (serial_port_win32.cpp, serial_port_posix.cpp).

SerialPort SerialPort::attach(std::shared_ptr<PortDevice> device) {
    SerialPort port;
    port.device = std::move(device);
    return port;
}

const char* portOpenErrorText(PortOpenError error) {
    switch (error) {
        case PortOpenError::none:
            return nullptr;
        case PortOpenError::cannotOpen:
            return "Can't open COM- PORT!\nCOM is in use or not availabel.";
        case PortOpenError::lineSettings:
            return "Error in SetCommState- Function";
        case PortOpenError::timeouts:
            return "Error in SetCommTimeouts- Function";
        case PortOpenError::queues:
            return "Error in SetupComm- Function";
    }
    return nullptr;
}
