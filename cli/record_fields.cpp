/*
 * Turns a record's stored values into JSON members or CSV cells for a reading's output. Both forms
 * use the same helpers, so numbers and times read alike in either. JSON leaves out what a record
 * lacks, while CSV keeps an empty cell to hold the column.
 */
#include "cli/record_fields.h"

#include "cli/utf8_text.h"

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

// A time can be in range and still be marked invalid by its record.
bool timeValid(const RecordTime& time) { return time.inRange && !time.invalid; }

}  // namespace

std::string recordJsonFields(const RecordData& data) {
    // The JSON text starts with a comma, so it can only follow an earlier member of the same
    // object.
    if (!data.isRecord) return "";
    std::string out;
    if (data.hasNumber) {
        out += ", \"number\": " + numberText(data.number);
        out += ", \"baseUnit\": " + jsonString(data.baseUnit);
    }
    if (data.hasTime) {
        // An in-range time marked invalid gives both members; one out of range gives only
        // "timeValid": false, as it has no text to show.
        if (data.time.inRange) out += ", \"time\": " + jsonString(timeText(data.time));
        if (!timeValid(data.time)) out += ", \"timeValid\": false";
    }
    out += ", \"function\": \"";
    out += functionName(data.function);
    out += "\", \"storage\": " + std::to_string(data.storage);
    out += ", \"tariff\": " + std::to_string(data.tariff);
    out += ", \"subunit\": " + std::to_string(data.subunit);
    return out;
}

const std::vector<std::string>& recordCsvColumns() {
    static const std::vector<std::string> columns = {"number",   "base_unit", "time",   "time_valid",
                                                     "function", "storage",   "tariff", "subunit"};
    return columns;
}

void appendRecordCsvCells(const RecordData& data, std::vector<std::string>& cells) {
    if (!data.isRecord) {
        // A row that is no record gets one blank for each of the eight columns, so cells appended
        // later stay aligned.
        cells.insert(cells.end(), recordCsvColumns().size(), "");
        return;
    }
    // The cells must be pushed in the order of recordCsvColumns; a new column needs a change in
    // both places.
    cells.push_back(data.hasNumber ? numberText(data.number) : "");
    cells.push_back(data.hasNumber ? data.baseUnit : "");
    cells.push_back(data.hasTime && data.time.inRange ? timeText(data.time) : "");
    cells.push_back(data.hasTime ? (timeValid(data.time) ? "true" : "false") : "");
    cells.push_back(functionName(data.function));
    cells.push_back(std::to_string(data.storage));
    cells.push_back(std::to_string(data.tariff));
    cells.push_back(std::to_string(data.subunit));
}
