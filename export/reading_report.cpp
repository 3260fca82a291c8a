/*
 * Builds the report section by section: how the device was read, its header data, its parameters,
 * the customer's values, the record table and a line on completeness. Texts are converted from
 * CP1252 before they are padded, since widths are counted in UTF-8 characters. reading.store must
 * be set, and reading.data needs an entry for each row.
 */
#include "export/reading_report.h"

#include <vector>

#include "export/customer_values.h"
#include "export/device_status_text.h"
#include "export/utf8_text.h"

namespace {

constexpr const char* lineEnd = "\r\n";

// Characters on the screen of a UTF-8 text (continuation bytes take none).
std::size_t displayWidth(const std::string& utf8) {
    std::size_t width = 0;
    // Continuation bytes have the form 10xxxxxx, so the mask gives 0x80 and they add 0: "Gerät" in
    // UTF-8 is 6 bytes but 5 wide.
    for (char c : utf8) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return width;
}

// "label:" padded to a common width, then the value; both CP1252.
std::string field(const char* label, const std::string& cp1252Value) {
    std::string text = "  " + cp1252ToUtf8(label) + ":";
    const std::size_t width = 20;
    const std::size_t shown = displayWidth(text);
    // "  Typ:" takes 6 columns and gets 14 blanks. A label of 20 or more gets one blank; the test
    // also keeps the unsigned subtraction from wrapping around.
    text += std::string(shown < width ? width - shown : 1, ' ');
    return text + cp1252ToUtf8(cp1252Value) + lineEnd;
}

// Splits the secondary address text "12345678-ABC-1-7" at its dashes.
std::vector<std::string> addressParts(const char* text) {
    // Starting with one empty part makes back() valid at once; an empty text therefore gives one
    // part, not none.
    std::vector<std::string> parts(1);
    for (const char* c = text; *c; ++c) {
        if (*c == '-')
            parts.emplace_back();
        else
            parts.back() += *c;
    }
    return parts;
}

// A table of UTF-8 cells, columns as wide as their widest cell, two blanks
// between columns, indented by two blanks.
std::string table(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            if (displayWidth(row[i]) > widths[i]) widths[i] = displayWidth(row[i]);
        }
    std::string text;
    for (const auto& row : rows) {
        std::string line = "  ";
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Cannot wrap below zero, as widths[i] is the maximum over these same rows. In a
            // column 3 wide the cell "1" gets 3 - 1 + 2 = 4 blanks.
            if (i + 1 < row.size()) line += std::string(widths[i] - displayWidth(row[i]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // The last cell is not padded, but where it is empty the padding before it remains, so the
        // blanks were cut first.
        text += line + lineEnd;
    }
    return text;
}

}  // namespace

std::string readingReport(const ReadingExport& reading, const ReportContext& context) {
    const TelegramStore& store = *reading.store;
    // Literals with umlauts must reach cp1252ToUtf8 as CP1252 bytes; UTF-8 literals would be
    // converted twice.
    std::string text = cp1252ToUtf8("Auslesebericht Quorvel") + lineEnd;
    text += std::string("======================") + lineEnd + lineEnd;
    text += field("Datum und Uhrzeit", context.dateTime);
    text += field("Quorvel-Version", context.version);
    text += field("Schnittstelle",
                  "COM " + std::to_string(context.portNumber) + ", " + std::to_string(context.baudRate) + " Baud");
    text += lineEnd;

    text += cp1252ToUtf8("Gerät") + lineEnd;
    const bool answered = store.primaryAddress != noPrimaryAddress;
    // A missing primary address is taken as no answer, and the report ends here without tables or
    // the line on completeness.
    if (!answered) {
        text += cp1252ToUtf8("  Das Gerät hat nicht geantwortet.") + lineEnd;
        return text;
    }
    const std::vector<std::string> parts = addressParts(store.secondaryAddress);
    text += field("Sekundäradresse", store.secondaryAddress);
    // An address that does not split into exactly four parts is shown just as a whole, in the line
    // above.
    if (parts.size() == 4) {
        text += field("Identnummer", parts[0]);
        text += field("Hersteller", parts[1]);
        text += field("Version", parts[2]);
        text += field("Medium", parts[3]);
    }
    text += field("Primäradresse", std::to_string(store.primaryAddress));
    text += field("Zugriffsnummer", store.accessNumber);
    // A status byte of 0 is printed; just a negative value drops the line.
    if (context.statusByte >= 0) text += field("Status", deviceStatusWords(context.statusByte));
    text += field("Typ", reading.type);
    text += lineEnd;

    if (!reading.parameters.empty()) {
        text += std::string("Parameter") + lineEnd;
        for (const ParameterText& parameter : reading.parameters)
            text += field(parameter.label.c_str(), parameter.value);
        text += lineEnd;
    }

    // The values as the customer reads them, before the records in detail.
    std::vector<std::vector<std::string>> values = {{"Telegr.", "Nr.", "Bezeichnung", "Messwert"}};
    for (std::size_t i = 0; i < reading.rows.size(); ++i) {
        const RecordRow& row = *reading.rows[i];
        // Special functions are left out here but stay in the record table below, so that table
        // can be longer.
        if (reading.data[i].quantityTable == QuantityTable::SpecialFunction) continue;
        const CustomerValue value = customerValue(row, reading.data[i]);
        values.push_back({std::to_string(row.telegramNo), std::to_string(row.recordNo), cp1252ToUtf8(value.name),
                          cp1252ToUtf8(customerValueText(value))});
    }
    // The heading row is in `values` from the start, so size 1 means no value and the section is
    // dropped.
    if (values.size() > 1) text += std::string("Messwerte") + lineEnd + table(values) + lineEnd;

    text += cp1252ToUtf8("Datensätze: ") + std::to_string(reading.rows.size()) + lineEnd;
    std::vector<std::vector<std::string>> rows = {
        {"Telegr.", "Nr.", "Beschreibung", "Wert", "Einheit", "Speicher", "Tarif", "Funktion"}};
    for (std::size_t i = 0; i < reading.rows.size(); ++i) {
        const RecordRow& row = *reading.rows[i];
        const RecordData& data = reading.data[i];
        rows.push_back({std::to_string(row.telegramNo), std::to_string(row.recordNo), cp1252ToUtf8(row.description),
                        cp1252ToUtf8(row.value), cp1252ToUtf8(row.unit),
                        data.isRecord ? std::to_string(data.storage) : "",
                        data.isRecord ? std::to_string(data.tariff) : "",
                        data.isRecord ? cp1252ToUtf8(germanFunctionName(data.function)) : ""});
    }
    text += table(rows) + lineEnd;
    text += cp1252ToUtf8(reading.complete ? "Die Auslesung ist vollständig."
                                          : "Die Auslesung ist unvollständig: nicht alle Telegramme wurden gelesen.");
    text += lineEnd;
    return text;
}
