#include "mbus/link/frames.h"

#include <cstring>

#include "mbus/core/baud_rates.h"
#include "mbus/core/secondary_address.h"

namespace {

// C fields of the requests (bit 6 = from the master, bit 5 = FCB, bit 4 = FCV).
constexpr std::uint8_t cSndNke = 0x40;
constexpr std::uint8_t cReqUd2 = 0x5B;
constexpr std::uint8_t cReqUd2Fcb = 0x7B;
constexpr std::uint8_t cSndUd = 0x53;
constexpr std::uint8_t cSndUdFcb = 0x73;
constexpr std::uint8_t cSndUdNoFcv = 0x63;

constexpr std::uint8_t ciDataSend = 0x51;
constexpr std::uint8_t ciSelect = 0x52;

void clearRequest(LinkTransaction& t) {
    std::memset(t.tx, 0, sizeof t.tx);
    t.txLength = 0;
}

void putShortFrame(LinkTransaction& t, std::uint8_t c, std::uint8_t address, AnswerKind expect) {
    clearRequest(t);
    t.tx[0] = 0x10;
    t.tx[1] = c;
    t.tx[2] = address;
    t.tx[3] = frameChecksum(t.tx + 1, 2);
    t.tx[4] = 0x16;
    t.txLength = 5;
    t.expect = expect;
}

// A long frame 68 L L 68 C A CI data CS 16 that expects an acknowledge.
void putLongFrame(LinkTransaction& t, std::uint8_t c, std::uint8_t address, std::uint8_t ci, const std::uint8_t* data,
                  int dataCount) {
    clearRequest(t);
    const int l = 3 + dataCount;
    t.tx[0] = 0x68;
    t.tx[1] = static_cast<std::uint8_t>(l);
    t.tx[2] = static_cast<std::uint8_t>(l);
    t.tx[3] = 0x68;
    t.tx[4] = c;
    t.tx[5] = address;
    t.tx[6] = ci;
    if (dataCount > 0) std::memcpy(t.tx + 7, data, static_cast<std::size_t>(dataCount));
    t.tx[4 + l] = frameChecksum(t.tx + 4, l);
    t.tx[5 + l] = 0x16;
    t.txLength = l + 6;
    t.expect = AnswerKind::Ack;
}

}  // namespace

std::uint8_t frameChecksum(const std::uint8_t* bytes, int count) {
    unsigned sum = 0;
    for (int i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<std::uint8_t>(sum & 0xFF);
}

std::uint8_t baudRateSwitchCi(std::int32_t baudRate) {
    // 9600 (BD) is also the answer for any rate outside the table.
    const BaudRateRow* row = findBaudRate(baudRate);
    return row ? row->switchCi : defaultSwitchCi;
}

void buildSndNke(LinkTransaction& t, std::uint8_t address) {
    putShortFrame(t, cSndNke, address, address == addressBroadcast ? AnswerKind::None : AnswerKind::Ack);
}

void buildReqUd2(LinkTransaction& t, std::uint8_t address, bool fcb) {
    putShortFrame(t, fcb ? cReqUd2Fcb : cReqUd2, address, AnswerKind::Data);
}

void buildSelect(LinkTransaction& t, const SecondaryAddress& address) {
    std::uint8_t wire[8];
    secondaryAddressToWire(address, wire);
    putLongFrame(t, cSndUd, addressSelected, ciSelect, wire, 8);
}

void maskWire(const std::uint8_t (&mask)[8], std::uint8_t (&wire)[8]) {
    const int order[8] = {3, 2, 1, 0, 5, 4, 6, 7};
    for (int i = 0; i < 8; ++i) wire[i] = mask[order[i]];
}

bool headerMatchesSelection(const std::uint8_t* rx, int rxLength, const std::uint8_t (&wire)[8]) {
    // 68 L L 68 C A CI, then the header: id (4 bytes), manufacturer (2), version, medium.
    constexpr int header = 7;
    if (rxLength < header + 8) return false;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t got = rx[header + i];
        for (int shift : {4, 0}) {
            const int wanted = (wire[i] >> shift) & 0x0F;
            if (wanted != 0x0F && wanted != ((got >> shift) & 0x0F)) return false;
        }
    }
    for (int i = 4; i < 8; ++i)
        if (wire[i] != 0xFF && wire[i] != rx[header + i]) return false;
    return true;
}

void buildSelect(LinkTransaction& t, const std::uint8_t (&mask)[8]) {
    std::uint8_t wire[8];
    maskWire(mask, wire);
    putLongFrame(t, cSndUd, addressSelected, ciSelect, wire, 8);
}

void buildSetPrimaryAddress(LinkTransaction& t, std::int32_t newAddress) {
    buildSetPrimaryAddress(t, addressSelected, newAddress);
}

void buildSetPrimaryAddress(LinkTransaction& t, std::uint8_t address, std::int32_t newAddress) {
    // DIF 01 (8-bit integer), VIF 7A (bus address), the address.
    const std::uint8_t data[] = {0x01, 0x7A, static_cast<std::uint8_t>(newAddress & 0xFF)};
    putLongFrame(t, cSndUd, address, ciDataSend, data, 3);
}

void buildSetBaudRate(LinkTransaction& t, std::uint8_t address, std::int32_t newBaudRate) {
    putLongFrame(t, cSndUdFcb, address, baudRateSwitchCi(newBaudRate), nullptr, 0);
}

void buildSetTemperatureOffset(LinkTransaction& t, std::uint8_t address, std::int32_t tenthsOfDegree) {
    // DIF 41 (8-bit integer, storage 1), VIF E7 (external temperature),
    // VIFE FA (additive correction, 10^-1), VIFE 00 (write, replace), value.
    const std::uint8_t data[] = {0x41, 0xE7, 0xFA, 0x00, static_cast<std::uint8_t>(tenthsOfDegree & 0xFF)};
    putLongFrame(t, cSndUdNoFcv, address, ciDataSend, data, 5);
}

void buildSetSensorType(LinkTransaction& t, std::uint8_t address, std::int32_t sensorType) {
    // DIF 41, VIF FC (plain-text unit) with the unit "Typ" sent last character
    // first, VIFE 00 (write, replace), value.
    const std::uint8_t data[] = {0x41, 0xFC, 0x03, 0x70,
                                 0x79, 0x54, 0x00, static_cast<std::uint8_t>(sensorType & 0xFF)};
    putLongFrame(t, cSndUdNoFcv, address, ciDataSend, data, 8);
}
