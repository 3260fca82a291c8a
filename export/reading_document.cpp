/*
 * Turns one reading into a JSON object or a CSV text, built up in one string. Both writers take a
 * record's texts from reading.rows[i] and its computed values from reading.data[i], so the two
 * vectors must run in step; the JSON also needs reading.store to be set. For a spreadsheet the CSV
 * rows then get a decimal comma, the customer columns and the formula guard, in that order.
 */
#include "export/reading_document.h"

#include <string_view>

#include "export/csv_line.h"
#include "export/customer_values.h"
#include "export/record_fields.h"
#include "export/utf8_text.h"

namespace {

// "-5", "+12", "-12,5", "0.834": a sign, digits and at most one decimal mark.
bool isPlainNumber(std::string_view cell, char decimalSeparator) {
    if (!cell.empty() && (cell[0] == '-' || cell[0] == '+')) cell.remove_prefix(1);
    bool digits = false;
    bool mark = false;
    for (char c : cell) {
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if ((c == decimalSeparator || c == '.') && !mark) {
            // The point counts beside the dialect's own mark, since just the number column is
            // rewritten with a comma. With ',' as separator "-12.5" and "-12,5" pass, while
            // "-1.234,5" fails at its second mark.
            mark = true;
        } else {
            return false;
        }
    }
    return digits;
}

// A sign alone ("-", the value of the end of the records) is no formula.
bool startsFormula(const std::string& cell, char decimalSeparator) {
    if (cell.empty()) return false;
    if (cell[0] == '=' || cell[0] == '@' || cell[0] == '\t' || cell[0] == '\r') return true;
    // "-5,2" stays as it is; "-abc" counts as a formula, and so does "+49 30" because of its
    // blank.
    return (cell[0] == '+' || cell[0] == '-') && cell.size() > 1 && !isPlainNumber(cell, decimalSeparator);
}

void guardFormulas(std::vector<std::string>& cells, char decimalSeparator) {
    for (std::string& cell : cells)
        if (startsFormula(cell, decimalSeparator)) cell.insert(0, 1, '\'');
}

}  // namespace

// Hands out pointers into store.rows, so the store must outlive them and its rows must not move.
std::vector<const RecordRow*> storedRows(const TelegramStore& store) {
    std::vector<const RecordRow*> rows;
    for (const RecordRow& row : store.rows) {
        if (row.telegramNo == 0) break;
        rows.push_back(&row);
    }
    return rows;
}

std::string readingJson(const ReadingExport& reading) {
    const TelegramStore& store = *reading.store;
    std::string text = "{\"complete\": ";
    text += reading.complete ? "true" : "false";
    // A record that is not whole: the telegram it came in is damaged.
    for (const RecordData& data : reading.data) {
        // The first faulty record is enough; without one the key is left out rather than written
        // as false.
        if (data.fault == RecordFault::None) continue;
        text += ", \"damaged\": true";
        break;
    }
    text += ",\n \"secondaryAddress\": " + jsonString(store.secondaryAddress);
    text += ", \"primaryAddress\": " +
            jsonString(store.primaryAddress == noPrimaryAddress ? std::string() : std::to_string(store.primaryAddress));
    text += ", \"accessNumber\": " + jsonString(store.accessNumber);
    text += ", \"status\": " + jsonString(statusWordsText(store.status));
    if (reading.resultTelegram > 0) {
        text += ",\n \"result\": {\"telegram\": " + std::to_string(reading.resultTelegram);
        text += ", \"text\": " + jsonString(reading.resultText) + "}";
    }
    text += ",\n \"type\": " + jsonString(reading.type);
    text += ",\n \"parameters\": [";
    for (std::size_t i = 0; i < reading.parameters.size(); ++i) {
        // The comma goes before each entry but the first, so none trails; an empty list closes at
        // once as "[]".
        text += i ? ",\n  " : "\n  ";
        text += "{\"label\": " + jsonString(reading.parameters[i].label);
        text += ", \"value\": " + jsonString(reading.parameters[i].value) + "}";
    }
    text += reading.parameters.empty() ? "]" : "\n ]";
    text += ",\n \"records\": [";
    for (std::size_t i = 0; i < reading.rows.size(); ++i) {
        const RecordRow& row = *reading.rows[i];
        text += i ? ",\n  " : "\n  ";
        text += "{\"telegram\": " + std::to_string(row.telegramNo);
        text += ", \"record\": " + std::to_string(row.recordNo);
        text += ", \"description\": " + jsonString(row.description);
        text += ", \"value\": " + jsonString(row.value);
        text += ", \"unit\": " + jsonString(row.unit);
        text += ", \"info\": " + jsonString(row.info);
        appendRecordJsonFields(text, reading.data[i]);
        text += "}";
    }
    text += reading.rows.empty() ? "]}\n" : "\n ]}\n";
    return text;
}

std::string readingCsv(const ReadingExport& reading, CsvDialect dialect) {
    std::vector<std::string> cells = {"telegram", "record", "description", "value", "unit", "info"};
    // Taken before the record columns are added, so it is 6, the index of "number" in the rows
    // below.
    const std::size_t numberColumn = cells.size();  // the first of the record fields
    // begin() and end() come from two calls, which works because both return the same static
    // vector.
    cells.insert(cells.end(), recordCsvColumns().begin(), recordCsvColumns().end());
    // Readers of the command line's columns find them where they were.
    if (dialect.customerColumns) cells.insert(cells.end(), {"Bezeichnung", "Messwert", "Messeinheit"});
    std::string text = csvLine(cells, dialect.separator);
    if (reading.resultTelegram > 0) {
        // The telegram without records: one row that says what it holds.
        cells = {std::to_string(reading.resultTelegram), "", reading.resultText, "", "", ""};
        // Fills the row up to the header's width: one cell for each record column, and three more
        // with the customer columns.
        cells.insert(cells.end(), recordCsvColumns().size() + (dialect.customerColumns ? 3 : 0), "");
        if (dialect.guardFormulas) guardFormulas(cells, dialect.decimalSeparator);
        text += csvLine(cells, dialect.separator);
    }
    for (std::size_t i = 0; i < reading.rows.size(); ++i) {
        const RecordRow& row = *reading.rows[i];
        cells = {std::to_string(row.telegramNo),
                 std::to_string(row.recordNo),
                 row.description,
                 row.value,
                 row.unit,
                 row.info};
        // Must come before the decimal mark is changed: until then the row has 6 cells and
        // cells[numberColumn] does not exist.
        appendRecordCsvCells(reading.data[i], cells);
        if (dialect.decimalSeparator != '.')
            for (char& c : cells[numberColumn])
                if (c == '.') c = dialect.decimalSeparator;
        if (dialect.customerColumns) {
            CustomerValue value = customerValue(row, reading.data[i]);
            cells.insert(cells.end(), {std::move(value.name), std::move(value.number), std::move(value.unit)});
        }
        // Runs after the last cell is added, so the customer columns are covered too.
        if (dialect.guardFormulas) guardFormulas(cells, dialect.decimalSeparator);
        text += csvLine(cells, dialect.separator);
    }
    return text;
}
