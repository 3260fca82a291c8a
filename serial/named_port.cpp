/*
 * Turns a port given as text into an open SerialPort, or into a result saying which step failed. A
 * serial name is parsed to a number on Windows and passed on as a path elsewhere; a gateway target
 * is connected over TCP and its device wrapped, so callers use both kinds alike.
 */
#include "serial/named_port.h"

#include "serial/serial_port_tcp.h"

#ifndef _WIN32
#include "serial/serial_port_posix.h"
#endif

int comPortNumber(const std::string& name) {
    std::string text = name;
    if (text.rfind("\\\\.\\", 0) == 0) text = text.substr(4);
    if (text.size() < 4) return 0;
    // Setting bit 0x20 folds ASCII capitals to small letters, so "CoM5" matches too.
    for (int i = 0; i < 3; ++i)
        if ((text[static_cast<std::size_t>(i)] | 0x20) != "com"[i]) return 0;
    const std::string digits = text.substr(3);
    // Nine digits reach at most 999999999, so the int below cannot overflow. Leading zeros pass:
    // "COM05" gives 5.
    if (digits.size() > 9) return 0;
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
    }
    return number >= 1 && number <= lastPortNumber ? number : 0;
}

NamedPort openNamedSerialPort(const std::string& name, std::int32_t baudRate) {
    NamedPort result;
#ifdef _WIN32
    const int number = comPortNumber(name);
    if (number == 0) {
        result.failure = NamedPortFailure::NotAComPort;
        return result;
    }
    const PortOpenResult opened = SerialPort::open(number, baudRate);
#else
    const PortOpenResult opened = openDevicePath(name.c_str(), baudRate);
#endif
    result.port = opened.port;
    if (!result.port.isOpen()) {
        result.failure = NamedPortFailure::CannotOpen;
        result.openError = opened.error;
        result.systemError = opened.systemError;
    }
    return result;
}

NamedPort openGatewayPort(const std::string& target) {
    NamedPort result;
    TcpConnection connection = connectTcpGateway(target);
    if (!connection.device) {
        result.failure = NamedPortFailure::GatewayUnreachable;
        result.gatewayMessage = connection.message;
        return result;
    }
    result.port = SerialPort::attach(connection.device);
    return result;
}
