#include "cli/decode_command.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "cli/hex_input.h"
#include "cli/utf8_text.h"
#include "mbus/core/debug_protocol.h"
#include "mbus/decode/header_texts.h"
#include "mbus/decode/record_parser.h"
#include "mbus/link/transaction.h"

namespace {

constexpr const char* usage = "usage: quorvel-cli decode [--json] [HEX ...]\n";

// The engine's long-frame check names each failed check in one debug line.
struct CheckLine {
    const char* line;
    const char* name;
};

constexpr CheckLine checkLines[] = {
    {"CHECK_UD2: MBus-Telegram dont received", "received"}, {"CHECK_UD2: Error in header", "header"},
    {"CHECK_UD2: Error in check sum", "checksum"},          {"CHECK_UD2: Error in end-byte (0x16)", "end-byte"},
    {"CHECK_UD2: Error in telegram length", "length"},
};

constexpr const char* checkPrefix = "CHECK_UD2: ";
constexpr const char* summaryLine = "CHECK_UD2: MBus-Telegram received with errors";

std::string withoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string checkName(const std::string& line) {
    for (const CheckLine& known : checkLines) {
        if (line == known.line) return known.name;
    }
    return line.substr(std::strlen(checkPrefix));
}

struct DecodedFrame {
    bool valid = false;
    std::vector<std::string> checks;
    HeaderTexts header{};
    bool moreRecords = false;
    std::vector<RecordRow> rows;
};

DecodedFrame decodeFrame(const std::vector<std::uint8_t>& frame) {
    DecodedFrame decoded;
    decoded.checks = failedFrameChecks(frame);
    decoded.valid = decoded.checks.empty();
    const int length = static_cast<int>(frame.size());
    formatHeaderTexts(frame.data(), length, decoded.header);
    auto list = std::make_unique<RecordSpanList>();
    splitRecords(frame.data(), length, *list);
    decoded.moreRecords = list->moreRecords;
    for (int i = 0; i < list->count; ++i) {
        RecordRow row{};
        row.telegramNo = 1;
        row.recordNo = i + 1;
        decodeRecord(i, *list, frame.data(), length, row);
        decoded.rows.push_back(row);
    }
    return decoded;
}

std::string jsonOutput(const DecodedFrame& d) {
    std::string out = "{\"valid\": ";
    out += d.valid ? "true" : "false";
    out += ", \"checks\": [";
    for (std::size_t i = 0; i < d.checks.size(); ++i) out += (i ? ", " : "") + jsonString(d.checks[i]);
    out += "],\n \"secondaryAddress\": " + jsonString(d.header.secondaryAddress);
    out += ", \"primaryAddress\": " + jsonString(d.header.primaryAddress);
    out += ", \"accessNumber\": " + jsonString(d.header.accessNumber);
    out += ", \"status\": " + jsonString(d.header.status);
    out += ", \"moreRecords\": ";
    out += d.moreRecords ? "true" : "false";
    out += ",\n \"records\": [";
    for (std::size_t i = 0; i < d.rows.size(); ++i) {
        const RecordRow& row = d.rows[i];
        out += i ? ",\n  " : "\n  ";
        out += "{\"record\": " + std::to_string(row.recordNo);
        out += ", \"description\": " + jsonString(row.description);
        out += ", \"value\": " + jsonString(row.value);
        out += ", \"unit\": " + jsonString(row.unit);
        out += ", \"info\": " + jsonString(row.info) + "}";
    }
    out += d.rows.empty() ? "]}\n" : "\n ]}\n";
    return out;
}

std::string textOutput(const DecodedFrame& d, std::size_t frameLength) {
    std::string out = "frame: " + std::to_string(frameLength) + " bytes, ";
    if (d.valid) {
        out += "valid\n";
    } else {
        out += "failed checks:";
        for (const std::string& check : d.checks) {
            out += ' ';
            out += terminalText(check);
        }
        out += "\n";
    }
    out += "secondary address: " + terminalText(d.header.secondaryAddress) + "\n";
    out += "primary address: " + terminalText(d.header.primaryAddress) + "\n";
    out += "access number: " + terminalText(d.header.accessNumber) + "\n";
    out += "status: " + terminalText(d.header.status) + "\n";
    out += "more records: ";
    out += d.moreRecords ? "yes\n" : "no\n";
    out += "record\tdescription\tvalue\tunit\tinfo\n";
    for (const RecordRow& row : d.rows) {
        out += std::to_string(row.recordNo) + "\t" + terminalText(row.description) + "\t" + terminalText(row.value) +
               "\t" + terminalText(row.unit) + "\t" + terminalText(row.info) + "\n";
    }
    return out;
}

}  // namespace

std::vector<std::string> failedFrameChecks(const std::vector<std::uint8_t>& frame) {
    auto transaction = std::make_unique<LinkTransaction>();
    std::size_t length = frame.size();
    if (length > static_cast<std::size_t>(LinkTransaction::capacity)) length = LinkTransaction::capacity;
    std::memcpy(transaction->rx, frame.data(), length);
    transaction->rxLength = static_cast<std::int32_t>(length);

    std::vector<std::string> lines;
    setDebugProtocolSink([&lines](const char* text) { lines.push_back(withoutLineEnd(text)); });
    bool valid = checkUd2(*transaction);
    setDebugProtocolSink({});

    std::vector<std::string> checks;
    for (const std::string& line : lines) {
        if (line == summaryLine || line.rfind(checkPrefix, 0) != 0) continue;
        checks.push_back(checkName(line));
    }
    if (!valid && checks.empty()) checks.push_back("frame");
    return checks;
}

int runDecodeCommand(const std::vector<std::string>& args, CommandIo& io) {
    bool json = false;
    std::string hex;
    bool hexGiven = false;
    for (const std::string& arg : args) {
        if (arg == "--json") {
            json = true;
        } else if (arg == "--help" || arg == "-h") {
            io.out += usage;
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            io.err += "quorvel-cli decode: unknown option " + inputExcerpt(arg) + "\n" + usage;
            return 2;
        } else {
            hex += arg + " ";
            hexGiven = true;
        }
    }
    if (!hexGiven && io.readInput) hex = io.readInput();

    std::vector<std::uint8_t> frame;
    std::string error;
    if (!parseHexFrame(hex, frame, error)) {
        io.err += "quorvel-cli decode: " + error + "\n";
        return 2;
    }
    DecodedFrame decoded = decodeFrame(frame);
    io.out += json ? jsonOutput(decoded) : textOutput(decoded, frame.size());
    return decoded.valid ? 0 : 1;
}
