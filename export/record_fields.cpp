#include "export/record_fields.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "export/json_writer.h"
#include "export/utf8_text.h"
#include "mbus/core/decimal_digits.h"

namespace {

bool timeValid(const RecordTime& time) { return time.inRange && !time.invalid; }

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

namespace {

// The one writer of a record's cells, in the order of recordCsvColumns():
// hands each cell's CP1252 text to `cell`. Both CSV forms below take it.
template <class Cell>
void forEachRecordCell(const RecordData& data, Cell cell) {
    if (!data.isRecord) {
        for (std::size_t i = 0; i < recordCsvColumns().size(); ++i) cell(std::string_view());
        return;
    }
    char text[256];
    cell(data.hasNumber
             ? std::string_view(text, static_cast<std::size_t>(formatDecimal(data.number, text, sizeof text)))
             : std::string_view());
    cell(data.hasNumber ? std::string_view(data.baseUnit) : std::string_view());
    char iso[32];
    cell(data.hasTime && data.time.inRange
             ? std::string_view(iso, static_cast<std::size_t>(formatIsoTime(data.time, iso)))
             : std::string_view());
    cell(data.hasTime ? std::string_view(timeValid(data.time) ? "true" : "false") : std::string_view());
    cell(functionName(data.function));
    for (unsigned long long number : {data.storage, data.tariff, data.subunit}) {
        char digits[decimalDigitsCapacity];
        cell(std::string_view(digits, static_cast<std::size_t>(writeDecimalDigits(number, digits))));
    }
}

}  // namespace

void appendRecordCsvCells(const RecordData& data, std::vector<std::string>& cells) {
    forEachRecordCell(data, [&cells](std::string_view text) { cells.emplace_back(text); });
}

void appendRecordCsv(std::string& line, const RecordData& data) {
    forEachRecordCell(data, [&line](std::string_view text) {
        line += ',';
        appendCsvCell(line, text);
    });
}
