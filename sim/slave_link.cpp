#include "sim/slave_link.h"

#include "sim/telegrams.h"

namespace {

// The devices keep their own frame parser on purpose: an independent check of the master's frames.
constexpr std::uint8_t ack = 0xE5;
constexpr std::uint8_t addressSelected = 253;
constexpr std::uint8_t addressAll = 254;
constexpr std::uint8_t addressBroadcast = 255;

// C field (master to slave): bit 6 set, bit 5 FCB, bit 4 FCV, bits 3..0 function.
constexpr std::uint8_t fcbBit = 0x20;
constexpr std::uint8_t fcvBit = 0x10;

struct SwitchRow {
    std::uint8_t ci;
    std::int32_t baudRate;
};
constexpr SwitchRow baudRateSwitches[] = {
    {0xB8, 300}, {0xB9, 600}, {0xBA, 1200}, {0xBB, 2400}, {0xBC, 4800}, {0xBD, 9600}, {0xBE, 19200}, {0xBF, 38400},
};

SlaveReply acknowledge() {
    SlaveReply reply;
    reply.answers = true;
    reply.bytes = {ack};
    return reply;
}

bool isAddressed(const SimDevice& device, std::uint8_t address) {
    if (address == addressAll) return true;
    if (address == addressSelected) return device.link.selected;
    return address <= 250 && (address == device.primaryAddress || device.faults.answersEveryAddress);
}

void resetLink(SimDevice& device) {
    device.link.fcbKnown = false;
    device.link.lastFcb = false;
    device.link.telegramIndex = 0;
}

// REQ_UD2: a toggled FCB means the master got the last telegram, so the next
// one is due; an unchanged FCB asks for the last one again. After a link
// reset the first request starts with the first telegram, whatever its FCB.
SlaveReply requestData(SimDevice& device, std::vector<std::uint8_t>& lastTelegram, std::uint8_t c, std::int64_t nowNs) {
    SimLinkState& link = device.link;
    bool fresh = true;
    if (c & fcvBit) {
        bool fcb = (c & fcbBit) != 0;
        if (!link.fcbKnown) {
            link.telegramIndex = 0;
        } else if (fcb != link.lastFcb) {
            link.telegramIndex = (link.telegramIndex + 1) % telegramCount(device);
        } else {
            fresh = lastTelegram.empty();
        }
        link.fcbKnown = true;
        link.lastFcb = fcb;
    }
    if (fresh) {
        device.accessNumber = static_cast<std::uint8_t>(device.accessNumber + 1);
        lastTelegram = buildDataTelegram(device, link.telegramIndex, nowNs);
    }
    link.dataAnswers += 1;
    SlaveReply reply;
    reply.answers = true;
    reply.isData = true;
    reply.bytes = lastTelegram;
    if (device.faults.damageEvery > 0 && link.dataAnswers % device.faults.damageEvery == 0 && reply.bytes.size() >= 2)
        reply.bytes[reply.bytes.size() - 2] = static_cast<std::uint8_t>(reply.bytes[reply.bytes.size() - 2] + 1);
    return reply;
}

// One data record of a data send, located in the frame.
struct SendRecord {
    std::uint8_t dif;
    const std::uint8_t* vif;  // VIF part: VIF, plain text, VIFEs
    int vifCount;
    const std::uint8_t* data;
    int dataLength;
};

// Walks the records of a data send (CI 51), handing each to `visit`. A record
// that runs past the end stops the walk; the records before it count.
template <typename Visit>
void forEachRecord(const std::uint8_t* data, int length, Visit visit) {
    static constexpr int fixedLengths[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, -1, 6, -1};
    int p = 0;
    while (p < length) {
        SendRecord record{};
        record.dif = data[p];
        if ((record.dif & 0x0F) == 0x0F) return;  // manufacturer data or filler: stop
        int q = p;
        while (q < length && (data[q] & 0x80) && q - p < 10) ++q;  // DIF and DIFEs
        ++q;
        if (q >= length) return;
        int vifStart = q;
        while (q < length) {
            std::uint8_t b = data[q];
            if ((b & 0x7F) == 0x7C) {  // plain-text unit: length and text follow the VIF
                if (q + 1 >= length) return;
                q += 2 + data[q + 1];
            } else {
                ++q;
            }
            if (!(b & 0x80)) break;
        }
        if (q > length) return;
        record.vif = data + vifStart;
        record.vifCount = q - vifStart;
        int size = fixedLengths[record.dif & 0x0F];
        if (size < 0) {  // variable length: LVAR
            if (q >= length || data[q] >= 0xC0) return;
            size = 1 + data[q];
        }
        if (q + size > length) return;
        record.data = data + q;
        record.dataLength = size;
        visit(record);
        p = q + size;
    }
}

bool vifPartIs(const SendRecord& record, std::initializer_list<std::uint8_t> bytes) {
    if (record.vifCount != static_cast<int>(bytes.size())) return false;
    int i = 0;
    for (std::uint8_t b : bytes) {
        if (record.vif[i++] != b) return false;
    }
    return true;
}

// Data send (CI 51): the new primary address, and on a T/M-Converter its
// temperature offset and sensor type (both "write, replace", VIFE 00).
void applyDataSend(SimDevice& device, const std::uint8_t* data, int length) {
    forEachRecord(data, length, [&device](const SendRecord& r) {
        if (r.dif == 0x01 && vifPartIs(r, {0x7A})) {
            if (r.data[0] <= 250) device.primaryAddress = r.data[0];
            return;
        }
        if (device.model != SimModel::TemperatureConverter || r.dif != 0x41) return;
        if (vifPartIs(r, {0xE7, 0xFA, 0x00})) {
            device.temperature.temperatureOffsetTenths = static_cast<std::int8_t>(r.data[0]);
        } else if (vifPartIs(r, {0xFC, 0x03, 'p', 'y', 'T', 0x00})) {
            if (r.data[0] <= 11) device.temperature.sensorType = r.data[0];
        }
    });
}

}  // namespace

bool selectionMatches(const SimDevice& device, const std::uint8_t wire[8]) {
    for (int i = 0; i < 4; ++i) {
        std::uint8_t own = static_cast<std::uint8_t>(device.id >> (8 * i));
        for (int shift : {4, 0}) {
            int wanted = (wire[i] >> shift) & 0x0F;
            if (wanted != 0x0F && wanted != ((own >> shift) & 0x0F)) return false;
        }
    }
    const std::uint8_t own[4] = {static_cast<std::uint8_t>(device.manufacturer & 0xFF),
                                 static_cast<std::uint8_t>(device.manufacturer >> 8), device.version, device.medium};
    for (int i = 0; i < 4; ++i) {
        if (wire[4 + i] != 0xFF && wire[4 + i] != own[i]) return false;
    }
    return true;
}

std::int32_t baudRateOfSwitchCi(std::uint8_t ci) {
    for (const SwitchRow& row : baudRateSwitches) {
        if (row.ci == ci) return row.baudRate;
    }
    return 0;
}

SlaveReply reactToFrame(SimDevice& device, std::vector<std::uint8_t>& lastTelegram, const std::uint8_t* frame,
                        int length, std::int64_t nowNs) {
    SlaveReply none;
    bool longFrame = frame[0] == 0x68;
    if (longFrame && length < 9) return none;
    std::uint8_t c = longFrame ? frame[4] : frame[1];
    std::uint8_t a = longFrame ? frame[5] : frame[2];
    if ((c & 0xC0) != 0x40) return none;  // not from a master
    std::uint8_t function = c & 0x0F;

    if (!longFrame) {
        if (c == 0x40) {  // SND_NKE: link reset
            if (a == addressBroadcast) {
                resetLink(device);
                device.link.selected = false;
                return none;
            }
            if (!isAddressed(device, a)) return none;
            resetLink(device);
            if (a == addressSelected) device.link.selected = false;
            return acknowledge();
        }
        if (a == addressBroadcast || !isAddressed(device, a)) return none;
        // A weak device: every n-th request addressed to it is not heard at all.
        if ((function == 0x0B || function == 0x0A) && device.faults.missEvery > 0 &&
            ++device.link.addressedRequests % device.faults.missEvery == 0)
            return none;
        if (function == 0x0B) return device.faults.noData ? none : requestData(device, lastTelegram, c, nowNs);
        if (function == 0x0A) return acknowledge();  // REQ_UD1: no alarm data
        return none;
    }

    if (function != 0x03) return none;  // long frames from a master are SND_UD
    std::uint8_t ci = frame[6];
    const std::uint8_t* data = frame + 7;
    int dataLength = length - 9;

    if (ci == 0x52) {  // selection by secondary address, sent to 253
        if (a != addressSelected || dataLength < 8) return none;
        device.link.selected = selectionMatches(device, data) || device.faults.answersAnySelection;
        return device.link.selected ? acknowledge() : none;
    }
    bool broadcast = a == addressBroadcast;
    if (!broadcast && !isAddressed(device, a)) return none;

    SlaveReply reply = broadcast ? none : acknowledge();
    if (std::int32_t rate = baudRateOfSwitchCi(ci)) {
        reply.newBaudRate = rate;  // acknowledged at the old rate, then switched
    } else if (ci == 0x51) {
        applyDataSend(device, data, dataLength);
    }
    return reply;
}
