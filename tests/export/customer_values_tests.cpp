// The values a customer reads: records decoded from frames, then their
// German names and scaled values with units and decimal comma, in the
// window's CSV and in the German report.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../decode/frame_builder.h"
#include "export/customer_values.h"
#include "export/reading_document.h"
#include "export/reading_report.h"
#include "export/utf8_text.h"
#include "mbus/core/fixed_text.h"
#include "mbus/decode/record_data.h"
#include "mbus/decode/record_parser.h"
#include "mbus/decode/vif_table.h"

namespace {

// Every record of a frame around the block, as the readout stores them.
struct DecodedReading {
    std::unique_ptr<TelegramStore> store = std::make_unique<TelegramStore>();
    ReadingExport reading;

    explicit DecodedReading(const std::string& blockHex) {
        const Bytes frame = longFrame(hexBytes(blockHex));
        auto list = std::make_unique<RecordSpanList>();
        splitRecords(frame.data(), static_cast<int>(frame.size()), *list);
        copyText(store->secondaryAddress, "12345678-ABC-1-7");
        store->primaryAddress = 1;
        for (int i = 0; i < list->count && i < telegramStoreRows; ++i) {
            RecordRow& row = store->rows[i];
            row.telegramNo = 1;
            row.recordNo = i + 1;
            decodeRecord(i, *list, frame.data(), static_cast<int>(frame.size()), row);
            recordData(i, *list, frame.data(), static_cast<int>(frame.size()), store->data[i]);
        }
        reading.store = store.get();
        reading.type = "Fremdgerät";
        reading.rows = storedRows(*store);
        for (std::size_t i = 0; i < reading.rows.size(); ++i) reading.data.push_back(store->data[i]);
        reading.complete = true;
    }
};

CustomerValue firstValue(const std::string& blockHex) {
    DecodedReading decoded(blockHex);
    EXPECT_FALSE(decoded.reading.rows.empty()) << blockHex;
    if (decoded.reading.rows.empty()) return {};
    return customerValue(*decoded.reading.rows[0], decoded.reading.data[0]);
}

TEST(CustomerValue, GermanNameScaledNumberAndUnit) {
    struct Case {
        const char* block;
        const char* name;
        const char* number;
        const char* unit;
    };
    const Case cases[] = {
        {"04 13 39 30 00 00", "Volumen", "12,345", "m³"},
        {"0C 13 40 23 01 00", "Volumen", "12,340", "m³"},  // the meter's resolution: trailing zero kept
        {"0C 14 00 45 23 01", "Volumen", "12345,00", "m³"},
        {"0A 5A 05 07", "Vorlauftemperatur", "70,5", "°C"},
        {"0A 5E 53 04", "Rücklauftemperatur", "45,3", "°C"},
        {"02 5F FF FF", "Rücklauftemperatur", "-1", "°C"},        // 16-bit -1 in °C
        {"0A 5B 05 F0", "Vorlauftemperatur", "-5", "°C"},         // BCD with the sign nibble F (VIF 5B: 1 °C)
        {"02 65 0C FE", "Außentemperatur", "-5,00", "°C"},        // -500 hundredths
        {"0B 61 20 25 00", "Temperaturdifferenz", "25,20", "K"},  // 2520 x 0.01 K
        {"04 06 39 30 00 00", "Energie", "12345", "kWh"},
        {"04 03 4E 61 BC 00", "Energie", "12345,678", "kWh"},       // Wh in kWh
        {"04 07 39 30 00 00", "Energie", "123450", "kWh"},          // 10 kWh
        {"06 FB 00 7B 00 00 00 00 00", "Energie", "12300", "kWh"},  // 0.1 MWh
        {"04 0E 39 30 00 00", "Energie", "12,345", "GJ"},           // MJ in GJ
        {"0B 2D 52 01 00", "Leistung", "15,2", "kW"},               // 152 x 100 W
        {"05 2B 00 0A 6E 46", "Leistung", "15,2345", "kW"},         // a real: its own digits, no filler zeros
        {"0B 3B 34 08 00", "Volumenstrom", "0,834", "m³/h"},
        {"02 FD 48 FD 08", "Spannung", "230,1", "V"},
        {"03 22 E0 2E 00", "Einschaltdauer", "12000", "h"},  // counted in hours, not shown in seconds
        {"02 27 02 00", "Betriebsdauer", "2", "d"},
        {"01 FD 28 01", "Speicherintervall", "1", "Monat"},
        {"01 FD 29 02", "Speicherintervall", "2", "Jahre"},
        {"04 93 7B 39 30 00 00", "Volumen", "13,345", "m³"},                // with its additive correction constant
        {"04 93 28 05 00 00 00", "Volumen", "0,005", "m³/Eingangsimpuls"},  // a per-unit VIFE
        {"84 10 06 88 13 00 00", "Energie (Tarif 1)", "5000", "kWh"},
        {"84 40 06 BC 02 00 00", "Energie (Teilgerät 1)", "700", "kWh"},
        {"C4 01 06 10 27 00 00", "Energie (Speicher 3)", "10000", "kWh"},
        {"14 2B 20 4E 00 00", "Leistung (Maximalwert)", "20,000", "kW"},  // W in kW
        {"C4 80 41 13 01 00 00 00", "Volumen (Speicher 33, Teilgerät 2)", "0,001", "m³"},
        // A VIFE says what of the quantity the value is.
        {"04 93 3B 40 E2 01 00", "Volumen (nur positive Beiträge)", "123,456", "m³"},
        {"84 10 93 48 E8 03 00 00", "Volumen (oberer Grenzwert, Tarif 1)", "1,000", "m³"},
        {"04 93 49 05 00 00 00", "Volumen (Anzahl der Überschreitungen des oberen Grenzwerts)", "5", ""},
        {"04 93 4A 1E 09 54 3C", "Volumen (Beginn der ersten Überschreitung des oberen Grenzwerts)", "20.12.26 09:30",
         ""},
        {"02 93 5A 03 00", "Volumen (Dauer der ersten Überschreitung des oberen Grenzwerts)", "3", "h"},
        {"04 93 44 05 00 00 00", "Volumen", "0,005", "m³"},  // a reserved VIFE adds nothing
        // No number: the value text stays.
        {"02 6C 54 3C", "Zeitpunkt", "20.12.26", ""},
        {"04 6D 1E 09 54 3C", "Zeitpunkt", "20.12.26 09:30", ""},
        {"0C 78 21 43 65 00", "Fabriknummer", "654321", ""},  // the value text as the decoder gives it
        {"01 FD 17 00", "Fehlerflags", "0", ""},
        {"0D FD 11 04 4F 4D 45 44", "Kunde", "DEMO", ""},
        {"01 7F 0A", "Herstellerspezifisch", "0a ", ""},
        {"04 7C 03 48 2F 4B 05 00 00 00", "K/H", "5", "K/H"},  // the meter names its unit in plain text
    };
    for (const Case& c : cases) {
        const CustomerValue value = firstValue(c.block);
        EXPECT_EQ(value.name, c.name) << c.block;
        EXPECT_EQ(value.number, c.number) << c.block;
        EXPECT_EQ(value.unit, c.unit) << c.block;
    }
}

TEST(CustomerValue, ValueTextJoinsNumberAndUnit) {
    EXPECT_EQ(customerValueText({"Volumen", "12,345", "m³"}), "12,345 m³");
    EXPECT_EQ(customerValueText({"Zeitpunkt", "20.12.26", ""}), "20.12.26");
}

// The German names follow the decoder's tables code for code: a code the
// decoder does not know is "Unbekannt" here too, and every known one has a
// name of its own.
TEST(GermanQuantityNames, CoverEveryCodeTheDecoderNames) {
    struct Table {
        QuantityTable table;
        std::span<const VifRow> rows;
    };
    const Table tables[] = {
        {QuantityTable::Primary, primaryVifRows()},
        {QuantityTable::Fb, fbVifRows()},
        {QuantityTable::Fd, fdVifRows()},
    };
    for (const Table& t : tables) {
        for (const VifRow& row : t.rows) {
            for (int code = row.first; code <= row.last; ++code) {
                const char* name = germanQuantityName(t.table, code);
                ASSERT_NE(name, nullptr) << code;
                const bool unknown = std::string(row.description) == "Unknown";
                EXPECT_EQ(std::string(name) == "Unbekannt", unknown)
                    << static_cast<int>(t.table) << " " << code << " " << row.description;
            }
        }
    }
    EXPECT_EQ(germanQuantityName(QuantityTable::PlainText, 0), nullptr);
    EXPECT_EQ(germanQuantityName(QuantityTable::None, 0), nullptr);
}

constexpr const char* heatMeterBlock =
    "04 06 39 30 00 00 "  // energy 12345 kWh
    "0C 13 40 23 01 00 "  // volume 12.340 m3
    "0A 5A 05 07 "        // flow temperature 70.5 °C
    "02 6C 54 3C "        // date 20.12.26
    "0F 01 02";           // manufacturer data after the end of the records

TEST(CustomerValue, WindowCsvHasTheCustomerColumnsAtTheEnd) {
    DecodedReading decoded(heatMeterBlock);
    const std::string sheet = readingCsv(decoded.reading, spreadsheetCsv);
    const char* lines[] = {
        "telegram;record;description;value;unit;info;number;base_unit;time;time_valid;function;storage;tariff;"
        "subunit;Bezeichnung;Messwert;Messeinheit\n",
        "1;1;Energy;12345;1000 Wh;value actual / device 0 / tariff 0 / storage 0;12345000;Wh;;;actual;0;0;0;"
        "Energie;12345;kWh\n",
        "1;2;Volume;12340;0.001 m3;value actual / device 0 / tariff 0 / storage 0;12,34;m3;;;actual;0;0;0;"
        "Volumen;12,340;m³\n",
        "1;3;Flow Temperature;705;0.1 grad C;value actual / device 0 / tariff 0 / storage 0;70,5;°C;;;actual;0;0;0;"
        "Vorlauftemperatur;70,5;°C\n",
        "1;4;Time Point;20.12.26;;value actual / device 0 / tariff 0 / storage 0;;;2026-12-20;true;actual;0;0;0;"
        "Zeitpunkt;20.12.26;\n",
        "1;5;telegram end;-;-;-;;;;;;;;;Telegrammende;-;\n",
    };
    std::string expected;
    for (const char* line : lines) expected += cp1252ToUtf8(line);
    EXPECT_EQ(sheet, expected);
    // The command line's CSV keeps its columns, nothing more.
    const std::string cli = readingCsv(decoded.reading);
    EXPECT_EQ(cli.substr(0, cli.find('\n')),
              "telegram,record,description,value,unit,info,number,base_unit,time,time_valid,function,storage,tariff,"
              "subunit");
    EXPECT_EQ(cli.find("Energie"), std::string::npos);
}

// Texts from the bus never become a formula in the spreadsheet; numbers stay
// numbers, and the command line's CSV is left as the meter sent it.
TEST(CustomerValue, WindowCsvKeepsTextsFromTheMeterTexts) {
    DecodedReading decoded(
        "04 7C 04 31 2B 31 3D 05 00 00 00 "  // plain-text unit "=1+1"
        "0D FD 11 05 29 31 41 28 40 "        // customer "@(A1)" (LVAR text)
        "0D FD 10 04 41 4D 43 2D "           // customer location "-CMA"
        "02 65 0C FE");                      // -5.00 °C
    const std::string sheet = readingCsv(decoded.reading, spreadsheetCsv);
    EXPECT_NE(
        sheet.find("1;1;'=1+1;5;;value actual / device 0 / tariff 0 / storage 0 / ;5;;;;actual;0;0;0;'=1+1;5;'=1+1\n"),
        std::string::npos)
        << sheet;
    EXPECT_NE(sheet.find(";'@(A1);;value actual"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find(";Kunde;'@(A1);\n"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find(";'-CMA;"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find(";-500;0.01 grad C;"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find(cp1252ToUtf8(";-5;°C;;;actual;0;0;0;Außentemperatur;-5,00;°C\n")), std::string::npos) << sheet;
    const std::string cli = readingCsv(decoded.reading);
    EXPECT_NE(cli.find("1,1,=1+1,5,"), std::string::npos) << cli;
}

TEST(CustomerValue, ReportListsTheValuesBeforeTheRecords) {
    DecodedReading decoded(heatMeterBlock);
    ReportContext context;
    context.dateTime = "21.12.2026 14:05:33";
    context.version = "1.0.0";
    context.portNumber = 1;
    context.baudRate = 2400;
    const std::string report = readingReport(decoded.reading, context);
    const std::string values = cp1252ToUtf8(
        "Messwerte\r\n"
        "  Telegr.  Nr.  Bezeichnung        Messwert\r\n"
        "  1        1    Energie            12345 kWh\r\n"
        "  1        2    Volumen            12,340 m³\r\n"
        "  1        3    Vorlauftemperatur  70,5 °C\r\n"
        "  1        4    Zeitpunkt          20.12.26\r\n"
        "\r\n"
        "Datensätze: 5\r\n");
    EXPECT_NE(report.find(values), std::string::npos) << report;
    // The records in detail keep their raw value and unit.
    EXPECT_NE(report.find("Energy            12345     1000 Wh"), std::string::npos) << report;
}

TEST(CustomerValue, FirstTelegramValuesForTheParameterList) {
    DecodedReading decoded(heatMeterBlock);
    decoded.store->rows[3].telegramNo = 2;  // the date comes in a second telegram
    decoded.store->rows[4].telegramNo = 2;
    const std::vector<CustomerValue> rows = firstTelegramValues(*decoded.store);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "Energie");
    EXPECT_EQ(customerValueText(rows[0]), "12345 kWh");
    EXPECT_EQ(rows[1].name, "Volumen");
    EXPECT_EQ(customerValueText(rows[1]), "12,340 m³");
    EXPECT_EQ(rows[2].name, "Vorlauftemperatur");
    EXPECT_EQ(customerValueText(rows[2]), "70,5 °C");
    // The end of the records is no value.
    EXPECT_TRUE(firstTelegramValues(*DecodedReading("0F 01 02").store).empty());
}

}  // namespace
