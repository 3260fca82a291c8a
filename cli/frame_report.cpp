/*
 * Decodes one frame into a DecodedFrame and writes that as JSON, text or CSV. FrameDecoder::decode
 * judges the frame as received, decrypts it where needed and reads the records from the plain
 * telegram; the writers afterwards only read the result. The decoder owns the buffers that the
 * result points into, so a DecodedFrame has to be written before the next decode. frameResult
 * gives the three forms the same short words for a frame that has something to say besides its
 * records.
 */
#include "cli/frame_report.h"

#include "export/json_writer.h"
#include "cli/output.h"
#include "export/data_header_text.h"
#include "export/record_fields.h"
#include "export/utf8_text.h"
#include "mbus/core/decimal_digits.h"
#include "mbus/decode/telegram_decode.h"
#include "mbus/link/frame_check.h"

namespace {

// The names of the long-frame checks, in the order the engine logs them.
struct CheckName {
    Ud2Check check;
    const char* name;
};

// The names appear in the output as they stand here, and the order of the rows decides the order
// in which failed checks are listed.
constexpr CheckName checkNames[] = {
    {Ud2Check::NoTelegram, "received"}, {Ud2Check::Header, "header"}, {Ud2Check::Checksum, "checksum"},
    {Ud2Check::EndByte, "end-byte"},    {Ud2Check::Length, "length"},
};

}  // namespace

// An empty list means that the frame passes the link checks. decode may add "records" to the list
// later on.
std::vector<std::string> failedFrameChecks(const std::vector<std::uint8_t>& frame) {
    int length = static_cast<int>(frame.size());
    // Judges no more than a link transaction can hold; of a longer input the bytes beyond the
    // capacity are not looked at.
    if (length > LinkTransaction::capacity) length = LinkTransaction::capacity;
    const Ud2Checks failed = judgeUd2(frame.data(), length, Ud2Headers::AnyData);
    std::vector<std::string> checks;
    for (const CheckName& row : checkNames)
        if (failed.has(row.check)) checks.push_back(row.name);
    return checks;
}

// The buffers are allocated once at their full size and used again for each frame, so the memory
// for rows and data does not grow with the number of frames in a capture.
FrameDecoder::FrameDecoder()
    : spans_(std::make_unique<RecordSpanList>()),
      rows_(std::make_unique<RecordRow[]>(maxRecordSpans)),
      data_(std::make_unique<RecordData[]>(maxRecordSpans)),
      plain_(std::make_unique<PlainTelegram>()) {}

// Keeps the pointers without copying or owning what they point to, so the objects must live as
// long as frames are decoded. A later call replaces all three.
void FrameDecoder::setDecryption(const MeterKeys* keys, const AesCipher* cipher, const SecondaryAddress* device) {
    keys_ = keys;
    cipher_ = cipher;
    device_ = device;
}

// Returns a reference to decoded_, whose rows and data are views into the decoder's buffers. The
// next call overwrites both, so a caller that needs two results at once has to copy the strings
// and records out.
const DecodedFrame& FrameDecoder::decode(const std::vector<std::uint8_t>& frame) {
    DecodedFrame& d = decoded_;
    // Checks the bytes as they arrived, since the checksum and the lengths belong to the frame on
    // the line and not to the decrypted telegram.
    d.checks = failedFrameChecks(frame);
    d.dataHeader = readDataHeader(frame.data(), static_cast<int>(frame.size()));
    // C, A, CI and the header follow the four start bytes; a CI that is no
    // variable-data answer is read with the fixed header.
    const int frameLength = static_cast<int>(frame.size());
    // The CI is byte 6, so the length is tested before it is read. A negative minimum marks a CI
    // without a data header of its own, for which the minimum of CI 72 is taken.
    const int needed = frameLength > 6 && minimumDataL(frame[6]) >= 0 ? minimumDataL(frame[6]) : minimumDataL(0x72);
    // Reckoned in int: a frame of 3 bytes gives -1 and so counts as too short, where an unsigned
    // size would wrap to a huge number.
    d.headerMissing = frameLength - 4 < needed;
    // An encrypted frame is decoded from its plain telegram.
    decryptTelegram(frame.data(), static_cast<int>(frame.size()), keys_, cipher_, device_, *plain_);
    d.decryption = plain_->result;
    // True for each outcome but NotEncrypted, so also without a key and after a failed decryption:
    // the records then come from the telegram in plain_ and not from the encrypted bytes.
    const bool plain = d.decryption.outcome != DecryptionOutcome::NotEncrypted;
    const std::uint8_t* bytes = plain ? plain_->frame : frame.data();
    const int length = plain ? plain_->length : static_cast<int>(frame.size());
    // count is the number of rows filled, at most maxRecordSpans. The spans are kept because
    // recordData below needs them.
    const int count = decodeTelegram(bytes, length, d.header, *spans_, rows_.get(), maxRecordSpans);
    // A record that is not whole (into the checksum, too many DIFEs or
    // VIFEs) damages the telegram even where the link checks pass.
    if (spans_->damaged) d.checks.emplace_back("records");
    // Set after the record check above, so that a damaged record makes the frame invalid. A failed
    // decryption does not; callers look at the outcome themselves.
    d.valid = d.checks.empty();
    d.moreRecords = spans_->moreRecords;
    for (int i = 0; i < count; ++i) {
        // Each call handles a single telegram, hence the fixed 1, and the records are numbered
        // from 1.
        rows_[i].telegramNo = 1;
        rows_[i].recordNo = i + 1;
        // Must get the same bytes and length that decodeTelegram made the spans from; with the
        // received frame the spans of a decrypted telegram would not fit.
        recordData(i, *spans_, bytes, length, data_[i]);
    }
    // The views end at count, so rows left in the buffer by an earlier, longer frame are not seen.
    d.rows = std::span<const RecordRow>(rows_.get(), static_cast<std::size_t>(count));
    d.data = std::span<const RecordData>(data_.get(), static_cast<std::size_t>(count));
    return d;
}

namespace {

const char* dataHeaderName(DataHeaderKind kind) {
    switch (kind) {
        case DataHeaderKind::Fixed:
            return "fixed";
        case DataHeaderKind::None:
            return "none";
        case DataHeaderKind::Short:
            return "short";
        case DataHeaderKind::ApplicationError:
            return "application error";
        case DataHeaderKind::AlarmStatus:
            return "alarm status";
        case DataHeaderKind::FixedStructure:
            return "fixed structure";
    }
    // Reached only by a value that is none of the listed kinds.
    return "fixed";
}

void appendHex4(std::string& out, unsigned value) {
    constexpr const char* hex = "0123456789ABCDEF";
    // Goes from the highest four bits to the lowest, so 0x0520 gives "0520" with its leading zero.
    // Bits above the lower 16 are dropped.
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0x0F];
}

// The fields of a data header other than the fixed one (nothing for CI 72,
// whose output stays as it always was, unless it is encrypted).
void writeDataHeaderJson(JsonWriter& out, const DecodedFrame& d) {
    // Each part starts with a comma, so this has to be called after at least one member of the
    // object has been written.
    const DataHeader& h = d.dataHeader;
    const DecryptionResult& decryption = d.decryption;
    // NoKey has no fields here; it shows up as "encrypted, no key" in the result member.
    if (decryption.outcome == DecryptionOutcome::Decrypted || decryption.outcome == DecryptionOutcome::Failed) {
        out.literal(", \"decryption\": ");
        out.text(decryption.outcome == DecryptionOutcome::Decrypted ? "decrypted" : "failed");
        out.literal(", \"securityMode\": ");
        out.number(static_cast<long long>(decryption.mode));
        if (decryption.outcome == DecryptionOutcome::Failed) {
            out.literal(", \"decryptionFault\": ");
            out.text(decryptionFaultText(decryption.fault));
        }
    }
    // Leaves early, so the usual answer gets no dataHeader member and at most a result.
    if (h.kind == DataHeaderKind::Fixed) {
        const std::string result = frameResult(d);
        if (!result.empty()) {
            out.literal(", \"result\": ");
            out.text(result);
        }
        return;
    }
    out.literal(", \"dataHeader\": ");
    out.text(dataHeaderName(h.kind));
    if (h.kind == DataHeaderKind::Short) {
        std::string configuration;
        appendHex4(configuration, h.configuration);
        out.literal(", \"configuration\": ");
        out.text(configuration);
        out.literal(", \"encrypted\": ");
        out.boolean(h.encrypted);
    }
    if (h.kind == DataHeaderKind::ApplicationError) {
        out.literal(", \"applicationError\": ");
        out.number(static_cast<long long>(h.errorCode));
        out.literal(", \"errorMeaning\": ");
        out.text(applicationErrorMeaning(h.errorCode));
    }
    if (h.kind == DataHeaderKind::FixedStructure) {
        out.literal(", \"identification\": ");
        out.text(h.identification);
        out.literal(", \"medium\": ");
        out.number(static_cast<long long>(h.medium));
    }
    // A negative alarm status means that there is none to show, and the member is left out.
    if (h.kind == DataHeaderKind::AlarmStatus && h.alarmStatus >= 0) {
        out.literal(", \"alarmStatus\": ");
        out.number(static_cast<long long>(h.alarmStatus));
    }
    const std::string result = frameResult(d);
    if (!result.empty()) {
        out.literal(", \"result\": ");
        out.text(result);
    }
}

// One wording for the three writers, which reach it through frameResult or directly.
constexpr const char* headerMissingText = "the frame is too short for a data header";

}  // namespace

// The first reason that applies wins: a missing header, then the decryption, then what the data
// header itself says. An empty string means that there is nothing to add.
std::string frameResult(const DecodedFrame& d) {
    if (d.headerMissing) return headerMissingText;
    switch (d.decryption.outcome) {
        case DecryptionOutcome::Decrypted:
            // Stops before the data header is asked, whose words would describe the telegram as it
            // was before decryption.
            return "";
        case DecryptionOutcome::Failed:
            return "decryption failed";
        case DecryptionOutcome::NoKey:
            return "encrypted, no key";
        case DecryptionOutcome::NotEncrypted:
            break;
    }
    return dataHeaderResult(d.dataHeader);
}

std::string frameJson(const DecodedFrame& d, long lineNumber) {
    std::string out;
    appendFrameJson(out, d, lineNumber);
    return out;
}

// A line number above 0 selects the form for captures: the whole object on one line with a "line"
// member in front. Otherwise the object is spread over several lines. The text is appended, so a
// caller can collect many frames in one string.
void appendFrameJson(std::string& text, const DecodedFrame& d, long lineNumber) {
    JsonWriter out(text);
    const bool oneLine = lineNumber > 0;
    out.character('{');
    if (oneLine) {
        out.literal("\"line\": ");
        out.number(static_cast<long long>(lineNumber));
        out.literal(", ");
    }
    out.literal("\"valid\": ");
    out.boolean(d.valid);
    out.literal(", \"checks\": [");
    for (std::size_t i = 0; i < d.checks.size(); ++i) {
        if (i) out.literal(", ");
        out.text(d.checks[i]);
    }
    // Ends without a blank because the next text brings its own blank or line break.
    out.literal("],");
    if (oneLine)
        out.literal(" \"secondaryAddress\": ");
    else
        out.literal("\n \"secondaryAddress\": ");
    // The members stay in place as null, so a reader finds the same keys in both cases and can
    // tell a missing address from an empty one.
    if (d.headerMissing) {
        // No header: no address, number or status to show.
        out.literal("null, \"primaryAddress\": null, \"accessNumber\": null, \"status\": null");
    } else {
        out.text(d.header.secondaryAddress);
        out.literal(", \"primaryAddress\": ");
        out.text(d.header.primaryAddress);
        out.literal(", \"accessNumber\": ");
        out.text(d.header.accessNumber);
        out.literal(", \"status\": ");
        out.text(statusWordsText(d.header.status));
    }
    out.literal(", \"moreRecords\": ");
    out.boolean(d.moreRecords);
    // Without a header the fields of dataHeader mean nothing, so writeDataHeaderJson is passed
    // over and the result is written here directly.
    if (d.headerMissing) {
        out.literal(", \"result\": ");
        out.text(headerMissingText);
    } else {
        writeDataHeaderJson(out, d);
    }
    if (oneLine)
        out.literal(", \"records\": [");
    else
        out.literal(",\n \"records\": [");
    for (std::size_t i = 0; i < d.rows.size(); ++i) {
        const RecordRow& row = d.rows[i];
        if (oneLine) {
            if (i) out.literal(", ");
        } else if (i) {
            out.literal(",\n  ");
        } else {
            out.literal("\n  ");
        }
        out.literal("{\"record\": ");
        out.number(static_cast<long long>(row.recordNo));
        out.literal(", \"description\": ");
        out.text(row.description);
        out.literal(", \"value\": ");
        out.text(row.value);
        out.literal(", \"unit\": ");
        out.text(row.unit);
        out.literal(", \"info\": ");
        out.text(row.info);
        // Adds further members to the object still open, so it has to come before the closing
        // brace.
        writeRecordJsonFields(out, d.data[i]);
        out.character('}');
    }
    // Without records the bracket closes on the line where it opened, giving "[]" in the spread
    // form too.
    if (d.rows.empty() || oneLine)
        out.literal("]}\n");
    else
        out.literal("\n ]}\n");
}

namespace {

void appendDecimal(std::string& out, unsigned long long value) {
    char digits[decimalDigitsCapacity];
    // The digits carry no closing zero, so append takes the returned count as their length.
    out.append(digits, static_cast<std::size_t>(writeDecimalDigits(value, digits)));
}

}  // namespace

// frameLength is the length of the frame as received, which the DecodedFrame does not hold.
void appendFrameText(std::string& out, const DecodedFrame& d, std::size_t frameLength) {
    out += "frame: ";
    appendDecimal(out, frameLength);
    out += " bytes, ";
    if (d.valid) {
        out += "valid\n";
    } else {
        out += "failed checks:";
        for (const std::string& check : d.checks) {
            out += ' ';
            appendTerminalText(out, check);
        }
        out += "\n";
    }
    if (d.headerMissing) {
        out += std::string("result: ") + headerMissingText + "\n";
        // Ends here, without the table, as no address, status or record can be shown for such a
        // frame.
        return;
    }
    out += "secondary address: ";
    appendTerminalText(out, d.header.secondaryAddress);
    out += "\nprimary address: ";
    appendTerminalText(out, d.header.primaryAddress);
    out += "\naccess number: ";
    appendTerminalText(out, d.header.accessNumber);
    out += "\nstatus: ";
    appendTerminalText(out, d.header.status);
    out += "\nmore records: ";
    out += d.moreRecords ? "yes\n" : "no\n";
    const DataHeader& h = d.dataHeader;
    // The fixed header is the usual case and is not mentioned.
    if (h.kind != DataHeaderKind::Fixed) {
        out += "data header: ";
        out += dataHeaderName(h.kind);
        if (h.kind == DataHeaderKind::Short) {
            out += ", configuration ";
            appendHex4(out, h.configuration);
        }
        out += "\n";
    }
    // The device whose key was taken, never the key.
    const DecryptionResult& decryption = d.decryption;
    // Only Decrypted and Failed get a line here; a missing key is told by the result line below.
    if (decryption.outcome == DecryptionOutcome::Decrypted) {
        out += "decryption: security mode " + std::to_string(decryption.mode) + ", decrypted with the key of ";
        // Names the device by its secondary address if that is known, else by the primary address
        // the key was found under.
        out += decryption.deviceKnown ? std::string(secondaryAddressText(decryption.device).text)
                                      : "primary address " + std::to_string(decryption.primaryAddress);
        out += "\n";
    } else if (decryption.outcome == DecryptionOutcome::Failed) {
        out += "decryption: security mode " + std::to_string(decryption.mode) + ", " +
               decryptionFaultText(decryption.fault) + "\n";
    }
    const std::string result = frameResult(d);
    if (!result.empty()) out += "result: " + result + "\n";
    // The heading is printed even when no row follows, unlike in CSV, where the caller leaves it
    // out.
    out += "record\tdescription\tvalue\tunit\tinfo\n";
    for (const RecordRow& row : d.rows) {
        appendDecimal(out, static_cast<unsigned long long>(row.recordNo));
        out += '\t';
        // Texts read from the telegram pass through appendTerminalText, while the tabs between the
        // columns are added here unchanged.
        appendTerminalText(out, row.description);
        out += '\t';
        appendTerminalText(out, row.value);
        out += '\t';
        appendTerminalText(out, row.unit);
        out += '\t';
        appendTerminalText(out, row.info);
        out += '\n';
    }
}

std::string frameText(const DecodedFrame& d, std::size_t frameLength) {
    std::string out;
    appendFrameText(out, d, frameLength);
    return out;
}

// The first five columns are written out here, the others come from recordCsvColumns. frameCsvRows
// fills its cells in the same order, so a new column has to be added in both places.
std::string frameCsvHeader() {
    std::vector<std::string> columns = {"record", "description", "value", "unit", "info"};
    columns.insert(columns.end(), recordCsvColumns().begin(), recordCsvColumns().end());
    return csvLine(columns);
}

// Returns an empty string for a frame with neither a result nor records, by which runDecodeCommand
// knows to print no heading.
std::string frameCsvRows(const DecodedFrame& d) {
    std::string out;
    std::vector<std::string> cells;
    const std::string result = frameResult(d);
    if (!result.empty()) {
        // An answer without records (or only a plain trailer): one row that says what it holds.
        cells = {"", result, "", "", ""};
        // Fills the row up with empty cells, so that it has as many columns as the heading.
        cells.insert(cells.end(), recordCsvColumns().size(), "");
        out += csvLine(cells);
    }
    for (std::size_t i = 0; i < d.rows.size(); ++i) {
        const RecordRow& row = d.rows[i];
        // Assigning the list drops the cells of the previous row; appendRecordCsvCells then adds
        // the remaining columns behind these five.
        cells = {std::to_string(row.recordNo), row.description, row.value, row.unit, row.info};
        appendRecordCsvCells(d.data[i], cells);
        out += csvLine(cells);
    }
    return out;
}
