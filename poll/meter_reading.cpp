#include "poll/meter_reading.h"

#include <chrono>

#include "export/utf8_text.h"
#include "mbus/core/fixed_text.h"
#include "mbus/link/bus_engine.h"
#include "mbus/link/command_catalogue.h"
#include "serial/serial_port.h"
#include "serial/serial_port_tcp.h"

#ifndef _WIN32
#include "serial/serial_port_posix.h"
#endif

namespace {

#ifdef _WIN32
// "COM5" as port number 5; 0 for any other text.
int comNumber(const std::string& name) {
    if (name.size() < 4 || name.size() > 5) return 0;
    if ((name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' || (name[2] | 0x20) != 'm') return 0;
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        number = number * 10 + (name[i] - '0');
    }
    return number >= 1 && number <= lastPortNumber ? number : 0;
}
#endif

}  // namespace

OpenedLine openBusLine(const PollBus& bus) {
    OpenedLine line;
    if (!bus.tcp.empty()) {
        TcpConnection connection = connectTcpGateway(bus.tcp);
        if (!connection.device) {
            line.error = connection.message;
            return line;
        }
        line.port = SerialPort::attach(connection.device);
        return line;
    }
#ifdef _WIN32
    const int number = comNumber(bus.device);
    if (number == 0) {
        line.error = "the device must be COM1..COM32, not " + bus.device;
        return line;
    }
    const PortOpenResult opened = SerialPort::open(number, bus.baud);
#else
    const PortOpenResult opened = openDevicePath(bus.device.c_str(), bus.baud);
#endif
    line.port = opened.port;
    if (!line.port.isOpen()) {
        line.error = "cannot open the serial port " + bus.device + " at " + std::to_string(bus.baud) + " Bd";
        if (opened.error != PortOpenError::none) line.error += std::string(": ") + portOpenErrorText(opened.error);
    }
    return line;
}

PollReading readPollMeter(BusEngine& engine, BusCommand& command, const PortHandle& port, const PollBus& bus,
                          const PollMeter& meter, bool& portLost) {
    PollReading reading;
    reading.time = utcNowText();
    reading.meter = meter.name;
    reading.bus = bus.name;
    const bool byPrimary = meter.primary != bySecondaryAddress;
    reading.address = byPrimary ? std::to_string(meter.primary) : meter.secondary;

    resetBusCommand(command);
    command.port = port;
    command.baudRate = bus.baud;
    copyText(command.secondaryAddress, meter.secondary.c_str());
    command.kind = CommandKind::GetData;
    command.parameter = 0;  // every telegram the device announces
    command.timing = bus.timing;
    command.latencyMs = busLatencyMs(bus);
    command.primaryAddress = meter.primary;
    {
        const auto started = std::chrono::steady_clock::now();
        engine.run(command);
        reading.durationMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();

        const TelegramStore& store = command.store;
        // Each row carries the values of its record; nothing is decoded twice.
        for (int i = 0; i < telegramStoreRows && store.rows[i].telegramNo != 0; ++i) {
            const RecordRow& row = store.rows[i];
            PolledRecord record;
            record.telegram = row.telegramNo;
            record.record = row.recordNo;
            record.description = row.description;
            record.value = row.value;
            record.unit = row.unit;
            record.data = store.data[i];
            if (recordSelected(record, meter.records)) reading.records.push_back(std::move(record));
        }
    }
    assignRecordKeys(reading.records);

    const TelegramStore& store = command.store;
    reading.secondary = store.secondaryAddress;
    const bool anyTelegram = store.secondaryAddress[0] != '\0';
    portLost = command.portLost;
    if (command.portLost) {
        reading.error = "the connection to " + (bus.tcp.empty() ? bus.device : bus.tcp) + " was lost";
        if (command.portError != 0) reading.error += " (system error " + std::to_string(command.portError) + ")";
    } else if (!anyTelegram) {
        reading.error = "no valid data telegram";
    } else if (store.failedTelegram != 0) {
        reading.error = "data telegram " + std::to_string(store.failedTelegram) + " was invalid";
    } else if (store.cut != ReadoutCut::None) {
        reading.error = "the reading was cut short (too many records or telegrams)";
    } else {
        reading.complete = true;
    }
    return reading;
}
