#pragma once
// A corpus of representative RSP_UD frames for the decoder benchmarks: every
// telegram the simulator's ready-made devices send (T/M- and S0/M-Converter,
// both heat meter telegrams, water meter) and frames made of the decoder's
// golden cases (the command-line tool's heat meter frame, and a frame of
// single records from the value, VIF and VIFE tables).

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
