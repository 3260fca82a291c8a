// The ready-made devices and the demo bus. The meters' records are written as
// bytes, one record a line: DIF (DIFEs) VIF (VIFEs) data, numbers least
// significant byte first, texts last character first.

#include <cstring>

#include "sim/simulated_bus.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void appendReal(Bytes& out, std::initializer_list<std::uint8_t> head, float value) {
    out.insert(out.end(), head.begin(), head.end());
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void appendText(Bytes& out, std::initializer_list<std::uint8_t> head, const char* text) {
    out.insert(out.end(), head.begin(), head.end());
    std::size_t n = std::strlen(text);
    out.push_back(static_cast<std::uint8_t>(n));
    for (std::size_t i = n; i > 0; --i) out.push_back(static_cast<std::uint8_t>(text[i - 1]));
}

SimDevice baseDevice(const char* name, std::uint32_t id, const char* manufacturer, std::uint8_t version,
                     std::uint8_t medium, std::uint8_t primaryAddress, std::int32_t baudRate) {
    SimDevice d;
    d.name = name;
    d.id = id;
    d.manufacturer = manufacturerCodeOf(manufacturer);
    d.version = version;
    d.medium = medium;
    d.primaryAddress = primaryAddress;
    d.baudRate = baudRate;
    return d;
}

}  // namespace

SimDevice temperatureConverter(std::uint32_t id, std::uint8_t primaryAddress, std::int32_t baudRate) {
    SimDevice d = baseDevice("T/M-Converter", id, "QLM", 63, 0x00, primaryAddress, baudRate);
    d.model = SimModel::TemperatureConverter;
    return d;
}

SimDevice pulseConverter(std::uint32_t id, std::uint8_t primaryAddress, std::int32_t baudRate) {
    SimDevice d = baseDevice("S0/M-Converter", id, "QLM", 61, 0x00, primaryAddress, baudRate);
    d.model = SimModel::PulseConverter;
    d.pulse.countAtStart = 48213;
    d.pulse.pulsesPerHour = 3600;
    d.pulse.frozenCount = 41870;
    return d;
}

// Heat meter (outlet), two telegrams: current values with most codings of the
// standard, then the monthly values and manufacturer data.
SimDevice heatMeter(std::uint32_t id, std::uint8_t primaryAddress, std::int32_t baudRate) {
    SimDevice d = baseDevice("heat meter", id, "HMX", 0x14, 0x04, primaryAddress, baudRate);
    SimTelegram current;
    current.records = {
        0x0C, 0x78, 0x21, 0x43, 0x65, 0x87,                          // fabrication number, 8-digit BCD
        0x04, 0x06, 0x39, 0x30, 0x00, 0x00,                          // energy 12345 kWh, 32-bit
        0x0C, 0x14, 0x00, 0x45, 0x23, 0x01,                          // volume 1234500 x 0.01 m3, BCD
        0x0B, 0x2D, 0x52, 0x01, 0x00,                                // power 152 x 100 W, 6-digit BCD
        0x0B, 0x3B, 0x34, 0x08, 0x00,                                // volume flow 834 l/h, 6-digit BCD
        0x0A, 0x5A, 0x05, 0x07,                                      // flow temperature 705 x 0.1 °C, 4-digit BCD
        0x0A, 0x5E, 0x53, 0x04,                                      // return temperature 453 x 0.1 °C
        0x0B, 0x61, 0x20, 0x25, 0x00,                                // temperature difference 2520 x 0.01 K
        0x02, 0x6C, 0x54, 0x3C,                                      // date 20.12.26, type G
        0x04, 0x6D, 0x1E, 0x09, 0x54, 0x3C,                          // date and time 20.12.26 09:30, type F
        0x03, 0x22, 0xE0, 0x2E, 0x00,                                // on time 12000 hours, 24-bit
        0x01, 0xFD, 0x17, 0x00,                                      // error flags, 8-bit
        0x06, 0xFB, 0x00, 0x7B, 0x00, 0x00, 0x00, 0x00, 0x00,        // energy 123 x 0.1 MWh, 48-bit
        0x07, 0x13, 0xEA, 0x16, 0xB0, 0x4C, 0x02, 0x00, 0x00, 0x00,  // volume 9876543210 l, 64-bit
        0x14, 0x2B, 0x20, 0x4E, 0x00, 0x00,                          // maximum power 20000 W
        0x84, 0x10, 0x06, 0x88, 0x13, 0x00, 0x00,                    // energy tariff 1: 5000 kWh
        0x84, 0x40, 0x06, 0xBC, 0x02, 0x00, 0x00,                    // energy of subunit 1: 700 kWh
        0xC4, 0x01, 0x06, 0x10, 0x27, 0x00, 0x00,                    // energy, storage 3: 10000 kWh
        0x04, 0x93, 0x3B, 0x40, 0xE2, 0x01, 0x00,                    // forward volume 123456 l (VIFE: positive only)
        0x02, 0xFD, 0x48, 0xFD, 0x08,                                // voltage 2301 x 0.1 V
        0x4C, 0x06, 0x00, 0x10, 0x01, 0x00,                          // energy at the due date, storage 1: 11000 kWh
        0x42, 0x6C, 0x3F, 0x3C,                                      // due date 31.12.25, storage 1
        0x01, 0x7F, 0x0A,                                            // manufacturer-specific VIF
    };
    appendReal(current.records, {0x05, 0x2B}, 15234.5f);              // power 15234.5 W, 32-bit real
    appendText(current.records, {0x0D, 0xFD, 0x11}, "QUORVEL DEMO");  // customer, LVAR text

    SimTelegram monthly;
    monthly.records = {
        0x8C, 0x01, 0x06, 0x00, 0x05, 0x01, 0x00,        // energy, storage 2: 10500 kWh
        0x82, 0x01, 0x6C, 0x5E, 0x3B,                    // date of storage 2: 30.11.26
        0x0E, 0x06, 0x45, 0x23, 0x01, 0x00, 0x00, 0x00,  // energy 12345 kWh, 12-digit BCD
        0x02, 0xFD, 0x1C, 0x80, 0x25,                    // baud rate 9600
    };
    appendText(monthly.records, {0x0D, 0xFD, 0x0C}, "HMX-2");  // model / version
    monthly.manufacturerData = {0x01, 0x02, 0x03, 0xAA, 0x55};
    d.telegrams = {current, monthly};
    return d;
}

SimDevice waterMeter(std::uint32_t id, std::uint8_t primaryAddress, std::int32_t baudRate) {
    SimDevice d = baseDevice("water meter", id, "WMX", 0x02, 0x07, primaryAddress, baudRate);
    SimTelegram t;
    t.records = {
        0x0C, 0x13, 0x56, 0x34, 0x12, 0x00,  // volume 123456 x 0.001 m3, BCD
        0x4C, 0x13, 0x00, 0x00, 0x12, 0x00,  // volume at the due date, storage 1
        0x42, 0x6C, 0x3F, 0x3C,              // due date 31.12.25
        0x04, 0x6D, 0x0F, 0x0A, 0x54, 0x3C,  // date and time 20.12.26 10:15
        0x02, 0x3B, 0x78, 0x00,              // volume flow 120 l/h
        0x02, 0x65, 0xE2, 0x04,              // water temperature 1250 x 0.01 °C
        0x02, 0xFD, 0x17, 0x00, 0x00,        // error flags, 16-bit
    };
    d.telegrams = {t};
    return d;
}

std::vector<SimDevice> defaultBusDevices() {
    return {
        temperatureConverter(0x26120001, 1, 9600), pulseConverter(0x26120002, 2, 9600), heatMeter(0x71543210, 10, 9600),
        waterMeter(0x71543298, 11, 9600),          waterMeter(0x44556677, 20, 2400),
    };
}

std::shared_ptr<SimulatedBus> defaultBus() {
    auto bus = std::make_shared<SimulatedBus>();
    for (SimDevice& d : defaultBusDevices()) bus->addDevice(std::move(d));
    bus->setLineBaudRate(9600);
    return bus;
}
