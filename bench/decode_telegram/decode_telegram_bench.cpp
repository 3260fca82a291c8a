// Decoding cost of one telegram as the readout does it: header texts, the
// record split, then every record into a RecordRow.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "mbus/decode/header_texts.h"
#include "mbus/decode/record_parser.h"
#include "mbus/decode/telegram_decode.h"

namespace {

std::vector<std::uint8_t> longFrame(const std::vector<std::uint8_t>& block) {
    std::vector<std::uint8_t> frame = {0x68, 0,    0,    0x68, 0x08, 0x01, 0x72, 0x78, 0x56, 0x34,
                                       0x12, 0x43, 0x04, 0x01, 0x04, 0x2A, 0x00, 0x00, 0x00};
    for (std::uint8_t b : block) frame.push_back(b);
    frame[1] = frame[2] = static_cast<std::uint8_t>(frame.size() - 4);
    std::uint8_t sum = 0;
    for (std::size_t i = 4; i < frame.size(); ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
    frame.push_back(sum);
    frame.push_back(0x16);
    return frame;
}

// A full 255-byte frame of mixed records: integers, BCD, a date, a real,
// VIFEs and DIFEs, repeated until the block is full.
std::vector<std::uint8_t> mixedFrame() {
    const std::vector<std::uint8_t> records = {
        0x0C, 0x78, 0x78, 0x56, 0x34, 0x12,              // fabrication number, BCD
        0x04, 0x06, 0x39, 0x30, 0x00, 0x00,              // energy, 32-bit
        0x84, 0x10, 0x93, 0x22, 0x01, 0x00, 0x00, 0x00,  // tariff 1 volume per hour
        0x42, 0x6C, 0x45, 0x13,                          // storage 1 date
        0x05, 0x5B, 0x00, 0x00, 0xC0, 0x41,              // flow temperature, real
    };
    std::vector<std::uint8_t> block;
    while (block.size() + records.size() <= 255 - 21) block.insert(block.end(), records.begin(), records.end());
    while (block.size() < 255 - 21) block.push_back(0x2F);
    return longFrame(block);
}

void decodeWholeTelegram(benchmark::State& state, const std::vector<std::uint8_t>& frame) {
    static RecordSpanList list;
    static RecordRow rows[maxRecordSpans];
    HeaderTexts header{};
    const int length = static_cast<int>(frame.size());
    int count = 0;
    for (auto _ : state) {
        count = decodeTelegram(frame.data(), length, header, list, rows, maxRecordSpans);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["records"] = count;
}

void BM_DecodeFullMixedTelegram(benchmark::State& state) { decodeWholeTelegram(state, mixedFrame()); }

void BM_DecodeManufacturerDump(benchmark::State& state) {
    std::vector<std::uint8_t> block = {0x0D, 0x7F, 0xBF};
    block.resize(255 - 21, 0xAB);
    decodeWholeTelegram(state, longFrame(block));
}

}  // namespace

BENCHMARK(BM_DecodeFullMixedTelegram);
BENCHMARK(BM_DecodeManufacturerDump);
