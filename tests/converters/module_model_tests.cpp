// Recognition of the converter modules, their parameter rows and the values
// taken from a reading.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mbus/core/fixed_text.h"
#include "converters/module_model.h"
#include "converters/sensor_types.h"
#include "mbus/link/bus_engine.h"
#include "tests/support/scripted_port.h"

namespace {

struct StoredRecord {
    int telegramNo;
    int recordNo;
    const char* value;   // the value text
    const char* number;  // the number as a decimal text ("-2.5", "1e2"); null: the value is no number
};

// A decimal text as the decoder's number: digits, point, exponent.
DecimalNumber decimal(const std::string& text) {
    DecimalNumber number{};
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        number.negative = true;
        ++i;
    }
    int exponent = 0;
    bool point = false;
    for (; i < text.size() && text[i] != 'e'; ++i) {
        if (text[i] == '.') {
            point = true;
            continue;
        }
        if (number.digitCount == 0 && text[i] == '0') {
            if (point) --exponent;
            continue;
        }
        number.digits[number.digitCount++] = text[i];
        if (point) --exponent;
    }
    if (i < text.size()) exponent += std::stoi(text.substr(i + 1));
    if (number.digitCount == 0) {
        number.digits[number.digitCount++] = '0';
        exponent = 0;
    }
    number.exponent = static_cast<std::int16_t>(exponent);
    return number;
}

std::unique_ptr<BusCommand> readingOf(const char* secondaryAddress, std::int32_t primaryAddress,
                                      const std::vector<StoredRecord>& records) {
    auto command = std::make_unique<BusCommand>();
    resetBusCommand(*command);
    command->kind = CommandKind::GetData;
    copyText(command->secondaryAddress, secondaryAddress);
    copyText(command->store.secondaryAddress, secondaryAddress);
    command->store.primaryAddress = primaryAddress;
    for (std::size_t i = 0; i < records.size(); ++i) {
        RecordRow& row = command->store.rows[i];
        row.telegramNo = records[i].telegramNo;
        row.recordNo = records[i].recordNo;
        copyText(row.value, records[i].value);
        RecordData& data = command->store.data[i];
        data.isRecord = true;
        if (records[i].number) {
            data.hasNumber = true;
            data.number = decimal(records[i].number);
        }
    }
    return command;
}

std::vector<std::string> labelsOf(const ModuleModel& model) {
    std::vector<std::string> labels;
    for (int i = 0; i < model.rowCount; ++i) labels.emplace_back(model.rows[i].label);
    return labels;
}

std::vector<std::string> valuesOf(const ModuleModel& model) {
    std::vector<std::string> values;
    for (int i = 0; i < model.rowCount; ++i) values.emplace_back(model.rows[i].value);
    return values;
}

constexpr char temperatureConverter[] = "00001234-QLM-63-2";
constexpr char s0Converter[] = "00004711-QLM-61-2";

}  // namespace

TEST(ClassifyModule, ManufacturerAndVersionDecideTheType) {
    struct Case {
        const char* secondaryAddress;
        const char* type;
    };
    const Case cases[] = {
        {"00001234-QLM-63-2", "T/M-Converter"},
        {"00001234-QLM-61-2", "S0/M-Converter"},
        {"00001234-QLM-62-2", "Fremdgerät"},
        {"00001234-qlm-63-2", "Fremdgerät"},  // case-sensitive
        {"00001234-Qlm-61-2", "Fremdgerät"},
        {"12345678-ABC-1-7", "Fremdgerät"},
        {"", "Fremdgerät"},
        {"0000123A-QLM-63-2", "T/M-Converter"},   // hex digits in the identification
        {"00001234-QLM-063-2", "T/M-Converter"},  // the version is a number, not a text
        // No whole address, whatever it contains.
        {"QLM-61 QLM-63", "Fremdgerät"},
        {"00001234-QLM-630-2", "Fremdgerät"},
        {"00001234-QLM-63-2 ", "Fremdgerät"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(moduleTypeText(classifyModule(c.secondaryAddress)), c.type) << c.secondaryAddress;
    }
    EXPECT_EQ(classifyModule(nullptr), ModuleType::otherDevice);
    // The value itself: manufacturer QLM and the version.
    const std::uint16_t qlm = ('Q' - 64) << 10 | ('L' - 64) << 5 | ('M' - 64);
    EXPECT_EQ(moduleTypeOf({0x26120001, qlm, 63, 0}), ModuleType::temperatureConverter);
    EXPECT_EQ(moduleTypeOf({0x26120002, qlm, 61, 0}), ModuleType::s0Converter);
    EXPECT_EQ(moduleTypeOf({0x26120002, qlm, 62, 0}), ModuleType::otherDevice);
    EXPECT_EQ(moduleTypeOf({0x26120002, static_cast<std::uint16_t>(qlm + 1), 63, 0}), ModuleType::otherDevice);
}

TEST(SetUpParameterRows, EachTypeHasItsRowsWithEmptyValues) {
    ModuleModel model;
    setUpParameterRows(model, ModuleType::otherDevice);
    EXPECT_EQ(labelsOf(model), (std::vector<std::string>{"Baudrate", "Primäradresse"}));

    setUpParameterRows(model, ModuleType::s0Converter);
    EXPECT_EQ(labelsOf(model), (std::vector<std::string>{"Baudrate", "Primäradresse", "Zählerstand aktuell",
                                                         "Zeitstempel", "Zählerstand freeze"}));

    setUpParameterRows(model, ModuleType::temperatureConverter);
    EXPECT_EQ(labelsOf(model),
              (std::vector<std::string>{"Baudrate", "Primäradresse", "Widerstand", "Widerstands-Offset", "Temperatur",
                                        "Sensortyp", "Temperatur-Offset"}));
    EXPECT_EQ(valuesOf(model), std::vector<std::string>(7, ""));
}

// Rows 2 to 4 of the converters; every row of another device after its two
// changeable ones (the values of its first telegram, as many as it sends).
TEST(FixedValueRows, ConvertersRowsTwoToFourAnotherDevicesValueRows) {
    for (int row = 0; row < 40; ++row) {
        const bool fixed = row >= 2 && row <= 4;
        EXPECT_EQ(isFixedValueRow(ModuleType::temperatureConverter, row), fixed) << row;
        EXPECT_EQ(isFixedValueRow(ModuleType::s0Converter, row), fixed) << row;
        EXPECT_EQ(isFixedValueRow(ModuleType::otherDevice, row), row >= 2) << row;
    }
}

// The panel a click on each row opens, per type; rows past a type's layout
// open none.
TEST(PanelOfRow, ChangeableRowsNameTheirPanel) {
    using P = ParameterPanel;
    struct Case {
        ModuleType type;
        std::vector<P> panels;  // rows 0..6
    };
    const Case cases[] = {
        {ModuleType::temperatureConverter,
         {P::baudRate, P::primaryAddress, P::none, P::none, P::none, P::sensorType, P::temperatureOffset}},
        {ModuleType::s0Converter, {P::baudRate, P::primaryAddress, P::none, P::none, P::none, P::none, P::none}},
        {ModuleType::otherDevice, {P::baudRate, P::primaryAddress, P::none, P::none, P::none, P::none, P::none}},
    };
    for (const Case& c : cases) {
        for (int row = 0; row < parameterRowsMax; ++row)
            EXPECT_EQ(panelOfRow(c.type, row), c.panels[row]) << moduleTypeText(c.type) << " row " << row;
        EXPECT_EQ(panelOfRow(c.type, -1), P::none) << moduleTypeText(c.type);
        EXPECT_EQ(panelOfRow(c.type, parameterRowsMax), P::none) << moduleTypeText(c.type);
    }
}

TEST(FillParameterValues, TemperatureConverterRecordsBecomeNumbersUnitsAndSensorLabel) {
    const auto command = readingOf(temperatureConverter, 5,
                                   {{1, 1, "1234.5", "1234.5"},
                                    {1, 2, "-25", "-25"},
                                    {1, 3, "2150", "215.0"},
                                    {1, 4, "7", "7"},
                                    {1, 5, "-15", "-1.5"}});  // VIF 66: the number is in °C, the text counts tenths
    ModuleModel model;
    fillParameterValues(model, *command, 2400);
    EXPECT_EQ(model.type, ModuleType::temperatureConverter);
    EXPECT_EQ(valuesOf(model), (std::vector<std::string>{"2400", "5", "1234.5 Ohm", "-2.5 Ohm", "215.0 °C",
                                                         "NTC10k (-30...+130°C)", "-1.5 °C"}));
    EXPECT_EQ(static_cast<unsigned char>(model.rows[4].value[6]), 0xB0);  // "°" in CP1252
}

// The value texts count, read as atof reads them: a text that is no number
// reads as 0, a sensor code outside the table or with a fraction is cut or
// shows nothing.
TEST(FillParameterValues, TemperatureConverterOddNumbers) {
    struct Case {
        std::vector<StoredRecord> records;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        // A record with a special DIF shows "-" and has no number.
        {{{1, 1, "-", nullptr}, {1, 2, "3", "3"}, {1, 3, "215", "21.5"}, {1, 4, "12", "12"}, {1, 5, "64", "64"}},
         {"2400", "7", "0.0 Ohm", "0.3 Ohm", "21.5 °C", "", "6.4 °C"}},
        // An exponent, a negative temperature, a code with a fraction, a text.
        {{{1, 1, "12.34", "12.34"},
          {1, 2, "100", "1e2"},
          {1, 3, "-400", "-40.0"},
          {1, 4, "3.7", "3.7"},
          {1, 5, "abc", nullptr}},
         {"2400", "7", "12.3 Ohm", "10.0 Ohm", "-40.0 °C", "PT1000 (-30...+130°C)", "0.0 °C"}},
        {{{1, 1, "0", "0"}, {1, 2, "0", "0"}, {1, 3, "0", "0"}, {1, 4, "-1", "-1"}, {1, 5, "0", "0"}},
         {"2400", "7", "0.0 Ohm", "0.0 Ohm", "0.0 °C", "", "0.0 °C"}},
        // Two records only: the missing ones read as 0.
        {{{1, 1, "100", "100"}, {1, 2, "5", "5"}},
         {"2400", "7", "100.0 Ohm", "0.5 Ohm", "0.0 °C", "Widerstandswert", "0.0 °C"}},
    };
    for (const Case& c : cases) {
        const auto command = readingOf(temperatureConverter, 7, c.records);
        ModuleModel model;
        fillParameterValues(model, *command, 2400);
        EXPECT_EQ(valuesOf(model), c.values) << c.records[0].value;
    }
}

TEST(FillParameterValues, RecordsAreCountedAcrossTelegramsUpToTheEndOfTheStore) {
    const auto command = readingOf(
        temperatureConverter, 9,
        {{1, 1, "1000", "1000"}, {1, 2, "10", "10"}, {2, 1, "200", "20.0"}, {2, 2, "1", "1"}, {2, 3, "20", "20"}});
    ModuleModel model;
    fillParameterValues(model, *command, 9600);
    EXPECT_EQ(valuesOf(model), (std::vector<std::string>{"9600", "9", "1000.0 Ohm", "1.0 Ohm", "20.0 °C",
                                                         "PT100 (-30...+130°C)", "2.0 °C"}));

    // A row with telegram number 0 ends the records: what follows it is not read.
    command->store.rows[2].telegramNo = 0;
    fillParameterValues(model, *command, 9600);
    EXPECT_EQ(valuesOf(model),
              (std::vector<std::string>{"9600", "9", "1000.0 Ohm", "1.0 Ohm", "0.0 °C", "Widerstandswert", "0.0 °C"}));
}

TEST(FillParameterValues, NoAnswerFillsFromAnEmptyStore) {
    const auto tm = readingOf(temperatureConverter, noPrimaryAddress, {});
    ModuleModel model;
    fillParameterValues(model, *tm, 300);
    EXPECT_EQ(valuesOf(model),
              (std::vector<std::string>{"300", "", "0.0 Ohm", "0.0 Ohm", "0.0 °C", "Widerstandswert", "0.0 °C"}));

    const auto s0 = readingOf(s0Converter, noPrimaryAddress, {});
    fillParameterValues(model, *s0, 300);
    EXPECT_EQ(valuesOf(model), (std::vector<std::string>{"300", "", "", "", ""}));
}

TEST(FillParameterValues, S0ConverterAndOtherDevicesShowTextsUnchanged) {
    const auto s0 = readingOf(s0Converter, 12,
                              {{1, 1, "000123", "123"},
                               {1, 2, "2026-12-20 19:30", nullptr},
                               {1, 3, "99.5", "99.5"},
                               {1, 4, "ignored", nullptr}});
    ModuleModel model;
    fillParameterValues(model, *s0, 2400);
    EXPECT_EQ(model.type, ModuleType::s0Converter);
    EXPECT_EQ(valuesOf(model), (std::vector<std::string>{"2400", "12", "000123", "2026-12-20 19:30", "99.5"}));

    // The Baudrate row is the tool's own rate, not anything the device reports.
    const auto meter = readingOf("87654321-ABC-1-7", 250, {{1, 1, "38400", "38400"}});
    fillParameterValues(model, *meter, 19200);
    EXPECT_EQ(model.type, ModuleType::otherDevice);
    EXPECT_EQ(valuesOf(model), (std::vector<std::string>{"19200", "250"}));

    // The A field holds 0..255; 0 and 255 show as they are.
    for (std::int32_t address : {0, 255}) {
        const auto other = readingOf("87654321-ABC-1-7", address, {});
        fillParameterValues(model, *other, 19200);
        EXPECT_EQ(valuesOf(model), (std::vector<std::string>{"19200", std::to_string(address)}));
    }
}

TEST(FillParameterValues, UnterminatedTextsInTheRecordStayInsideTheirFields) {
    const auto command = readingOf(s0Converter, 1, {{1, 1, "x", nullptr}});
    std::memset(command->store.rows[0].value, '8', sizeof command->store.rows[0].value);
    ModuleModel model;
    fillParameterValues(model, *command, 2400);
    EXPECT_EQ(std::string(model.rows[1].value), "1");
    EXPECT_EQ(std::string(model.rows[2].value), std::string(255, '8'));
}

TEST(SensorTypes, LabelOfCodeText) {
    struct Case {
        const char* code;
        const char* label;
    };
    const Case cases[] = {
        {"0", "Widerstandswert"},
        {"7", "NTC10k (-30...+130°C)"},
        {"11", "PT1000 (0...+400°C)"},
        {" 10", "PT100 (0...+400°C)"},
        {"", "Widerstandswert"},  // no digits read as 0
        {"12", ""},
        {"-1", ""},
        {"99999999999", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(sensorLabel(c.code), c.label) << c.code;
}

TEST(SensorTypes, CodeOfEveryLabelAndNoneForOtherTexts) {
    for (int i = 0; i < sensorTypeCount; ++i) {
        char code[sensorCodeCapacity] = "x";
        ASSERT_TRUE(sensorCode(sensorTypeLabels[i], code));
        EXPECT_EQ(std::string(code), std::to_string(i));
        EXPECT_STREQ(sensorLabel(code), sensorTypeLabels[i]);
    }
    char code[sensorCodeCapacity] = "5";
    EXPECT_FALSE(sensorCode("PT100", code));
    EXPECT_FALSE(sensorCode("", code));
    EXPECT_FALSE(sensorCode("pt100 (-30...+130°C)", code));
    EXPECT_STREQ(code, "5");  // untouched
}

// A frame in, the rows and the records' numbers out: the reading of the
// engine stores the records with their values, the converter rows take the
// value texts from there, and the records' numbers (what `read --json` and
// the poller give) are what the rows show. The frames carry the converters'
// own records, the temperature offset in the two encodings converters send.
TEST(FillParameterValues, ConverterRowsFromTheirFrames) {
    struct Case {
        const char* name;
        const char* secondaryAddress;  // the device selected; its type decides the rows
        Bytes records;
        std::vector<std::string> values;
        std::vector<std::string> numbers;  // records 2, 3 and 5 with their base units; empty: not compared
    };
    const Case cases[] = {
        {"T/M-Converter",
         "26120001-QLM-63-0",
         {0x05, 0x7C, 0x03, 'm',  'h', 'O', 0xB8, 0x9E, 0xD8, 0x42,  // resistance, 32-bit real 108.31 Ohm
          0x02, 0xFC, 0x03, 'm',  'h', 'O', 0x7A, 0xE7, 0xFF,        // resistance offset -25 tenths
          0x02, 0x66, 0xD5, 0x00,                                    // temperature 213 x 0.1 °C
          0x41, 0x7C, 0x03, 'p',  'y', 'T', 0x01,                    // sensor type 1
          0x41, 0xE7, 0x7A, 0xF1},                                   // temperature offset -15 tenths
         {"2400", "1", "108.3 Ohm", "-2.5 Ohm", "21.3 °C", "PT100 (-30...+130°C)", "-1.5 °C"},
         {"-2.5 ", "21.3 °C", "-1.5 °C"}},  // the plain-text unit "Ohm" is in the description
        {"T/M-Converter, temperature offset with VIF 66",
         "26120001-QLM-63-0",
         {0x05, 0x7C, 0x03, 'm',  'h', 'O', 0xB8, 0x9E, 0xD8, 0x42,  // resistance, 32-bit real 108.31 Ohm
          0x02, 0xFC, 0x03, 'm',  'h', 'O', 0x7A, 0x00, 0x00,        // resistance offset 0
          0x02, 0x66, 0xD5, 0x00,                                    // temperature 213 x 0.1 °C
          0x41, 0x7C, 0x03, 'p',  'y', 'T', 0x01,                    // sensor type 1
          0x41, 0x66, 0xF1},                                         // temperature offset -15 x 0.1 °C
         {"2400", "1", "108.3 Ohm", "0.0 Ohm", "21.3 °C", "PT100 (-30...+130°C)", "-1.5 °C"},
         {"0 ", "21.3 °C", "-1.5 °C"}},
        {"T/M-Converter at the edges",
         "26120001-QLM-63-0",
         {0x05, 0x7C, 0x03, 'm',  'h', 'O', 0x00, 0x88, 0xBB, 0x44,  // 1500.25 Ohm
          0x02, 0xFC, 0x03, 'm',  'h', 'O', 0x7A, 0x0A, 0x00,        // +10 tenths
          0x02, 0x66, 0x38, 0xFF,                                    // -200 x 0.1 °C
          0x41, 0x7C, 0x03, 'p',  'y', 'T', 0x0B,                    // the last sensor type, 11
          0x41, 0xE7, 0x7A, 0x40},                                   // +64 tenths
         {"2400", "1", "1500.2 Ohm", "1.0 Ohm", "-20.0 °C", "PT1000 (0...+400°C)", "6.4 °C"},
         {"1 ", "-20 °C", "6.4 °C"}},
        {"S0/M-Converter",
         "26120002-QLM-61-0",
         {0x04, 0xFD, 0x3A, 0x7B, 0x00, 0x00, 0x00,   // count 123
          0x04, 0x6D, 0x1E, 0x13, 0xB4, 0x1C,         // time stamp
          0x44, 0xFD, 0x3A, 0x63, 0x00, 0x00, 0x00},  // frozen count 99
         {"2400", "1", "123", "20.12.13 19:30", "99"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness harness;
        harness.device->answer({});        // SND_NKE to 255: nobody answers
        harness.device->answer({{0xE5}});  // the selection
        // The converter's own header: a reading takes no other device's answer.
        SecondaryAddress address;
        ASSERT_TRUE(parseSecondaryAddress(c.secondaryAddress, address));
        std::uint8_t wire[8];
        secondaryAddressToWire(address, wire);
        Bytes data(wire, wire + 8);
        for (std::uint8_t b : {0x2A, 0x00, 0x00, 0x00}) data.push_back(b);
        data.insert(data.end(), c.records.begin(), c.records.end());
        harness.device->answer({longFrame(0x08, 0x01, 0x72, data)});
        auto command = std::make_unique<BusCommand>();
        resetBusCommand(*command);
        command->port = harness.port();
        command->baudRate = 2400;
        command->kind = CommandKind::GetData;
        copyText(command->secondaryAddress, c.secondaryAddress);
        harness.engine.run(*command);
        ASSERT_EQ(command->store.failedTelegram, 0);

        ModuleModel model;
        fillParameterValues(model, *command, 2400);
        EXPECT_EQ(valuesOf(model), c.values);

        std::vector<std::string> numbers;
        for (int record : {2, 3, 5}) {
            if (c.numbers.empty()) break;
            const RecordData& data = command->store.data[record - 1];
            ASSERT_TRUE(data.hasNumber) << record;
            EXPECT_FALSE(data.hasOffset) << record;  // the maker's 7A counts tenths, it is no constant
            char text[256];
            formatDecimal(data.number, text, sizeof text);
            numbers.push_back(std::string(text) + " " + data.baseUnit);
        }
        EXPECT_EQ(numbers, c.numbers);
    }
}
