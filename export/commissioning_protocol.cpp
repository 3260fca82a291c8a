/*
 * Lays out a session's results as the lines of a printable protocol and as the text of a file.
 * commissioningProtocolLines passes one vector through the section helpers, which append to it, so
 * the order of calls is the order on paper; commissioningProtocolFile joins the same lines.
 * protocolValues works at the other end, turning a decoded reading into the values that
 * deviceReading prints. Text stays CP1252 until the file is made, so size() counts characters and
 * columns line up.
 */
#include "export/commissioning_protocol.h"

#include "export/customer_values.h"
#include "export/utf8_text.h"

namespace {

// "label:" padded to a common width, then the value.
std::string field(const char* label, const std::string& value) {
    std::string text = std::string("  ") + label + ":";
    constexpr std::size_t width = 22;
    // Compared before subtracting because the unsigned difference would wrap; a label too long for
    // the width still gets one blank. "  Anlage:" has 9 characters and gets 13.
    text += std::string(text.size() < width ? width - text.size() : 1, ' ');
    return text + value;
}

void heading(std::vector<std::string>& lines, const std::string& title) {
    lines.push_back(title);
    // One dash per byte, which in CP1252 is one per character: "Geräte am Bus" gets 13.
    lines.push_back(std::string(title.size(), '-'));
}

// Rows of cells, each column as wide as its widest cell, two blanks between
// columns, indented by `indent` blanks; trailing blanks dropped.
void table(std::vector<std::string>& lines, const std::vector<std::vector<std::string>>& rows, int indent) {
    // The widths must be known before the first row can be padded, hence two passes. Rows may
    // differ in length; widths grows to the longest.
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            if (row[i].size() > widths[i]) widths[i] = row[i].size();
        }
    for (const auto& row : rows) {
        std::string line(static_cast<std::size_t>(indent), ' ');
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // widths[i] is the maximum over these same rows, so the unsigned difference cannot
            // wrap. Under "Nr.", the cell "1" gets 3 - 1 + 2 = 4 blanks.
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
}

std::string countText(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void busList(std::vector<std::string>& lines, const CommissioningProtocol& protocol) {
    std::size_t listed = 0;
    for (const ProtocolDevice& device : protocol.devices) listed += device.inSearchList;
    heading(lines, "Geräte am Bus");
    // Listed devices outweigh the flag: without a search they are still printed, and this sentence
    // appears only when there are none.
    if (!protocol.searched && listed == 0) {
        lines.push_back("  In dieser Sitzung wurde der Bus nicht durchsucht.");
    } else if (listed == 0) {
        lines.push_back("  Die Suche hat kein Gerät gefunden.");
    } else {
        lines.push_back("  Gefunden: " + countText(listed, "Gerät", "Geräte"));
        lines.push_back("");
        std::vector<std::vector<std::string>> rows = {{"Nr.", "Sekundäradresse", "Primär", "Typ", "Medium"}};
        // Counts printed rows, not positions in devices, so devices outside the search list leave
        // no gap.
        int number = 0;
        for (const ProtocolDevice& device : protocol.devices)
            if (device.inSearchList)
                rows.push_back({std::to_string(++number), device.secondaryAddress, device.primaryAddress, device.type,
                                device.medium});
        table(lines, rows, 2);
    }
    if (!protocol.silentDevices.empty()) {
        lines.push_back("");
        lines.push_back("  Nehmen ihre Auswahl an, antworten aber nicht auf Datenabfragen:");
        for (const std::string& id : protocol.silentDevices) lines.push_back("    " + id);
    }
}

void deviceReading(std::vector<std::string>& lines, const ProtocolDevice& device) {
    std::string title = "  " + device.secondaryAddress;
    if (!device.type.empty()) title += "  " + device.type;
    // reading is looked at only if read is set, and its status and values only if the device
    // answered. An incomplete reading does not return early: the values it has still follow.
    if (!device.read) {
        lines.push_back(title + "  (in dieser Sitzung nicht ausgelesen)");
        return;
    }
    const ProtocolReading& reading = device.reading;
    lines.push_back(title + "  (ausgelesen " + reading.readAt + ")");
    if (!device.inSearchList) lines.push_back("    Nicht in der aktuellen Suchliste.");
    if (!reading.answered) {
        lines.push_back("    Das Gerät hat nicht geantwortet.");
        return;
    }
    if (!reading.status.empty()) lines.push_back("    Gerätestatus: " + reading.status);
    if (!reading.complete)
        lines.push_back("    Die Auslesung ist unvollständig: nicht alle Telegramme wurden gelesen.");
    if (reading.values.empty()) {
        lines.push_back("    Keine Werte.");
        return;
    }
    std::vector<std::vector<std::string>> rows;
    for (const ProtocolValue& value : reading.values) {
        std::string shown = value.value;
        if (!value.unit.empty()) shown += " " + value.unit;
        rows.push_back({value.name, shown});
    }
    table(lines, rows, 4);
}

void lineCheck(std::vector<std::string>& lines, const CommissioningProtocol& protocol) {
    heading(lines, "Leitungsprüfung");
    if (!protocol.lineChecked) {
        lines.push_back("  In dieser Sitzung wurde keine Leitungsprüfung durchgeführt.");
        return;
    }
    const ProtocolLineCheck& check = protocol.lineCheck;
    lines.push_back(field("Datum und Uhrzeit", check.checkedAt));
    lines.push_back(field("Schnittstelle", check.line));
    lines.push_back(field("Ergebnis", check.end));
    lines.push_back("  Bewertung:");
    for (const std::string& verdict : check.verdicts) lines.push_back("    " + verdict);
}

}  // namespace

std::vector<std::string> commissioningProtocolLines(const CommissioningProtocol& protocol) {
    std::vector<std::string> lines;
    const std::string title = "Inbetriebnahmeprotokoll Quorvel";
    lines.push_back(title);
    lines.push_back(std::string(title.size(), '='));
    lines.push_back("");
    lines.push_back(field("Anlage", protocol.site));
    lines.push_back(field("Datum und Uhrzeit", protocol.dateTime));
    lines.push_back(field("Quorvel-Version", protocol.version));
    lines.push_back(field("Schnittstelle", protocol.line));
    lines.push_back("");

    busList(lines, protocol);
    lines.push_back("");

    heading(lines, "Letzte Auslesung je Gerät");
    if (protocol.devices.empty()) lines.push_back("  Kein Gerät.");
    for (const ProtocolDevice& device : protocol.devices) {
        deviceReading(lines, device);
        lines.push_back("");
    }
    // The loop ends each device with a blank line, so an empty list needs one here to keep the gap
    // before the next section.
    if (protocol.devices.empty()) lines.push_back("");

    lineCheck(lines, protocol);
    lines.push_back("");
    lines.push_back("");
    lines.push_back("  Geprüft von: ____________________   Unterschrift: ____________________");
    return lines;
}

std::string commissioningProtocolFile(const CommissioningProtocol& protocol) {
    std::string text;
    for (const std::string& line : commissioningProtocolLines(protocol)) text += line + "\r\n";
    // The byte order mark is added after the conversion; put through cp1252ToUtf8, its three bytes
    // would be taken for three characters.
    return "\xEF\xBB\xBF" + cp1252ToUtf8(text);
}

std::vector<ProtocolValue> protocolValues(const ReadingExport& reading) {
    std::vector<ProtocolValue> values;
    if (!reading.parameters.empty()) {
        for (const ParameterText& parameter : reading.parameters)
            values.push_back({parameter.label, parameter.value, ""});
        return values;
    }
    // rows and data belong together by index, and the shorter one ends the loop. Entries of rows
    // must not be null.
    for (std::size_t i = 0; i < reading.rows.size() && i < reading.data.size(); ++i) {
        const RecordRow& row = *reading.rows[i];
        const RecordData& data = reading.data[i];
        // Rows of telegram 1 must come first: with the telegram numbers 1, 1, 2, 1 the loop ends
        // at the third row and the last is not reached.
        if (row.telegramNo != 1) break;
        const bool present = data.isRecord && data.fault == RecordFault::None &&
                             data.function == RecordFunction::Actual && data.storage == 0 && data.tariff == 0 &&
                             data.subunit == 0 && !data.manufacturerExtensions;
        // A record that fails the test is skipped without ending the loop. With storage, tariff
        // and sub-unit 0 and function Actual, customerValue can add only a VIFE's qualifier to the
        // name.
        if (!present) continue;
        // As the customer's report names and scales it: "Volumen", "12,345" "m³".
        const CustomerValue value = customerValue(row, data);
        values.push_back({value.name, value.number, value.unit});
    }
    return values;
}
