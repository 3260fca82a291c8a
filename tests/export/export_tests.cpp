// The status byte in German words, the CSV of a reading in both dialects,
// and the customer's text report, on a small store made here.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "export/device_status_text.h"
#include "export/reading_document.h"
#include "export/reading_report.h"
#include "export/utf8_text.h"
#include "mbus/core/fixed_text.h"

namespace {

// Turns a status byte into German words, and one small reading into CSV and into the customer's
// report, then compares the texts. The status test needs only a table of numbers. The other two
// each build their own SmallReading, so the report test can change its reading without touching
// the CSV test. Status words are compared with the literals as they stand, while CSV and report
// are UTF-8, so expected texts with umlauts or "³" go through cp1252ToUtf8 first.
TEST(DeviceStatusWords, EveryBitOfTheStatusByte) {
    struct Case {
        int status;
        const char* words;
    };
    // The two lowest bits are one value from 0 to 3, not two flags: 0x03 gives the alarm text, not
    // the texts of 0x01 and 0x02 joined. The bits 0x04, 0x08 and 0x10 each add their own words,
    // and the top three are shown together as hex, so 0xE1 gives the words for 1 and then 0xE0.
    const Case cases[] = {
        {0x00, "kein Fehler"},
        {0x01, "Anwendung beschäftigt"},
        {0x02, "Anwendungsfehler"},
        {0x03, "Anwendung meldet Alarm"},
        {0x04, "Spannung niedrig"},
        {0x08, "permanenter Fehler"},
        {0x10, "vorübergehender Fehler"},
        {0x1E, "Anwendungsfehler, Spannung niedrig, permanenter Fehler, vorübergehender Fehler"},
        {0x20, "Herstellerbits 0x20"},
        {0xE1, "Anwendung beschäftigt, Herstellerbits 0xE0"},
        {0x1FF,
         "Anwendung meldet Alarm, Spannung niedrig, permanenter Fehler, vorübergehender Fehler, "
         "Herstellerbits 0xE0"},  // only the low byte counts
    };
    for (const Case& test : cases) EXPECT_EQ(deviceStatusWords(test.status), test.words) << test.status;
}

// Two telegrams: a volume with a number, a date, and a row without record data.
struct SmallReading {
    // Owns the store that reading.store points to. It is declared before reading, so it is built
    // first and destroyed last.
    std::unique_ptr<TelegramStore> store = std::make_unique<TelegramStore>();
    ReadingExport reading;

    SmallReading() {
        copyText(store->secondaryAddress, "71543210-ABC-1-4");
        store->primaryAddress = 3;
        copyText(store->accessNumber, "42");
        copyText(store->status, "power low  ");
        const char* rows[][4] = {{"Volume", "12.345", "m³", "a;b"},
                                 {"Time point (date)", "2026-12-21", "", ""},
                                 {"Manufacturer specific", "01 02", "", "say \"hi\""}};
        for (int i = 0; i < 3; ++i) {
            RecordRow& row = store->rows[i];
            // Rows 0 and 1 become records 1 and 2 of telegram 1, row 2 becomes record 1 of
            // telegram 2. The CSV line starting with "2;1;" is that last row.
            row.telegramNo = i < 2 ? 1 : 2;
            row.recordNo = i < 2 ? i + 1 : 1;
            copyText(row.description, rows[i][0]);
            copyText(row.value, rows[i][1]);
            copyText(row.unit, rows[i][2]);
            copyText(row.info, rows[i][3]);
        }
        reading.store = store.get();
        reading.type = "Fremdgerät";
        // Has to follow the loop, because the rows are taken from the store as it is filled at
        // this moment.
        reading.rows = storedRows(*store);
        // Row and data belong together by index, so data gets one entry for each row. Entry 2
        // keeps its defaults; its eight CSV columns from number to subunit stay empty.
        reading.data.assign(reading.rows.size(), RecordData{});
        RecordData& volume = reading.data[0];
        volume.isRecord = true;
        volume.hasNumber = true;
        volume.number = DecimalNumber{};
        copyText(volume.baseUnit, "m3");
        volume.storage = 1;
        volume.tariff = 2;
        // Maximum and Actual differ on purpose of the report test, which looks for "Maximalwert"
        // and "Momentanwert".
        volume.function = RecordFunction::Maximum;
        RecordData& date = reading.data[1];
        date.isRecord = true;
        date.function = RecordFunction::Actual;
        reading.complete = true;
    }
};

TEST(ReadingCsv, CommandLineAndSpreadsheetDialects) {
    SmallReading small;
    ASSERT_EQ(small.reading.rows.size(), 3u);
    const std::string cli = readingCsv(small.reading);
    const std::string sheet = readingCsv(small.reading, spreadsheetCsv);
    EXPECT_EQ(cli.substr(0, cli.find('\n')),
              "telegram,record,description,value,unit,info,number,base_unit,time,time_valid,function,storage,tariff,"
              "subunit");
    // The spreadsheet dialect keeps the same 14 columns in the same order and appends three German
    // ones, which repeat description, value and unit for the reader.
    EXPECT_EQ(sheet.substr(0, sheet.find('\n')),
              "telegram;record;description;value;unit;info;number;base_unit;time;time_valid;function;storage;tariff;"
              "subunit;Bezeichnung;Messwert;Messeinheit");
    // A cell with the separator or a quote is quoted; the other separator is
    // plain text.
    EXPECT_NE(cli.find(",a;b,"), std::string::npos) << cli;
    EXPECT_NE(sheet.find(";\"a;b\";"), std::string::npos) << sheet;
    // A quote inside a quoted cell is doubled, so say "hi" becomes "say ""hi""".
    EXPECT_NE(sheet.find(";\"say \"\"hi\"\"\";"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find(cp1252ToUtf8("m³")), std::string::npos) << "UTF-8";
    // A row without record data keeps every column, empty.
    EXPECT_NE(sheet.find("2;1;Manufacturer specific;01 02;;\"say \"\"hi\"\"\";;;;;;;;;Manufacturer specific;01 02;\n"),
              std::string::npos)
        << sheet;
}

TEST(ReadingReport, HeaderDataAndEveryRecordInGerman) {
    SmallReading small;
    ReportContext context;
    context.dateTime = "21.12.2026 14:05:33";
    context.version = "1.0.0";
    context.portNumber = 3;
    context.baudRate = 2400;
    // 0x04 must come out as "Spannung niedrig", the same words as in the status table above.
    context.statusByte = 0x04;
    const std::string report = readingReport(small.reading, context);
    // Each part is searched for on its own, so their order in the report is not checked. The line
    // end in a part pins the whole value: "4\r\n" would not match 40. The address 71543210-ABC-1-4
    // appears split into number, manufacturer and medium.
    const char* expected[] = {
        "Auslesebericht Quorvel\r\n",
        "  Datum und Uhrzeit: 21.12.2026 14:05:33\r\n",
        "  Schnittstelle:    COM 3, 2400 Baud\r\n",
        "  Identnummer:      71543210\r\n",
        "  Hersteller:       ABC\r\n",
        "  Medium:           4\r\n",
        "  Primäradresse:    3\r\n",
        "  Zugriffsnummer:   42\r\n",
        "  Status:           Spannung niedrig\r\n",
        "  Typ:              Fremdgerät\r\n",
        "Datensätze: 3\r\n",
        "Maximalwert",
        "Momentanwert",
        "Die Auslesung ist vollständig.\r\n",
    };
    for (const char* part : expected)
        EXPECT_NE(report.find(cp1252ToUtf8(part)), std::string::npos) << part << "\n" << report;
    EXPECT_EQ(report.find("Parameter\r\n"), std::string::npos) << "no parameter rows for this device";

    small.reading.complete = false;
    EXPECT_NE(readingReport(small.reading, context)
                  .find(cp1252ToUtf8("Die Auslesung ist unvollständig: nicht alle Telegramme wurden gelesen.")),
              std::string::npos);

    // No answer: the device part says so and nothing else follows.
    TelegramStore& store = *small.store;
    // reading.store points to this same store, so the next report sees the change. The rows are
    // still there, which shows that the missing address alone silences the record part.
    store.primaryAddress = noPrimaryAddress;
    const std::string silent = readingReport(small.reading, context);
    EXPECT_NE(silent.find(cp1252ToUtf8("  Das Gerät hat nicht geantwortet.\r\n")), std::string::npos);
    // The search text stops before the "ä" of "Datensätze", so it needs no conversion to UTF-8.
    EXPECT_EQ(silent.find("Datens"), std::string::npos);
}

}  // namespace
