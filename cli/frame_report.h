#pragma once
// One received frame decoded for quorvel-cli decode: the link checks, the
// header texts, the records' texts and data, and the three output forms.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "mbus/decode/data_header.h"
#include "mbus/decode/header_texts.h"
#include "mbus/decode/record_data.h"
#include "mbus/decode/record_parser.h"
#include "mbus/decode/telegram_decryption.h"

// The names of the long-frame checks a frame fails ("header", "checksum",
// "end-byte", "length"); empty for a valid frame.
std::vector<std::string> failedFrameChecks(const std::vector<std::uint8_t>& frame);

struct DecodedFrame {
    bool valid = false;
    std::vector<std::string> checks;
    HeaderTexts header{};
    DataHeader dataHeader{};        // of the frame as it came (an encrypted one says so)
    DecryptionResult decryption{};  // the rows of a decrypted frame are its plain telegram's
    bool moreRecords = false;
    // The frame ends before its data header does (an E5, a cut frame): the
    // header texts are then no device's and are not shown.
    bool headerMissing = false;
    std::span<const RecordRow> rows;   // in the decoder's buffers, until its next frame
    std::span<const RecordData> data;  // one per row
};

// Decodes frames one after the other into the same buffers, so that a long
// capture allocates nothing per frame.
class FrameDecoder {
public:
    FrameDecoder();
    const DecodedFrame& decode(const std::vector<std::uint8_t>& frame);
    // The keys encrypted frames are decrypted with, the platform's cipher
    // and the device a short header (CI 7A) belongs to (nullptr: none); all
    // stay the caller's.
    void setDecryption(const MeterKeys* keys, const AesCipher* cipher, const SecondaryAddress* device);

private:
    const MeterKeys* keys_ = nullptr;
    const AesCipher* cipher_ = nullptr;
    const SecondaryAddress* device_ = nullptr;
    std::unique_ptr<RecordSpanList> spans_;
    std::unique_ptr<RecordRow[]> rows_;   // maxRecordSpans rows
    std::unique_ptr<RecordData[]> data_;  // maxRecordSpans
    std::unique_ptr<PlainTelegram> plain_;
    DecodedFrame decoded_;
};

// What a frame holds instead of (all its) records: "the frame is too short
// for a data header", "decryption failed", "encrypted, no key", an
// application error, an alarm status; empty for none.
std::string frameResult(const DecodedFrame& frame);

// The JSON object of a frame. Without a line number it is the document of
// one frame, spread over lines; with one (a frame of a capture) it is one
// line with "line" first.
std::string frameJson(const DecodedFrame& frame, long lineNumber = 0);
void appendFrameJson(std::string& out, const DecodedFrame& frame, long lineNumber = 0);

// The text form: frame size and checks, header texts, a tab-separated row
// per record.
std::string frameText(const DecodedFrame& frame, std::size_t frameLength);
void appendFrameText(std::string& out, const DecodedFrame& frame, std::size_t frameLength);

// CSV of one frame: the header line, then a line per record.
std::string frameCsvHeader();
std::string frameCsvRows(const DecodedFrame& frame);
