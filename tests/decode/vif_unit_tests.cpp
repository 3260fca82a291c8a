// Descriptions from the VIF and unit texts with their decimal factors.

#include <gtest/gtest.h>

#include <string>

#include "frame_builder.h"
#include "mbus/decode/unit_texts.h"
#include "mbus/decode/vif_descriptions.h"

namespace {

// One row of the table below: the bytes between DIF and data, and the exact texts expected for
// them. Blanks and trailing zeros count, so " 100 m3" and "1.0 GJ" have to match character by
// character.
struct VifCase {
    // A byte with the top bit set announces another one, which has to be in this string too: "93
    // 22" is code 13 plus a VIFE. Without the 22, the first data byte would be read as the VIFE.
    // After FB or FD the next byte is the code in that extension table.
    const char* vif;  // VIF part; the record is DIF 04 with four data bytes
    const char* description;
    const char* unit;
};

constexpr VifCase vifCases[] = {
    {"13", "Volume", "0.001 m3"},
    {"93 22", "Volume", "0.001 m3"},
    {"14", "Volume", "0.01 m3"},
    {"16", "Volume", "m3"},
    {"17", "Volume", "10 m3"},
    {"00", "Energy", "0.001 Wh"},
    {"03", "Energy", "Wh"},
    {"06", "Energy", "1000 Wh"},
    {"0E", "Energy", "1000000 J"},
    {"1B", "Mass", "kg"},
    {"22", "On Time", "hour"},
    {"25", "Operating Time", "minute"},
    {"2B", "Power", "W"},
    {"33", "Power", "1000 J/h"},
    {"3B", "Volume Flow", "0.001 m3/h"},
    {"4B", "Volume Flow ext.", "0.000001 m3/s"},
    {"46", "Volume Flow ext.", "0.1 m3/min"},
    {"52", "Mass Flow", "0.1 kg/h"},
    {"59", "Flow Temperature", "0.01 grad C"},
    {"5F", "Return Temperature", "grad C"},
    {"62", "Temperature-Diff.", "0.1 K"},
    {"64", "External Temperature", "0.001 grad C"},
    {"69", "Pressure", "0.01 bar"},
    {"6D", "Time Point", ""},
    {"6E", "H.C.A.", ""},
    {"6F", "Unknown", ""},
    {"71", "Averaging Duration", "minute"},
    {"73", "Averaging Duration", "day"},
    {"76", "Actuality Duration", "hour"},
    {"78", "Fabrication No", ""},
    {"79", "Identification", ""},
    {"7A", "Bus Address", ""},
    {"7B", "Unknown", ""},
    {"7D", "Unknown", ""},
    {"7E", "Unknown", ""},
    {"FE 00", "Unknown", ""},
    // Factors below 10^-6 are printed exactly instead of as "0.".
    {"40", "Volume Flow ext.", "0.0000001 m3/min"},
    {"48", "Volume Flow ext.", "0.000000001 m3/s"},
    {"49", "Volume Flow ext.", "0.00000001 m3/s"},
    {"4A", "Volume Flow ext.", "0.0000001 m3/s"},
    // FB extension table.
    {"FB 00", "Energy", "0.1 MWh"},
    {"FB 01", "Energy", "1.0 MWh"},
    {"FB 09", "Energy", "1.0 GJ"},
    {"FB 10", "Volume", " 100 m3"},
    {"FB 11", "Volume", "1000 m3"},
    {"FB 19", "Mass", "1000 t"},
    {"FB 21", "Volume", "0.1 feet3"},
    {"FB 24", "Volume Flow", "0.001 american gallon/min"},
    {"FB 26", "Volume Flow", "american gallon/h"},
    {"FB 28", "Power", "0.1 MW"},
    {"FB 31", "Power", "1.0 GJ/h"},
    {"FB 5A", "Flow Temperature", "0.100 °F"},
    {"FB 67", "External Temperature", "1.000 °F"},
    {"FB 71", "Cold/Warm Temp.-Limit", "0.010 °F"},
    {"FB 74", "Cold/Warm Temp.-Limit", "0.001 grad C"},
    {"FB 75", "Cold/Warm Temp.-Limit", "0.010 grad C"},
    {"FB 78", "Cumul. count max. power", "0.001 W"},
    {"FB 7F", "Cumul. count max. power", "10000.000 W"},
    {"FB 02", "Unknown", ""},
    {"FB 20", "Unknown", ""},
    {"FB 82 00", "Unknown", ""},
    // FD extension table.
    {"FD 00", "Credit in EURO", "0.001000"},
    {"FD 02", "Credit in EURO", "0.100000"},
    {"FD 07", "Debit in EURO", "1.000000"},
    {"FD 0B", "Identification", ""},
    {"FD 1C", "Baudrate", "Baud"},
    {"FD 1D", "Response Delay Time", "BitTimes"},
    {"FD 19", "Unknown", ""},
    {"FD 24", "Storage Interval in second", ""},
    {"FD 26", "Storage Interval in hour", ""},
    {"FD 2D", "Duration since last readout minute", ""},
    {"FD 29", "Storage Interval year(s)", ""},
    {"FD 31", "Duration of tariff", ""},
    {"FD 36", "Period of tariff [sec to days]", ""},
    {"FD 3A", "dimensionless / no VIF", ""},
    {"FD 49", "Volts", "1.000000 V"},
    {"FD 46", "Volts", "0.001000 V"},
    {"FD 43", "Volts", "0.000001 V"},
    {"FD 40", "Volts", "0.000000001 V"},
    {"FD 4F", "Volts", "1000000.000000 V"},
    {"FD 5C", "Ampere", "1.000000 A"},
    {"FD 50", "Ampere", "0.000000000001 A"},
    {"FD 6A", "Duration since last cumulation month", ""},
    {"FD 6F", "Operating time battery year", ""},
    {"FD 70", "Date and time of battery change", ""},
    {"FD 71", "Unknown", ""},
    {"FD B0 00", "Start of tariff", ""},
    {"FD A6 00", "Storage Interval in hour", ""},
};

TEST(VifAndUnit, DescriptionAndUnitOfEveryTable) {
    for (const VifCase& c : vifCases) {
        // For "13" this builds 04 13 00 00 00 00. The data can stay zero because only the
        // description and the unit are compared, and these come from the VIF bytes.
        auto rows = decodeBlock(std::string("04 ") + c.vif + " 00 00 00 00");
        // Stops the test before rows[0] is read from an empty list; the EXPECT lines after it let
        // the remaining cases run.
        ASSERT_FALSE(rows.empty()) << c.vif;
        EXPECT_EQ(rows[0].description, c.description) << "VIF " << c.vif;
        EXPECT_EQ(rows[0].unit, c.unit) << "VIF " << c.vif;
    }
}

TEST(VifAndUnit, DegreeSignIsTheSingleByteB0) {
    auto rows = decodeBlock("04 FB 5A 00 00 00 00");
    ASSERT_FALSE(rows.empty());
    // The literal is split because a hex escape takes every hex digit that follows: "\xB0F" would
    // be one escape with the value B0F, not the byte B0 and the letter F. Writing the byte as an
    // escape also keeps this check independent of the encoding of the source file.
    EXPECT_EQ(rows[0].unit, std::string("0.100 \xB0"
                                        "F"));
}

// After VIF 7C or FC comes a length byte and then that many characters in reverse order. In 01 7C
// 03 63 62 61 05 the length is 3, the bytes 63 62 61 are "cba" and read backwards give "abc", and
// 05 is the value. With FC a VIFE, here 22, stands between text and data. A length of 0 gives an
// empty description.
TEST(VifAndUnit, PlainTextVifIsSentLastCharacterFirst) {
    struct Case {
        const char* block;
        const char* description;
    };
    const Case cases[] = {
        {"01 7C 03 63 62 61 05", "abc"},
        {"01 7C 00 05", ""},
        {"01 FC 02 62 61 22 05", "ab"},
    };
    for (const Case& c : cases) {
        auto rows = decodeBlock(c.block);
        // Exactly one row shows that the length byte, the text and the VIFE were all skipped; a
        // wrong skip would shift the data byte or leave bytes over for a second record.
        ASSERT_EQ(rows.size(), 1u) << c.block;
        EXPECT_EQ(rows[0].description, c.description) << c.block;
        EXPECT_EQ(rows[0].value, "5") << c.block;
        EXPECT_EQ(rows[0].unit, "") << c.block;
    }
}

TEST(VifAndUnit, ManufacturerSpecificOnlyFor7FAndFF) {
    // FF is 7F with the extension bit set, so it needs a VIFE, here 00, before the data byte 0A.
    for (const char* block : {"01 7F 0A", "01 FF 00 0A"}) {
        EXPECT_EQ(decodeBlock(block)[0].description, "manufacturer-specific") << block;
    }
    // The neighbouring code 7E has no description of its own, yet its data is still decoded as an
    // integer: 0A gives 10.
    auto rows = decodeBlock("01 7E 0A");
    EXPECT_EQ(rows[0].description, "Unknown");
    EXPECT_EQ(rows[0].value, "10");
}

TEST(VifAndUnit, DurationNames) {
    // Both lists are indexed by the code 0 to 3. They overlap in hour and day at different
    // positions, so code 2 is an hour in the short list but a month in the long one.
    const char* shortNames[] = {"second", "minute", "hour", "day"};
    const char* longNames[] = {"hour", "day", "month", "year"};
    for (int code = 0; code < 4; ++code) {
        EXPECT_STREQ(durationUnit(code), shortNames[code]);
        EXPECT_STREQ(longDurationUnit(code), longNames[code]);
    }
}

// The printed factor is 10^(n - offset): n 2 with offset 3 gives 0.1, and n 7 gives 10000. When
// both are equal the factor is 1 and only the unit is printed. Small factors need all their
// decimals, as 0 with offset 9 shows.
TEST(VifAndUnit, FormatScale) {
    struct Case {
        int n;
        int offset;
        const char* expected;
    };
    const Case cases[] = {
        {0, 3, "0.001 Wh"},     {2, 3, "0.1 Wh"},         {3, 3, "Wh"}, {7, 3, "10000 Wh"}, {0, 6, "0.000001 Wh"},
        {0, 7, "0.0000001 Wh"}, {0, 9, "0.000000001 Wh"},
    };
    for (const Case& c : cases) {
        char text[255];
        formatScale(c.n, c.offset, "Wh", text);
        EXPECT_STREQ(text, c.expected) << c.n << " " << c.offset;
    }
}

}  // namespace
