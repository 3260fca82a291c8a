#include "cli/decode_capture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame_report.h"
#include "export/data_header_text.h"
#include "cli/hex_input.h"
#include "cli/output.h"
#include "export/record_fields.h"
#include "export/utf8_text.h"
#include "mbus/core/decimal_digits.h"

namespace {

// Longer lines hold no frame (a 512-byte frame in "0xNN, " form is 3 KiB).
constexpr std::size_t longestLine = 8192;
// Output is handed on in pieces of about this size.
constexpr std::size_t outputChunk = 1 << 16;

enum class LineKind { skip, frame, notHex };

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool isDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// mbus-sim's frame lines: seconds with a point, TX or RX, the rate, "Bd",
// the bytes, and for a device's answer "(device N)". Gives the bytes of a
// device's answer in `hex`, or skip for the master's requests and the
// simulator's other lines ("sent ...", "line rate ...").
bool simulatorLine(std::string_view line, LineKind& kind, std::string_view& hex) {
    const std::size_t blank = line.find(' ');
    std::string_view seconds = line.substr(0, blank);
    const std::size_t point = seconds.find('.');
    if (blank == std::string_view::npos || point == std::string_view::npos || !isDigits(seconds.substr(0, point)) ||
        !isDigits(seconds.substr(point + 1)))
        return false;
    std::string_view rest = trimmed(line.substr(blank));
    const bool answer = startsWith(rest, "TX ");
    if (!answer && !startsWith(rest, "RX ")) {
        kind = LineKind::skip;
        return true;
    }
    const std::size_t bd = rest.find(" Bd ");
    if (bd == std::string_view::npos) return false;
    if (!answer) {
        kind = LineKind::skip;
        return true;
    }
    hex = rest.substr(bd + 4);
    const std::size_t device = hex.find("(device");
    if (device != std::string_view::npos) hex = hex.substr(0, device);
    kind = LineKind::frame;
    return true;
}

LineKind classify(std::string_view line, std::string_view& hex) {
    line = trimmed(line);
    if (line.empty()) return LineKind::skip;
    if (startsWith(line, "TX:")) return LineKind::skip;
    if (startsWith(line, "RX:")) {
        hex = trimmed(line.substr(3));
        return hex.empty() ? LineKind::skip : LineKind::frame;  // an exchange without an answer
    }
    if (startsWith(line, "mbus-sim:")) return LineKind::skip;
    // mbus-sim's device list: "  1: 26120001  QLM  version 63 ..."
    const std::size_t colon = line.find(": ");
    if (colon != std::string_view::npos && isDigits(line.substr(0, colon)) && line.find("version") != line.npos)
        return LineKind::skip;
    LineKind kind = LineKind::skip;
    if (simulatorLine(line, kind, hex)) return kind;
    hex = line;
    return LineKind::frame;
}

class CaptureWriter {
public:
    CaptureWriter(CaptureForm form, CommandIo& io) : form_(form), io_(io) {}

    void frame(long line, const DecodedFrame& d, std::size_t length) {
        csvHeaderOnce();
        switch (form_) {
            case CaptureForm::json:
                appendFrameJson(io_.out, d, line);
                break;
            case CaptureForm::text:
                io_.out += "line ";
                appendLineNumber(line);
                io_.out += ": ";
                appendFrameText(io_.out, d, length);
                break;
            case CaptureForm::csv:
                if (d.rows.empty()) {
                    appendFrameCells(io_.out, line, d);
                    io_.out.append(5 + recordCsvColumns().size() + 1, ',');
                    appendMessage(d, false);
                    io_.out += '\n';
                }
                // The frame's cells are the same on each of its rows.
                rowStart_.clear();
                appendFrameCells(rowStart_, line, d);
                for (std::size_t i = 0; i < d.rows.size(); ++i) {
                    const RecordRow& row = d.rows[i];
                    std::string& out = io_.out;
                    out += rowStart_;
                    out += ',';
                    appendLineNumber(row.recordNo);
                    for (const char* text : {row.description, row.value, row.unit, row.info}) {
                        out += ',';
                        appendCsvCell(out, text);
                    }
                    appendRecordCsv(out, d.data[i]);
                    out += ',';
                    if (!d.valid) appendMessage(d, true);  // a valid frame's record rows have none
                    out += '\n';
                }
                break;
        }
        handOn();
    }

    void note(long line, const char* kind, const std::string& message) {
        csvHeaderOnce();
        const bool error = std::strcmp(kind, "error") == 0;
        switch (form_) {
            case CaptureForm::json:
                io_.out += "{\"line\": " + std::to_string(line) + (error ? ", \"error\": " : ", \"note\": ") +
                           jsonString(message) + "}\n";
                break;
            case CaptureForm::text:
                io_.out += "line " + std::to_string(line) + (error ? ": error: " : ": ") + message + "\n";
                break;
            case CaptureForm::csv:
                cells_ = {std::to_string(line), kind};
                cells_.insert(cells_.end(), 7 + recordCsvColumns().size(), "");
                cells_.push_back(message);
                io_.out += csvLine(cells_);
                break;
        }
        handOn();
    }

private:
    // The CSV header goes before the first row: a capture without a line
    // to show prints none.
    void csvHeaderOnce() {
        if (form_ != CaptureForm::csv || headerWritten_) return;
        headerWritten_ = true;
        std::vector<std::string> columns = {"line",  "kind", "valid", "secondary_address", "record", "description",
                                            "value", "unit", "info"};
        columns.insert(columns.end(), recordCsvColumns().begin(), recordCsvColumns().end());
        columns.push_back("message");
        io_.out += csvLine(columns);
    }

    // The failed checks (on record rows), and what an answer without
    // records holds.
    void appendMessage(const DecodedFrame& d, bool withChecks) {
        std::string message = d.valid || !withChecks ? std::string() : checkList(d);
        const std::string result = d.rows.empty() ? frameResult(d) : std::string();
        if (!result.empty()) message += message.empty() ? result : "; " + result;
        if (!message.empty()) appendCsvCell(io_.out, message);
    }

    static std::string checkList(const DecodedFrame& d) {
        std::string text = "failed checks:";
        for (const std::string& check : d.checks) text += " " + check;
        return text;
    }

    static void appendLineNumber(std::string& out, long line) {
        char digits[decimalDigitsCapacity];
        out.append(digits, static_cast<std::size_t>(writeDecimalDigits(static_cast<unsigned long long>(line), digits)));
    }
    void appendLineNumber(long line) { appendLineNumber(io_.out, line); }

    static void appendFrameCells(std::string& out, long line, const DecodedFrame& d) {
        appendLineNumber(out, line);
        out += d.valid ? ",frame,true," : ",frame,false,";
        if (!d.headerMissing) appendCsvCell(out, d.header.secondaryAddress);
    }

    void handOn() {
        if (io_.out.size() >= outputChunk && io_.flush) io_.flush();
    }

    CaptureForm form_;
    CommandIo& io_;
    bool headerWritten_ = false;
    std::vector<std::string> cells_;
    std::string rowStart_;  // line, kind, valid and secondary address of the frame being written
};

// What the reader saw of one line beyond the characters it kept.
struct LineFacts {
    std::size_t length = 0;  // characters before the line end
    bool nul = false;        // a NUL byte among them
    bool endless = false;    // no line end within hexInputLimit characters: reading stopped
};

// The lines of a capture through a buffer of its own (a NUL byte is a byte
// like any other, so it neither cuts a line nor joins it to the next). Keeps
// at most longestLine characters of a line; a line longer than that is read
// to its end, but no further than hexInputLimit characters (then reading
// stops: endless).
class LineReader {
public:
    explicit LineReader(std::FILE* input) : input_(input) {}

    // One line without its end; false at the end of the input.
    bool next(std::string& line, LineFacts& facts) {
        line.clear();
        facts = LineFacts{};
        bool any = false;
        for (;;) {
            if (at_ == end_ && !fill()) return any;
            any = true;
            const char* start = buffer_ + at_;
            const std::size_t available = end_ - at_;
            const char* lineEnd = static_cast<const char*>(std::memchr(start, '\n', available));
            const std::size_t taken = lineEnd ? static_cast<std::size_t>(lineEnd - start) : available;
            if (std::memchr(start, '\0', taken) != nullptr) facts.nul = true;
            if (line.size() < longestLine) line.append(start, std::min(taken, longestLine - line.size()));
            facts.length += taken;
            at_ += taken + (lineEnd ? 1 : 0);
            if (facts.length > hexInputLimit) {
                facts.endless = true;
                return true;
            }
            if (lineEnd) return true;
        }
    }

private:
    bool fill() {
        at_ = 0;
        end_ = std::fread(buffer_, 1, sizeof buffer_, input_);
        return end_ > 0;
    }

    std::FILE* input_;
    char buffer_[1 << 16];
    std::size_t at_ = 0;
    std::size_t end_ = 0;
};

}  // namespace

int decodeCapture(std::FILE* input, CaptureForm form, CommandIo& io, FrameDecoder& decoder) {
    CaptureWriter writer(form, io);
    std::vector<std::uint8_t> frame;
    std::string line;
    std::string error;
    auto reader = std::make_unique<LineReader>(input);
    LineFacts facts;
    bool failed = false;
    for (long number = 1; reader->next(line, facts); ++number) {
        if (facts.endless) {
            writer.note(number, "error", "more than 1 MB without a line end, no capture: decoding stops here");
            return 2;
        }
        if (facts.length > longestLine) {
            writer.note(number, "error", "line of more than " + std::to_string(longestLine) + " characters");
            failed = true;
            continue;
        }
        if (facts.nul) {
            writer.note(number, "error", "NUL byte in the line");
            failed = true;
            continue;
        }
        std::string_view hex;
        if (classify(line, hex) == LineKind::skip) continue;
        if (!parseHexFrame(hex, frame, error)) {
            writer.note(number, "error", error);
            failed = true;
            continue;
        }
        if (frame.size() == 1 && frame[0] == 0xE5) {
            writer.note(number, "E5", "E5: single character acknowledgement");
            continue;
        }
        const DecodedFrame& decoded = decoder.decode(frame);
        if (!decoded.valid || decoded.decryption.outcome == DecryptionOutcome::Failed) failed = true;
        writer.frame(number, decoded, frame.size());
    }
    return failed ? 1 : 0;
}
