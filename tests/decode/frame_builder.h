#pragma once
// Test frames: hex text to bytes, an RSP_UD long frame around a data block,
// and the rows a frame decodes to.

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// "04 13 39 30" -> bytes; blanks are ignored.
Bytes hexBytes(const std::string& hex);

// 68 L L 68 08 A 72, the fixed header (id 12345678, manufacturer ABC,
// version 1, medium 7, the access number, status 0), the block, checksum and 16.
Bytes longFrame(const Bytes& block, std::uint8_t accessNumber = 0);

struct DecodedRow {
    std::string description;
    std::string value;
    std::string unit;
    std::string info;
};

std::vector<DecodedRow> decodeFrame(const Bytes& frame);
// The rows of a frame around `block` given as hex.
std::vector<DecodedRow> decodeBlock(const std::string& blockHex);
