#include "export/record_fields.h"

#include <cstring>
#include <string_view>

#include "export/json_writer.h"
#include "export/utf8_text.h"
#include "mbus/core/decimal_digits.h"

namespace {

std::string numberText(const DecimalNumber& number) {
    char text[256];
    formatDecimal(number, text, sizeof text);
    return text;
}

std::string timeText(const RecordTime& time) {
    char text[32];
    formatIsoTime(time, text);
    return text;
}

bool timeValid(const RecordTime& time) { return time.inRange && !time.invalid; }

void appendNumber(std::string& out, unsigned long long value) {
    char text[decimalDigitsCapacity];
    out.append(text, static_cast<std::size_t>(writeDecimalDigits(value, text)));
}

}  // namespace

void writeRecordJsonFields(JsonWriter& out, const RecordData& data) {
    if (!data.isRecord) return;
    if (data.fault != RecordFault::None) {
        out.literal(", \"error\": ");
        out.text(recordFaultText(data.fault));
    }
    if (data.hasNumber) {
        out.literal(", \"number\": ");
        out.room(200);
        out.advance(static_cast<std::size_t>(formatDecimal(data.number, out.position(), 200)));
        out.literal(", \"baseUnit\": ");
        out.text(data.baseUnit);
        if (data.hasOffset) {
            out.literal(", \"offset\": ");
            out.room(200);
            out.advance(static_cast<std::size_t>(formatDecimal(data.offset, out.position(), 200)));
        }
    }
    if (data.manufacturerExtensions) out.literal(", \"manufacturerExtensions\": true");
    if (data.hasTime) {
        if (data.time.inRange) {
            char text[32];
            const int length = formatIsoTime(data.time, text);
            out.literal(", \"time\": \"");
            out.bytes(text, static_cast<std::size_t>(length));
            out.character('"');
        }
        if (!timeValid(data.time)) out.literal(", \"timeValid\": false");
    }
    // The function and the start of the storage field in one piece.
    constexpr std::string_view functionFields[4] = {
        ", \"function\": \"actual\", \"storage\": ",
        ", \"function\": \"maximum\", \"storage\": ",
        ", \"function\": \"minimum\", \"storage\": ",
        ", \"function\": \"error\", \"storage\": ",
    };
    const std::string_view fields = functionFields[static_cast<int>(data.function) & 3];
    out.bytes(fields.data(), fields.size());
    out.number(data.storage);
    out.literal(", \"tariff\": ");
    out.number(data.tariff);
    out.literal(", \"subunit\": ");
    out.number(data.subunit);
}

void appendRecordJsonFields(std::string& text, const RecordData& data) {
    JsonWriter out(text);
    writeRecordJsonFields(out, data);
}

const std::vector<std::string>& recordCsvColumns() {
    static const std::vector<std::string> columns = {"number",   "base_unit", "time",   "time_valid",
                                                     "function", "storage",   "tariff", "subunit"};
    return columns;
}

void appendRecordCsvCells(const RecordData& data, std::vector<std::string>& cells) {
    if (!data.isRecord) {
        cells.insert(cells.end(), recordCsvColumns().size(), "");
        return;
    }
    cells.push_back(data.hasNumber ? numberText(data.number) : "");
    cells.push_back(data.hasNumber ? data.baseUnit : "");
    cells.push_back(data.hasTime && data.time.inRange ? timeText(data.time) : "");
    cells.push_back(data.hasTime ? (timeValid(data.time) ? "true" : "false") : "");
    cells.push_back(functionName(data.function));
    cells.push_back(std::to_string(data.storage));
    cells.push_back(std::to_string(data.tariff));
    cells.push_back(std::to_string(data.subunit));
}

void appendRecordCsv(std::string& line, const RecordData& data) {
    if (!data.isRecord) {
        line.append(recordCsvColumns().size(), ',');
        return;
    }
    char text[256];
    line += ',';
    if (data.hasNumber) line.append(text, static_cast<std::size_t>(formatDecimal(data.number, text, sizeof text)));
    line += ',';
    if (data.hasNumber) appendCsvCell(line, data.baseUnit);
    line += ',';
    if (data.hasTime && data.time.inRange) line += timeText(data.time);
    line += ',';
    if (data.hasTime) line += timeValid(data.time) ? "true" : "false";
    line += ',';
    line += functionName(data.function);
    line += ',';
    appendNumber(line, data.storage);
    line += ',';
    appendNumber(line, data.tariff);
    line += ',';
    appendNumber(line, data.subunit);
}
