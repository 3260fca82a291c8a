#include "sim/telegrams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/sensor_curves.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& out, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) out.push_back(b);
}

void appendLittleEndian(Bytes& out, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void appendReal(Bytes& out, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    appendLittleEndian(out, bits, 4);
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The T/M-Converter's five records, in the order the tool reads them:
//   1  DIF 05 VIF 7C "Ohm"            resistance at the input, 32-bit real, Ohm
//   2  DIF 02 VIF FC "Ohm" VIFE 7A    resistance offset, 16-bit, additive correction 0.1 Ohm
//   3  DIF 02 VIF 66                  temperature, 16-bit, external temperature 0.1 °C
//   4  DIF 41 VIF 7C "Typ"            sensor-type code, 8-bit, storage 1
//   5  DIF 41 VIF E7 VIFE 7A          temperature offset, 8-bit, additive correction 0.1 °C, storage 1
// Records 4 and 5 are the two parameters the converter accepts in a data send
// (same DIF, VIF and VIFE, plus the VIFE 00 "write" there). Plain-text units
// go on the wire last character first.
Bytes temperatureConverterRecords(const TemperatureConverterState& state, bool& outOfRange) {
    Bytes r;
    append(r, {0x05, 0x7C, 0x03, 'm', 'h', 'O'});
    appendReal(r, static_cast<float>(state.resistanceOhm));
    append(r, {0x02, 0xFC, 0x03, 'm', 'h', 'O', 0x7A});
    appendLittleEndian(r, static_cast<std::uint16_t>(state.resistanceOffsetTenths), 2);
    append(r, {0x02, 0x66});
    appendLittleEndian(r, static_cast<std::uint16_t>(reportedTemperatureTenths(state, outOfRange)), 2);
    append(r, {0x41, 0x7C, 0x03, 'p', 'y', 'T'});
    r.push_back(static_cast<std::uint8_t>(state.sensorType));
    append(r, {0x41, 0xE7, 0x7A});
    r.push_back(static_cast<std::uint8_t>(state.temperatureOffsetTenths));
    return r;
}

// The S0/M-Converter's three records:
//   1  DIF 04 VIF FD 3A   current count, 32-bit, dimensionless
//   2  DIF 04 VIF 6D      time stamp, type F date and time
//   3  DIF 44 VIF FD 3A   count frozen at the last due date, storage 1
Bytes pulseConverterRecords(const PulseConverterState& state, std::int64_t nowNs) {
    Bytes r;
    append(r, {0x04, 0xFD, 0x3A});
    appendLittleEndian(r, pulseCountAt(state, nowNs), 4);

    std::int64_t minutes = daysFromCivil(state.year, state.month, state.day) * 1440 + state.hour * 60 + state.minute +
                           nowNs / 60'000'000'000LL;
    int year = 0, month = 0, day = 0;
    civilFromDays(minutes / 1440, year, month, day);
    int minuteOfDay = static_cast<int>(minutes % 1440);
    std::uint8_t stamp[4];
    encodeTypeF(stamp, year, month, day, minuteOfDay / 60, minuteOfDay % 60);
    append(r, {0x04, 0x6D, stamp[0], stamp[1], stamp[2], stamp[3]});

    append(r, {0x44, 0xFD, 0x3A});
    appendLittleEndian(r, state.frozenCount, 4);
    return r;
}

// KDF-A of EN 13757-7: AES-CMAC of the meter key over the derivation
// constant, the message counter and the identification number (LSB first),
// padded with 07.
Aes128Key derivedKey(const AesCipher& cipher, const Aes128Key& key, std::uint8_t constant, std::uint32_t counter,
                     std::uint32_t id) {
    Bytes input{constant};
    appendLittleEndian(input, counter, 4);
    appendLittleEndian(input, id, 4);
    input.resize(16, 0x07);
    std::uint8_t mac[16] = {};
    cipher.cmac(key, input.data(), 16, mac);
    Aes128Key derived;
    std::memcpy(derived.bytes, mac, 16);
    return derived;
}

// The layers after C and A of an encrypted telegram: for mode 7 the AFL,
// then the transport header (CI 72 or 7A) with its configuration, the
// encrypted blocks and the plain rest.
Bytes securedLayers(const SimDevice& device, std::uint8_t status, const Bytes& records, const Bytes& closing) {
    const SimEncryption& e = device.encryption;
    const int tail = e.plainTail < 0 ? 0 : std::min(e.plainTail, static_cast<int>(records.size()));
    Bytes secret{0x2F, 0x2F};
    secret.insert(secret.end(), records.begin(), records.end() - tail);
    while (secret.size() % 16 != 0) secret.push_back(0x2F);
    const int blocks = static_cast<int>(secret.size() / 16);
    const std::uint16_t configuration = static_cast<std::uint16_t>(e.mode << 8 | (blocks & 0x0F) << 4);

    Bytes tpl;
    if (e.shortHeader) {
        tpl.push_back(0x7A);
    } else {
        tpl.push_back(0x72);
        appendLittleEndian(tpl, device.id, 4);
        appendLittleEndian(tpl, device.manufacturer, 2);
        append(tpl, {device.version, device.medium});
    }
    append(tpl, {device.accessNumber, status});
    appendLittleEndian(tpl, configuration, 2);
    if (e.mode == 7) tpl.push_back(0x10);  // configuration extension: KDF-A, key 0

    const std::uint32_t counter = e.counter + device.accessNumber;
    Aes128Key key = e.key;
    Aes128Key macKey;
    std::uint8_t iv[16] = {};
    if (e.mode == 5) {
        Bytes head;
        appendLittleEndian(head, device.manufacturer, 2);
        appendLittleEndian(head, device.id, 4);
        append(head, {device.version, device.medium});
        std::memcpy(iv, head.data(), 8);
        std::memset(iv + 8, device.accessNumber, 8);
    } else if (e.cipher) {
        key = derivedKey(*e.cipher, e.key, 0x00, counter, device.id);
        macKey = derivedKey(*e.cipher, e.key, 0x01, counter, device.id);
    }
    Bytes encrypted(secret.size(), 0);
    if (e.cipher) e.cipher->cbcEncrypt(key, iv, secret.data(), static_cast<int>(secret.size()), encrypted.data());
    clearKey(key);
    tpl.insert(tpl.end(), encrypted.begin(), encrypted.end());
    tpl.insert(tpl.end(), records.end() - tail, records.end());
    tpl.insert(tpl.end(), closing.begin(), closing.end());
    if (e.mode == 5) return tpl;

    // AFL: fragmentation control, message control (AES-CMAC, 8 bytes) when
    // there is a MAC, the counter, the MAC over control, counter and the
    // transport layer as sent.
    Bytes afl;
    const std::uint16_t fcl = e.mac ? 0x2C00 : 0x0800;
    appendLittleEndian(afl, fcl, 2);
    if (e.mac) afl.push_back(0x05);
    appendLittleEndian(afl, counter, 4);
    if (e.mac) {
        Bytes input{0x05};
        appendLittleEndian(input, counter, 4);
        input.insert(input.end(), tpl.begin(), tpl.end());
        std::uint8_t mac[16] = {};
        if (e.cipher) e.cipher->cmac(macKey, input.data(), static_cast<int>(input.size()), mac);
        afl.insert(afl.end(), mac, mac + 8);
    }
    clearKey(macKey);
    Bytes layers{0x90, static_cast<std::uint8_t>(afl.size())};
    layers.insert(layers.end(), afl.begin(), afl.end());
    layers.insert(layers.end(), tpl.begin(), tpl.end());
    return layers;
}

}  // namespace

void encodeTypeF(std::uint8_t out[4], int year, int month, int day, int hour, int minute) {
    int y = ((year % 100) + 100) % 100;
    out[0] = static_cast<std::uint8_t>(minute & 0x3F);
    out[1] = static_cast<std::uint8_t>(hour & 0x1F);
    out[2] = static_cast<std::uint8_t>((day & 0x1F) | ((y & 0x07) << 5));
    out[3] = static_cast<std::uint8_t>((month & 0x0F) | ((y >> 3) << 4));
}

void encodeTypeG(std::uint8_t out[2], int year, int month, int day) {
    int y = ((year % 100) + 100) % 100;
    out[0] = static_cast<std::uint8_t>((day & 0x1F) | ((y & 0x07) << 5));
    out[1] = static_cast<std::uint8_t>((month & 0x0F) | ((y >> 3) << 4));
}

std::int32_t reportedTemperatureTenths(const TemperatureConverterState& state, bool& outOfRange) {
    outOfRange = false;
    const SensorCurveRow* curve = sensorCurve(state.sensorType);
    if (!curve || state.sensorType == 0) return 0;  // resistance only: no temperature
    double ohm = state.resistanceOhm - state.resistanceOffsetTenths / 10.0;
    double celsius = sensorTemperature(*curve, ohm);
    outOfRange = celsius < curve->minimumCelsius || celsius > curve->maximumCelsius;
    double tenths = std::lround(celsius * 10.0) + state.temperatureOffsetTenths;
    if (tenths > 32767) tenths = 32767;
    if (tenths < -32768) tenths = -32768;
    return static_cast<std::int32_t>(tenths);
}

std::uint32_t pulseCountAt(const PulseConverterState& state, std::int64_t nowNs) {
    // Whole pulses since bus time 0, without overflow for long runs.
    std::int64_t seconds = nowNs / 1'000'000'000LL;
    std::int64_t pulses =
        seconds / 3600 * state.pulsesPerHour + seconds % 3600 * static_cast<std::int64_t>(state.pulsesPerHour) / 3600;
    return static_cast<std::uint32_t>(state.countAtStart + pulses);
}

int telegramCount(const SimDevice& device) {
    if (device.model != SimModel::Meter) return 1;
    return device.telegrams.empty() ? 1 : static_cast<int>(device.telegrams.size());
}

bool telegramAnnouncesMore(const SimDevice& device, int index) {
    return device.faults.endlessRecords || index + 1 < telegramCount(device);
}

std::vector<std::uint8_t> buildDataTelegram(const SimDevice& device, int index, std::int64_t nowNs) {
    Bytes body;  // C .. last data byte
    std::uint8_t status = device.status;
    Bytes records;
    const Bytes* manufacturerData = nullptr;
    switch (device.model) {
        case SimModel::TemperatureConverter: {
            bool outOfRange = false;
            records = temperatureConverterRecords(device.temperature, outOfRange);
            if (outOfRange) status |= 0x10;  // temporary error
            break;
        }
        case SimModel::PulseConverter:
            records = pulseConverterRecords(device.pulse, nowNs);
            break;
        case SimModel::Meter:
            if (index >= 0 && index < static_cast<int>(device.telegrams.size())) {
                records = device.telegrams[index].records;
                if (!device.telegrams[index].manufacturerData.empty())
                    manufacturerData = &device.telegrams[index].manufacturerData;
            }
            break;
    }

    Bytes closing;  // DIF 1F (more records follow) or 0F with the manufacturer's data
    bool more = telegramAnnouncesMore(device, index);
    if (manufacturerData) {
        closing.push_back(more ? 0x1F : 0x0F);
        closing.insert(closing.end(), manufacturerData->begin(), manufacturerData->end());
    } else if (more) {
        closing.push_back(0x1F);
    }

    body.push_back(device.faults.dataCField);
    body.push_back(device.primaryAddress);
    if (device.encryption.mode == 5 || device.encryption.mode == 7) {
        const Bytes secured = securedLayers(device, status, records, closing);
        body.insert(body.end(), secured.begin(), secured.end());
    } else {
        body.push_back(0x72);
        appendLittleEndian(body, device.id, 4);
        appendLittleEndian(body, device.manufacturer, 2);
        append(body, {device.version, device.medium, device.accessNumber, status, 0x00, 0x00});
        body.insert(body.end(), records.begin(), records.end());
        body.insert(body.end(), closing.begin(), closing.end());
    }

    // L counts C, A, CI and the data; the bus file keeps it within 255.
    Bytes frame;
    frame.reserve(body.size() + 6);
    std::uint8_t length = static_cast<std::uint8_t>(body.size());
    append(frame, {0x68, length, length, 0x68});
    std::uint8_t sum = 0;
    for (std::uint8_t b : body) {
        frame.push_back(b);
        sum = static_cast<std::uint8_t>(sum + b);
    }
    if (device.faults.badChecksum) sum = static_cast<std::uint8_t>(sum + 1);
    append(frame, {sum, 0x16});
    return frame;
}
