/*
 * Loads the decoder's hex frames into memory and runs the whole decode on one of them. Each .hex
 * file becomes one named frame, its text turned into bytes by hexBytes. decodeFrame then works on
 * those bytes alone, so no file access falls into a decode.
 */
#include "bench/decoder/corpus.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "mbus/decode/header_texts.h"
#include "mbus/decode/record_parser.h"
#include "mbus/decode/telegram_decode.h"

namespace {

// Non-hex characters are skipped, even between two digits, and an odd last digit is dropped: "68
// 1F 0" gives 0x68, 0x1F.
std::vector<std::uint8_t> hexBytes(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    unsigned value = 0;
    int digits = 0;
    for (char c : hex) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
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

}  // namespace

std::vector<CorpusFrame> decoderCorpus() {
    std::vector<CorpusFrame> corpus;
    std::error_code error;
    // With error passed, a directory that cannot be opened gives an empty range instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(QUORVEL_DECODE_CORPUS_DIR, error)) {
        if (entry.path().extension() != ".hex") continue;
        std::ifstream file(entry.path());
        std::string hex((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        corpus.push_back({entry.path().stem().string(), hexBytes(hex)});
    }
    if (corpus.empty()) std::fprintf(stderr, "no frames in %s\n", QUORVEL_DECODE_CORPUS_DIR);
    // Directory order is unspecified; sorting keeps frame indexes repeatable.
    std::sort(corpus.begin(), corpus.end(), [](const CorpusFrame& a, const CorpusFrame& b) { return a.name < b.name; });
    return corpus;
}

int decodeFrame(const CorpusFrame& frame) {
    // Shared by all calls, so calls must not overlap.
    static RecordSpanList list;
    static HeaderTexts header;
    static RecordRow rows[maxRecordSpans];
    const int length = static_cast<int>(frame.bytes.size());
    return decodeTelegram(frame.bytes.data(), length, header, list, rows, maxRecordSpans);
}
