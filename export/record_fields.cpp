#include "export/record_fields.h"

#include <charconv>

#include "export/utf8_text.h"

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
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, static_cast<std::size_t>(end - text));
}

}  // namespace

void appendRecordJsonFields(std::string& out, const RecordData& data) {
    if (!data.isRecord) return;
    char text[256];
    if (data.hasNumber) {
        out += ", \"number\": ";
        out.append(text, static_cast<std::size_t>(formatDecimal(data.number, text, sizeof text)));
        out += ", \"baseUnit\": ";
        appendJsonString(out, data.baseUnit);
    }
    if (data.hasTime) {
        if (data.time.inRange) {
            out += ", \"time\": \"";
            out += timeText(data.time);
            out += '"';
        }
        if (!timeValid(data.time)) out += ", \"timeValid\": false";
    }
    out += ", \"function\": \"";
    out += functionName(data.function);
    out += "\", \"storage\": ";
    appendNumber(out, data.storage);
    out += ", \"tariff\": ";
    appendNumber(out, data.tariff);
    out += ", \"subunit\": ";
    appendNumber(out, data.subunit);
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
