#pragma once
// The decoder benchmarks' frames: the decoder's frame corpus,
// tests/decode/corpus/*.hex (meters of every medium, every coding and unit
// family, dates, VIFE chains, variable-length data, frames the link check
// refuses), read at start-up in name order.

#include <cstdint>
#include <string>
#include <vector>

struct CorpusFrame {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

std::vector<CorpusFrame> decoderCorpus();

// Decodes one frame as the readout does: header texts, the record split,
// then every record into a row. Returns the number of records.
int decodeFrame(const CorpusFrame& frame);
