#include "cli/decode_command.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "cli/utf8_text.h"
#include "mbus/decode/header_texts.h"
#include "mbus/decode/record_parser.h"
#include "mbus/link/telegram_decode.h"
#include "mbus/link/transaction.h"

namespace {

constexpr const char* usage = "usage: quorvel-cli decode [--json] [HEX ...]\n";

// The names of the long-frame checks, in the order the engine logs them.
struct CheckName {
    Ud2Check check;
    const char* name;
};

constexpr CheckName checkNames[] = {
    {Ud2Check::NoTelegram, "received"}, {Ud2Check::Header, "header"}, {Ud2Check::Checksum, "checksum"},
    {Ud2Check::EndByte, "end-byte"},    {Ud2Check::Length, "length"},
};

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
    auto list = std::make_unique<RecordSpanList>();
    std::vector<RecordRow> rows(maxRecordSpans);
    const int count = decodeTelegram(frame.data(), length, decoded.header, *list, rows.data(), maxRecordSpans);
    decoded.moreRecords = list->moreRecords;
    for (int i = 0; i < count; ++i) {
        RecordRow& row = rows[static_cast<std::size_t>(i)];
        row.telegramNo = 1;
        row.recordNo = i + 1;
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

bool parseHexFrame(const std::string& text, std::vector<std::uint8_t>& bytes, std::string& error) {
    bytes.clear();
    std::string digits;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isspace(c) || c == ',') {
            ++i;
            continue;
        }
        // A group of digits, perhaps with a 0x prefix.
        if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
        std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != ',') {
            if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
                std::size_t end = i;
                while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != ',')
                    ++end;
                error = "not a hex byte: '" + cp1252ToUtf8(text.substr(start, end - start)) + "'";
                return false;
            }
            digits += text[i++];
        }
        if (i == start) {
            error = "'0x' without digits";
            return false;
        }
    }
    if (digits.empty()) {
        error = "no frame bytes given";
        return false;
    }
    if (digits.size() % 2 != 0) {
        error = "odd number of hex digits (" + std::to_string(digits.size()) + ")";
        return false;
    }
    if (digits.size() / 2 > static_cast<std::size_t>(LinkTransaction::capacity)) {
        error = "frame of " + std::to_string(digits.size() / 2) + " bytes is longer than the " +
                std::to_string(LinkTransaction::capacity) + " bytes a reception holds";
        return false;
    }
    for (std::size_t k = 0; k < digits.size(); k += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(k, 2), nullptr, 16)));
    }
    return true;
}

std::vector<std::string> failedFrameChecks(const std::vector<std::uint8_t>& frame) {
    int length = static_cast<int>(frame.size());
    if (length > LinkTransaction::capacity) length = LinkTransaction::capacity;
    const Ud2Checks failed = judgeUd2(frame.data(), length);
    std::vector<std::string> checks;
    for (const CheckName& row : checkNames)
        if (failed.has(row.check)) checks.push_back(row.name);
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
            io.err += "quorvel-cli decode: unknown option " + cp1252ToUtf8(arg) + "\n" + usage;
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
