/*
 * Writes the values of one decoded record as members of a JSON object or as cells of a CSV row.
 * For the CSV one template hands each cell to a callback, so the list form and the line form share
 * order and content. A new column must be added to both the names in recordCsvColumns() and the
 * template, or cells and headings no longer match.
 */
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

// Each member brings its own leading comma, so the caller must have opened the object and written
// a member; closing it is also left to the caller.
void writeRecordJsonFields(JsonWriter& out, const RecordData& data) {
    if (!data.isRecord) return;
    if (data.fault != RecordFault::None) {
        out.literal(", \"error\": ");
        out.text(recordFaultText(data.fault));
    }
    if (data.hasNumber) {
        out.literal(", \"number\": ");
        // formatDecimal writes straight into the output, so the room is made first and advance()
        // then takes in the length it returns.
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
        // A valid date gives "time" alone, one in range but marked invalid gives "time" and
        // "timeValid": false, and one out of range gives just the latter.
        if (data.time.inRange) {
            char text[32];
            const int length = formatIsoTime(data.time, text);
            out.literal(", \"time\": \"");
            out.bytes(text, static_cast<std::size_t>(length));
            out.character('"');
        }
        if (!timeValid(data.time)) out.literal(", \"timeValid\": false");
    }
    out.literal(", \"function\": \"");
    const std::string_view function = recordFunctionNames(data.function).name;
    out.bytes(function.data(), function.size());
    out.character('"');
    for (const RecordNumber& field : recordNumberFields(data.storage, data.tariff, data.subunit)) {
        const std::string_view name = field.name;
        out.literal(", \"");
        out.bytes(name.data(), name.size());
        out.literal("\": ");
        out.number(field.value);
    }
}

void appendRecordJsonFields(std::string& text, const RecordData& data) {
    JsonWriter out(text);
    writeRecordJsonFields(out, data);
}

const std::vector<std::string>& recordCsvColumns() {
    // Built on the first call and kept, so the returned reference stays good. The zeros are
    // placeholders, as just the field names are used.
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> names = {"number", "base_unit", "time", "time_valid", "function"};
        for (const RecordNumber& field : recordNumberFields(0, 0, 0)) names.emplace_back(field.name);
        return names;
    }();
    return columns;
}

namespace {

// The one writer of a record's cells, in the order of recordCsvColumns():
// hands each cell's CP1252 text to `cell`. Both CSV forms below take it.
template <class Cell>
void forEachRecordCell(const RecordData& data, Cell cell) {
    // One empty cell for each column keeps whatever follows in the row under its heading.
    if (!data.isRecord) {
        for (std::size_t i = 0; i < recordCsvColumns().size(); ++i) cell(std::string_view());
        return;
    }
    char text[256];
    // The views point into local buffers, so a callback must copy the text before it returns.
    cell(data.hasNumber
             ? std::string_view(text, static_cast<std::size_t>(formatDecimal(data.number, text, sizeof text)))
             : std::string_view());
    cell(data.hasNumber ? std::string_view(data.baseUnit) : std::string_view());
    char iso[32];
    cell(data.hasTime && data.time.inRange
             ? std::string_view(iso, static_cast<std::size_t>(formatIsoTime(data.time, iso)))
             : std::string_view());
    cell(data.hasTime ? std::string_view(timeValid(data.time) ? "true" : "false") : std::string_view());
    cell(recordFunctionNames(data.function).name);
    for (const RecordNumber& field : recordNumberFields(data.storage, data.tariff, data.subunit)) {
        char digits[decimalDigitsCapacity];
        cell(std::string_view(digits, static_cast<std::size_t>(writeDecimalDigits(field.value, digits))));
    }
}

}  // namespace

void appendRecordCsvCells(const RecordData& data, std::vector<std::string>& cells) {
    forEachRecordCell(data, [&cells](std::string_view text) { cells.emplace_back(text); });
}

void appendRecordCsv(std::string& line, const RecordData& data) {
    forEachRecordCell(data, [&line](std::string_view text) {
        // The comma goes in front of each cell, so the line must already hold one.
        line += ',';
        appendCsvCell(line, text);
    });
}
