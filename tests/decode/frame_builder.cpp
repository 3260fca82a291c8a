/*
 * Turns hex text into complete M-Bus long frames and runs them through splitRecords and
 * decodeRecord, so a test can name a record's bytes and compare the texts they give. A block is
 * placed behind 4 start bytes and 15 header bytes, which puts its first DIF at index 19. Nothing
 * is kept between calls.
 */
#include "frame_builder.h"

#include <cctype>
#include <memory>

#include "mbus/decode/record_parser.h"

Bytes hexBytes(const std::string& hex) {
    Bytes bytes;
    std::string digits;
    for (char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    }
    // A last digit without a partner is dropped: "04 1" gives the single byte 04.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

Bytes longFrame(const Bytes& block, std::uint8_t accessNumber) {
    Bytes header = hexBytes("08 01 72 78 56 34 12 43 04 01 07 00 00 00 00");
    header[11] = accessNumber;
    Bytes frame = {0x68, 0, 0, 0x68};
    for (std::uint8_t b : header) frame.push_back(b);
    for (std::uint8_t b : block) frame.push_back(b);
    // L leaves out the four start bytes and is taken before checksum and stop byte are added: 15
    // for an empty block. Above 240 block bytes the cast keeps only its low eight bits.
    int l = static_cast<int>(frame.size()) - 4;
    frame[1] = frame[2] = static_cast<std::uint8_t>(l);
    std::uint8_t sum = 0;
    for (std::size_t i = 4; i < frame.size(); ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
    frame.push_back(sum);
    frame.push_back(0x16);
    return frame;
}

std::vector<DecodedRow> decodeFrame(const Bytes& frame) {
    auto list = std::make_unique<RecordSpanList>();
    splitRecords(frame.data(), static_cast<int>(frame.size()), *list);
    std::vector<DecodedRow> rows;
    for (int i = 0; i < list->count; ++i) {
        RecordRow row{};
        decodeRecord(i, *list, frame.data(), static_cast<int>(frame.size()), row);
        rows.push_back({row.description, row.value, row.unit, row.info});
    }
    return rows;
}

std::vector<DecodedRow> decodeBlock(const std::string& blockHex) { return decodeFrame(longFrame(hexBytes(blockHex))); }
