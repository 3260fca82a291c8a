// Recognition of the converter modules, their parameter rows and the values
// taken from a reading.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mbus/core/fixed_text.h"
#include "modules/module_model.h"
#include "modules/sensor_types.h"

namespace {

// The value is only borrowed: readingOf copies the text into the store, so string literals and
// short-lived lists will do.
struct StoredRecord {
    int telegramNo;
    int recordNo;
    const char* value;
};

// Builds a GetData command as fillParameterValues receives it after a reading. The reset must come
// first, because rows without an entry in the list keep what resetBusCommand leaves there, and the
// tests with few or no records need those rows to end the store.
std::unique_ptr<BusCommand> readingOf(const char* secondaryAddress, const char* primaryAddress,
                                      const std::vector<StoredRecord>& records) {
    auto command = std::make_unique<BusCommand>();
    resetBusCommand(*command);
    command->kind = CommandKind::GetData;
    // Command and store get the same address, so the tests hold whichever of the two the model is
    // classified by.
    copyText(command->secondaryAddress, secondaryAddress);
    copyText(command->store.secondaryAddress, secondaryAddress);
    copyText(command->store.primaryAddress, primaryAddress);
    // Entry i goes to row i whatever its telegram and record numbers say. The index is not checked
    // against the store, so a list must not be longer than the store has rows; the longest one
    // here has five entries.
    for (std::size_t i = 0; i < records.size(); ++i) {
        RecordRow& row = command->store.rows[i];
        row.telegramNo = records[i].telegramNo;
        row.recordNo = records[i].recordNo;
        copyText(row.value, records[i].value);
    }
    return command;
}

// Reads just the first rowCount rows, so comparing the result checks the number of rows along with
// their texts and order.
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

// Both carry the manufacturer QLM; the version, 63 or 61, is what tells the two converters apart.
constexpr char temperatureConverter[] = "00001234-QLM-63-2";
constexpr char s0Converter[] = "00004711-QLM-61-2";

}  // namespace

// Checks the decision twice: from the address text through classifyModule, and from the already
// decoded fields through moduleTypeOf.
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
    // A null pointer counts as no address and gives the same type as a text that cannot be read as
    // one.
    EXPECT_EQ(classifyModule(nullptr), ModuleType::otherDevice);
    // The value itself: manufacturer QLM and the version.
    const std::uint16_t qlm = ('Q' - 64) << 10 | ('L' - 64) << 5 | ('M' - 64);
    // Each letter takes five bits, counted from A = 1: Q = 17, L = 12 and M = 13 give 17 * 1024 +
    // 12 * 32 + 13 = 17805.
    EXPECT_EQ(moduleTypeOf({0x26120001, qlm, 63, 0}), ModuleType::temperatureConverter);
    EXPECT_EQ(moduleTypeOf({0x26120002, qlm, 61, 0}), ModuleType::s0Converter);
    EXPECT_EQ(moduleTypeOf({0x26120002, qlm, 62, 0}), ModuleType::otherDevice);
    // One more turns the last letter into N, so the right version with a wrong manufacturer is
    // still another device. The cast is needed because qlm + 1 is an int, which the braces would
    // refuse to narrow.
    EXPECT_EQ(moduleTypeOf({0x26120002, static_cast<std::uint16_t>(qlm + 1), 63, 0}), ModuleType::otherDevice);
}

// One model is set up three times without a reset in between, so each call has to replace the
// former layout; it grows from 2 to 5 to 7 rows.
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

// Rows 2 to 4 show what the converter itself measured or stored, and no panel opens for them.
// Another device has only rows 0 and 1, so nothing is fixed there.
TEST(FixedValueRows, OnlyRowsTwoToFourOfTheConverters) {
    // The loop runs to the longest layout, so rows 5 and 6, which an S0 converter does not have,
    // are asked about as well.
    for (int row = 0; row < parameterRowsMax; ++row) {
        const bool fixed = row >= 2 && row <= 4;
        EXPECT_EQ(isFixedValueRow(ModuleType::temperatureConverter, row), fixed) << row;
        EXPECT_EQ(isFixedValueRow(ModuleType::s0Converter, row), fixed) << row;
        EXPECT_FALSE(isFixedValueRow(ModuleType::otherDevice, row)) << row;
    }
}

// The panel a click on each row opens, per type; rows past a type's layout
// open none.
TEST(PanelOfRow, ChangeableRowsNameTheirPanel) {
    using P = ParameterPanel;
    struct Case {
        ModuleType type;
        // Needs an entry for each row below parameterRowsMax, since the loop indexes the list
        // without a check.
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
        // The row numbers just before and just after the valid range must give no panel instead of
        // reading outside a table.
        EXPECT_EQ(panelOfRow(c.type, -1), P::none) << moduleTypeText(c.type);
        EXPECT_EQ(panelOfRow(c.type, parameterRowsMax), P::none) << moduleTypeText(c.type);
    }
}

// Record n lands in row n + 1, below the baud rate and the primary address. Record 1 is shown in
// whole ohms as sent, while records 2, 3 and 5 count tenths: "-25" becomes -2.5 Ohm, "2150"
// becomes 215.0 °C. Record 4 is a sensor code, and 7 selects the NTC10k label.
TEST(FillParameterValues, TemperatureConverterRecordsBecomeNumbersUnitsAndSensorLabel) {
    const auto command = readingOf(temperatureConverter, "5",
                                   {{1, 1, "1234.5"}, {1, 2, "-25"}, {1, 3, "2150"}, {1, 4, "7"}, {1, 5, "-15"}});
    ModuleModel model;
    fillParameterValues(model, *command, 2400);
    EXPECT_EQ(model.type, ModuleType::temperatureConverter);
    EXPECT_EQ(valuesOf(model), (std::vector<std::string>{"2400", "5", "1234.5 Ohm", "-2.5 Ohm", "215.0 °C",
                                                         "NTC10k (-30...+130°C)", "-1.5 °C"}));
    // In "215.0 °C" the degree sign is at index 6. In UTF-8 that byte would be 0xC2, so the
    // literals above match only when they are compiled to CP1252 as well.
    EXPECT_EQ(static_cast<unsigned char>(model.rows[4].value[6]), 0xB0);  // "°" in CP1252
}

// A text that is no clean number never stops the fill. The leading number counts and anything
// unreadable is 0: "1e2" is 100 tenths and shows 10.0 Ohm, "3 x" is sensor code 3. Code 12 has no
// label and leaves its row empty, whereas a missing code reads as 0 and shows "Widerstandswert".
TEST(FillParameterValues, TemperatureConverterOddValueTexts) {
    struct Case {
        std::vector<StoredRecord> records;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        // A record with a special DIF shows "-": it reads as 0.
        {{{1, 1, "-"}, {1, 2, "3"}, {1, 3, " 215"}, {1, 4, "12"}, {1, 5, "64"}},
         {"2400", "7", "0.0 Ohm", "0.3 Ohm", "21.5 °C", "", "6.4 °C"}},
        // Leading number only, exponent, sensor code with trailing text.
        {{{1, 1, "12.34abc"}, {1, 2, "1e2"}, {1, 3, "-400"}, {1, 4, "3 x"}, {1, 5, "abc"}},
         {"2400", "7", "12.3 Ohm", "10.0 Ohm", "-40.0 °C", "PT1000 (-30...+130°C)", "0.0 °C"}},
        // Two records only: the missing ones are empty texts.
        {{{1, 1, "100"}, {1, 2, "5"}}, {"2400", "7", "100.0 Ohm", "0.5 Ohm", "0.0 °C", "Widerstandswert", "0.0 °C"}},
    };
    for (const Case& c : cases) {
        const auto command = readingOf(temperatureConverter, "7", c.records);
        ModuleModel model;
        fillParameterValues(model, *command, 2400);
        // The first record's text names the failing case, so each case needs at least one record.
        EXPECT_EQ(valuesOf(model), c.values) << c.records[0].value;
    }
}

// Five records split over two telegrams count as 1 to 5 by their position in the store, not by
// recordNo, which starts again at 1 in the second telegram. So "200" is the third record, the
// temperature 20.0 °C, and "1" the fourth, the sensor code of PT100.
TEST(FillParameterValues, RecordsAreCountedAcrossTelegramsUpToTheEndOfTheStore) {
    const auto command =
        readingOf(temperatureConverter, "9", {{1, 1, "1000"}, {1, 2, "10"}, {2, 1, "200"}, {2, 2, "1"}, {2, 3, "20"}});
    ModuleModel model;
    fillParameterValues(model, *command, 9600);
    EXPECT_EQ(valuesOf(model), (std::vector<std::string>{"9600", "9", "1000.0 Ohm", "1.0 Ohm", "20.0 °C",
                                                         "PT100 (-30...+130°C)", "2.0 °C"}));

    // A row with telegram number 0 ends the records: what follows it is not read.
    command->store.rows[2].telegramNo = 0;
    // Rows 3 and 4 of the store still hold "1" and "20", and the model still shows the former
    // values. The new fill has to ignore the first and overwrite the second.
    fillParameterValues(model, *command, 9600);
    EXPECT_EQ(valuesOf(model),
              (std::vector<std::string>{"9600", "9", "1000.0 Ohm", "1.0 Ohm", "0.0 °C", "Widerstandswert", "0.0 °C"}));
}

// The type comes from the secondary address alone, so the rows appear even when the device sent
// nothing. The temperature converter turns missing texts into numbers and shows zeros; the S0
// converter copies texts, so its rows stay empty.
TEST(FillParameterValues, NoAnswerFillsFromAnEmptyStore) {
    const auto tm = readingOf(temperatureConverter, "", {});
    ModuleModel model;
    fillParameterValues(model, *tm, 300);
    EXPECT_EQ(valuesOf(model),
              (std::vector<std::string>{"300", "", "0.0 Ohm", "0.0 Ohm", "0.0 °C", "Widerstandswert", "0.0 °C"}));

    // The model still has seven rows from the temperature converter and must shrink to five.
    const auto s0 = readingOf(s0Converter, "", {});
    fillParameterValues(model, *s0, 300);
    EXPECT_EQ(valuesOf(model), (std::vector<std::string>{"300", "", "", "", ""}));
}

// The first three records are copied as texts, so "000123" keeps its zeros. The fourth has no row
// in this layout and is dropped.
TEST(FillParameterValues, S0ConverterAndOtherDevicesShowTextsUnchanged) {
    const auto s0 =
        readingOf(s0Converter, "12", {{1, 1, "000123"}, {1, 2, "2026-12-20 19:30"}, {1, 3, "99.5"}, {1, 4, "ignored"}});
    ModuleModel model;
    fillParameterValues(model, *s0, 2400);
    EXPECT_EQ(model.type, ModuleType::s0Converter);
    EXPECT_EQ(valuesOf(model), (std::vector<std::string>{"2400", "12", "000123", "2026-12-20 19:30", "99.5"}));

    // The Baudrate row is the tool's own rate, not anything the device reports.
    const auto meter = readingOf("87654321-ABC-1-7", "250", {{1, 1, "38400"}});
    // The two rows of another device leave no place for records, so "38400" appears nowhere.
    fillParameterValues(model, *meter, 19200);
    EXPECT_EQ(model.type, ModuleType::otherDevice);
    EXPECT_EQ(valuesOf(model), (std::vector<std::string>{"19200", "250"}));
}

TEST(FillParameterValues, UnterminatedTextsInTheRecordStayInsideTheirFields) {
    const auto command = readingOf(s0Converter, "1", {{1, 1, "x"}});
    // Filling the whole field overwrites its terminating zero too, so a copy that looks only for
    // the zero would run on into the next field.
    std::memset(command->store.primaryAddress, '7', sizeof command->store.primaryAddress);
    std::memset(command->store.rows[0].value, '8', sizeof command->store.rows[0].value);
    ModuleModel model;
    fillParameterValues(model, *command, 2400);
    // The model's texts must end with a zero of their own, or building the string would read on;
    // the lengths expected are 32 and 255 characters.
    EXPECT_EQ(std::string(model.rows[1].value), std::string(32, '7'));
    EXPECT_EQ(std::string(model.rows[2].value), std::string(255, '8'));
}

// An unknown code gives an empty text and not a null pointer, which EXPECT_STREQ would tell apart.
// That includes a number too large for 32 bits.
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

// Label to code and back must return the same label. The position in sensorTypeLabels is the code
// itself, so moving or inserting a label changes the code that goes with each label behind it.
TEST(SensorTypes, CodeOfEveryLabelAndNoneForOtherTexts) {
    for (int i = 0; i < sensorTypeCount; ++i) {
        // Starts with a wrong text, so a call that reports success without writing the code is
        // noticed.
        char code[sensorCodeCapacity] = "x";
        ASSERT_TRUE(sensorCode(sensorTypeLabels[i], code));
        EXPECT_EQ(std::string(code), std::to_string(i));
        EXPECT_STREQ(sensorLabel(code), sensorTypeLabels[i]);
    }
    char code[sensorCodeCapacity] = "5";
    // Only the whole label counts, in its exact case. "PT100" alone would fit two labels with
    // different temperature ranges.
    EXPECT_FALSE(sensorCode("PT100", code));
    EXPECT_FALSE(sensorCode("", code));
    EXPECT_FALSE(sensorCode("pt100 (-30...+130°C)", code));
    EXPECT_STREQ(code, "5");  // untouched
}
