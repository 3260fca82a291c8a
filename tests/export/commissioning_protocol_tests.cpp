// The commissioning protocol: the whole document of a service visit against
// its golden file, what it says of a session where nothing ran, and which
// records of a reading it lists as the main values.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "export/commissioning_protocol.h"
#include "mbus/core/fixed_text.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A visit: a search that found three devices and one that answers no data
// request, two of them read (the converter with its parameter rows, the heat
// meter with its records and a status), a meter read from an earlier search
// that is no longer in the list, one that did not answer, and a line check.
CommissioningProtocol visit() {
    CommissioningProtocol protocol;
    protocol.site = "Heizzentrale Nord, Gebäude 3";
    protocol.dateTime = "21.12.2026 14:05:33";
    protocol.version = "1.0.0";
    protocol.line = "COM 1, 9600 Baud";
    protocol.searched = true;

    ProtocolDevice converter;
    converter.secondaryAddress = "26120001-QLM-63-0";
    converter.primaryAddress = "1";
    converter.type = "T/M-Converter";
    converter.medium = "Sonstiges";
    converter.read = true;
    converter.reading.readAt = "21.12.2026 14:01:10";
    converter.reading.answered = true;
    converter.reading.status = "kein Fehler";
    converter.reading.complete = true;
    converter.reading.values = {{"Baudrate", "9600", ""}, {"Primäradresse", "1", ""}, {"Temperatur", "21,5 °C", ""}};

    ProtocolDevice heat;
    heat.secondaryAddress = "71543210-ABC-1-4";
    heat.primaryAddress = "3";
    heat.type = "Fremdgerät";
    heat.medium = "Wärme (Rücklauf)";
    heat.read = true;
    heat.reading.readAt = "21.12.2026 14:02:45";
    heat.reading.answered = true;
    heat.reading.status = "Spannung niedrig";
    heat.reading.complete = false;
    heat.reading.values = {
        {"Energie", "12,345", "MWh"}, {"Volumen", "1,234", "m³"}, {"Vorlauftemperatur", "70,5", "°C"}};

    ProtocolDevice water;
    water.secondaryAddress = "71543298-ABC-1-7";
    water.primaryAddress = "4";
    water.type = "Fremdgerät";
    water.medium = "Wasser";

    ProtocolDevice earlier;
    earlier.secondaryAddress = "71543301-ABC-1-7";
    earlier.type = "Fremdgerät";
    earlier.medium = "Wasser";
    earlier.inSearchList = false;
    earlier.read = true;
    earlier.reading.readAt = "21.12.2026 13:40:00";
    earlier.reading.answered = false;

    protocol.devices = {converter, heat, water, earlier};
    protocol.silentDevices = {"71543400"};

    protocol.lineChecked = true;
    protocol.lineCheck.checkedAt = "21.12.2026 14:04:00";
    protocol.lineCheck.line = "COM 1, 9600 Baud";
    protocol.lineCheck.end = "Prüfung vollständig.";
    protocol.lineCheck.verdicts = {"71543298-ABC-1-7 antwortet spät (112 ms, Grenze 84 ms).",
                                   "Sonst keine Auffälligkeiten."};
    return protocol;
}

TEST(CommissioningProtocol, VisitMatchesItsGoldenFile) {
    const std::string file = commissioningProtocolFile(visit());
    const std::string golden = readFile(QUORVEL_TEST_DATA "/commissioning_protocol.txt");
    if (file != golden) {
        // The document made, for a look (and to take as the new golden file
        // where the change is meant).
        std::ofstream("commissioning_protocol.actual.txt", std::ios::binary) << file;
        ADD_FAILURE() << "differs from tests/export/commissioning_protocol.txt; made: "
                         "commissioning_protocol.actual.txt in the test's folder";
    }
    // UTF-8 with a byte order mark and CR LF, as the saved readings.
    EXPECT_EQ(file.compare(0, 3, "\xEF\xBB\xBF"), 0);
    EXPECT_EQ(file.find("\n"), file.find("\r\n") + 1);
}

TEST(CommissioningProtocol, LinesFitAPrintedPage) {
    for (const std::string& line : commissioningProtocolLines(visit()))
        EXPECT_LE(line.size(), static_cast<std::size_t>(protocolLineWidth)) << line;
}

TEST(CommissioningProtocol, SessionWhereNothingRanSaysSo) {
    CommissioningProtocol protocol;
    protocol.site = "Keller";
    protocol.dateTime = "21.12.2026 09:00:00";
    protocol.version = "1.0.0";
    protocol.line = "Gateway 192.168.1.50:10001, 2400 Baud";
    const std::vector<std::string> lines = commissioningProtocolLines(protocol);
    EXPECT_TRUE(hasLine(lines, "  Schnittstelle:      Gateway 192.168.1.50:10001, 2400 Baud"));
    EXPECT_TRUE(hasLine(lines, "  In dieser Sitzung wurde der Bus nicht durchsucht."));
    EXPECT_TRUE(hasLine(lines, "  Kein Gerät."));
    EXPECT_TRUE(hasLine(lines, "  In dieser Sitzung wurde keine Leitungsprüfung durchgeführt."));

    protocol.searched = true;
    EXPECT_TRUE(hasLine(commissioningProtocolLines(protocol), "  Die Suche hat kein Gerät gefunden."));

    protocol.devices.resize(1);
    protocol.devices[0].secondaryAddress = "26120002-QLM-64-0";
    protocol.devices[0].type = "S0/M-Converter";
    EXPECT_TRUE(hasLine(commissioningProtocolLines(protocol), "  Gefunden: 1 Gerät"));
    EXPECT_TRUE(hasLine(commissioningProtocolLines(protocol),
                        "  26120002-QLM-64-0  S0/M-Converter  (in dieser Sitzung nicht ausgelesen)"));
}

// A meter's reading: present values of its first telegram only.
TEST(ProtocolValues, PresentValuesOfTheFirstTelegramOrTheConvertersRows) {
    auto store = std::make_unique<TelegramStore>();
    struct Row {
        int telegram;
        const char* description;
        bool isRecord;
        RecordFunction function;
        unsigned storage, tariff;
        bool listed;
    };
    const Row rows[] = {
        {1, "Energy", true, RecordFunction::Actual, 0, 0, true},
        {1, "Energy", true, RecordFunction::Actual, 1, 0, false},  // a stored value
        {1, "Volume", true, RecordFunction::Actual, 0, 1, false},  // tariff 1
        {1, "Power", true, RecordFunction::Maximum, 0, 0, false},  // a maximum
        {1, "Manufacturer specific", false, RecordFunction::Actual, 0, 0, false},
        {1, "Flow Temperature", true, RecordFunction::Actual, 0, 0, true},
        {2, "Volume", true, RecordFunction::Actual, 0, 0, false},  // second telegram
    };
    ReadingExport reading;
    reading.store = store.get();
    int i = 0;
    for (const Row& row : rows) {
        RecordRow& stored = store->rows[i];
        stored.telegramNo = row.telegram;
        stored.recordNo = i + 1;
        copyText(stored.description, row.description);
        formatText(stored.value, "%d", i);
        copyText(stored.unit, "u");
        RecordData& data = store->data[i];
        data = RecordData{};
        data.isRecord = row.isRecord;
        data.function = row.function;
        data.storage = row.storage;
        data.tariff = row.tariff;
        ++i;
    }
    // The first energy is 12345 Wh (VIF 03): named and scaled for the customer.
    store->data[0].quantityTable = QuantityTable::Primary;
    store->data[0].quantityCode = 0x03;
    store->data[0].hasNumber = true;
    store->data[0].number = DecimalNumber{false, 5, {'1', '2', '3', '4', '5'}, 0};
    copyText(store->data[0].baseUnit, "Wh");
    reading.rows = storedRows(*store);
    for (int k = 0; k < i; ++k) reading.data.push_back(store->data[k]);

    const std::vector<ProtocolValue> values = protocolValues(reading);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, "Energie");
    EXPECT_EQ(values[0].value, "12,345");
    EXPECT_EQ(values[0].unit, "kWh");
    EXPECT_EQ(values[1].name, "Flow Temperature");
    EXPECT_EQ(values[1].value, "5");

    reading.parameters = {{"Baudrate", "9600"}, {"Temperatur", "21,5 °C"}};
    const std::vector<ProtocolValue> rowsOfConverter = protocolValues(reading);
    ASSERT_EQ(rowsOfConverter.size(), 2u);
    EXPECT_EQ(rowsOfConverter[1].name, "Temperatur");
    EXPECT_EQ(rowsOfConverter[1].value, "21,5 °C");
}

}  // namespace
