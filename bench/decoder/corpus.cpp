#include "bench/decoder/corpus.h"

#include <cstdio>

#include "mbus/decode/header_texts.h"
#include "mbus/decode/record_parser.h"
#include "sim/simulated_bus.h"

namespace {

std::vector<std::uint8_t> hexBytes(const char* hex) {
    std::vector<std::uint8_t> bytes;
    unsigned value = 0;
    int digits = 0;
    for (const char* p = hex; *p != '\0'; ++p) {
        int digit = -1;
        if (*p >= '0' && *p <= '9') digit = *p - '0';
        if (*p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
        if (*p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
        if (digit < 0) continue;
        value = value * 16 + static_cast<unsigned>(digit);
        if (++digits == 2) {
            bytes.push_back(static_cast<std::uint8_t>(value));
            value = 0;
            digits = 0;
        }
    }
    return bytes;
}

// 68 L L 68 08 05 72, a fixed header (id 12345678, manufacturer ABC,
// version 1, medium 7), the block, checksum and 16.
std::vector<std::uint8_t> longFrame(const std::vector<std::uint8_t>& block) {
    std::vector<std::uint8_t> frame = hexBytes("68 00 00 68 08 05 72 78 56 34 12 43 04 01 07 2A 00 00 00");
    frame.insert(frame.end(), block.begin(), block.end());
    frame[1] = frame[2] = static_cast<std::uint8_t>(frame.size() - 4);
    std::uint8_t sum = 0;
    for (std::size_t i = 4; i < frame.size(); ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
    frame.push_back(sum);
    frame.push_back(0x16);
    return frame;
}

// Well-formed single records of the decoder's golden tables: integers of
// every width, BCD, reals, dates, plain-text units, VIFE chains, DIFE
// storage and tariff, variable-length texts.
constexpr const char* goldenRecords[] = {
    "02 6C 45 13",
    "04 13 39 30 00 00",
    "04 6D 1E 0C 45 13",
    "04 93 A2 22 39 30 00 00",
    "04 FD 30 1E 0C 45 13",
    "04 FD 9B 15 00 00 00 00",
    "05 13 00 00 C0 41",
    "06 13 00 00 00 80 00 00",
    "07 13 FF FF FF FF FF FF FF FF",
    "0B 13 99 99 F9",
    "0C 13 78 56 34 12",
    "0D 13 03 63 62 61",
    "0D 13 C2 34 12",
    "0E 13 90 78 56 34 12 00",
    "02 FB E0 62 45 13",
    "01 7C 03 63 62 61 05",
    "04 FB 80 A2 22 00 00 00 00",
    "14 13 00 00 00 00",
    "24 13 00 00 00 00",
    "0D 6D C2 34 12",
    "04 FB 5A 00 00 00 00",
    "02 93 A2 62 45 13",
    "01 FC 01 61 A2 22 05",
    "84 10 13 01 00 00 00",
};

// The command-line tool's golden heat meter frame.
constexpr const char* goldenHeatMeter =
    "68 3B 3B 68 08 05 72 78 56 34 12 43 04 01 04 2A 10 00 00"
    "0C 78 78 56 34 12 04 06 39 30 00 00 02 5A 2C 01 04 FB 5A 07 00 00 00"
    "42 6C 45 13 0D FD 11 03 63 62 61 84 10 13 01 00 00 00 1F 01 02 21 16";

void appendRequest(SimulatedBus& bus, std::uint8_t cField, std::uint8_t address) {
    const std::uint8_t frame[5] = {0x10, cField, address, static_cast<std::uint8_t>(cField + address), 0x16};
    bus.write(frame, 5);
    bus.sleep(1500);
    std::uint8_t buffer[512];
    int count = 0;
    while (bus.read(buffer, sizeof buffer, count) && count > 0) {}
}

// Every telegram of the ready-made devices, as they send them: REQ_UD2 with
// alternating FCB to each device's primary address, answers taken from the
// bus's log.
void addSimulatorFrames(std::vector<CorpusFrame>& corpus) {
    struct Source {
        const char* name;
        SimDevice device;
        int telegrams;
    };
    Source sources[] = {
        {"T/M-Converter", temperatureConverter(0x26120001, 1), 1},
        {"S0/M-Converter", pulseConverter(0x26120002, 2), 1},
        {"heat meter", heatMeter(0x71543210, 10), 2},
        {"water meter", waterMeter(0x71543298, 11), 1},
    };
    for (Source& source : sources) {
        SimulatedBus bus;
        bus.setLineBaudRate(9600);
        const std::uint8_t address = source.device.primaryAddress;
        bus.addDevice(source.device);
        for (int t = 0; t < source.telegrams; ++t) appendRequest(bus, t % 2 == 0 ? 0x7B : 0x5B, address);
        int number = 0;
        for (const SimFrame& answer : bus.deviceAnswers()) {
            if (answer.bytes.empty() || answer.bytes[0] != 0x68) continue;
            std::string name = source.name;
            if (source.telegrams > 1) name += " telegram " + std::to_string(++number);
            corpus.push_back({name, answer.bytes});
        }
    }
}

}  // namespace

std::vector<CorpusFrame> decoderCorpus() {
    std::vector<CorpusFrame> corpus;
    addSimulatorFrames(corpus);
    corpus.push_back({"golden heat meter", hexBytes(goldenHeatMeter)});
    std::vector<std::uint8_t> block;
    for (const char* record : goldenRecords) {
        const std::vector<std::uint8_t> bytes = hexBytes(record);
        block.insert(block.end(), bytes.begin(), bytes.end());
    }
    corpus.push_back({"golden records", longFrame(block)});
    return corpus;
}

int decodeFrame(const CorpusFrame& frame) {
    static RecordSpanList list;
    static HeaderTexts header;
    static RecordRow row;
    const int length = static_cast<int>(frame.bytes.size());
    formatHeaderTexts(frame.bytes.data(), length, header);
    splitRecords(frame.bytes.data(), length, list);
    for (int i = 0; i < list.count; ++i) decodeRecord(i, list, frame.bytes.data(), length, row);
    return list.count;
}
