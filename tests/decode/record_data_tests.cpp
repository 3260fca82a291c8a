// Records as values to compute with: the value times its unit factor as an
// exact decimal with its base unit, dates as calendar fields, the DIF/DIFE
// fields, and the records that carry no number.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "frame_builder.h"
#include "mbus/decode/record_data.h"
#include "mbus/decode/record_parser.h"

namespace {

// The number is held as text so that the tables can compare exact decimals without any rounding by
// a double.
struct Decoded {
    RecordData data{};
    std::string number;  // formatDecimal, or "none"
};

Decoded firstRecord(const std::string& blockHex) {
    Bytes frame = longFrame(hexBytes(blockHex));
    auto list = std::make_unique<RecordSpanList>();
    splitRecords(frame.data(), static_cast<int>(frame.size()), *list);
    Decoded d;
    // A fatal ASSERT needs a function returning void, so this check only reports; with an empty
    // list the code below still runs for index 0.
    EXPECT_GE(list->count, 1) << blockHex;
    recordData(0, *list, frame.data(), static_cast<int>(frame.size()), d.data);
    char text[256];
    formatDecimal(d.data.number, text, sizeof text);
    // The formatted text counts only when hasNumber is set. "none" keeps a record without a number
    // apart from one whose value is 0.
    d.number = d.data.hasNumber ? text : "none";
    return d;
}

TEST(RecordData, NumberTimesUnitFactorInEveryUnitFamily) {
    struct Case {
        const char* block;
        const char* number;
        const char* baseUnit;
    };
    // The expected number is the raw value times the factor of its VIF, written in the base unit
    // without closing zeros. For 02 5A 6C 02 the raw value is 0x026C = 620, and tenths of a degree
    // make it 62, not 62.0. For 02 FD 48 FC 08 it is 0x08FC = 2300, again in tenths, so 230 V.
    const Case cases[] = {
        {"04 06 39 30 00 00", "12345000", "Wh"},  // 1000 Wh
        {"04 00 39 30 00 00", "12.345", "Wh"},    // 0.001 Wh
        {"04 0E 01 00 00 00", "1000000", "J"},
        {"04 13 39 30 00 00", "12.345", "m3"},
        {"04 10 07 00 00 00", "0.000007", "m3"},  // 10^-6
        {"04 1B 05 00 00 00", "5", "kg"},
        {"02 22 02 00", "7200", "s"},  // hours in seconds
        {"02 27 02 00", "172800", "s"},
        {"02 71 03 00", "180", "s"},  // averaging duration in minutes
        {"02 2B 2C 01", "300", "W"},
        {"02 37 01 00", "10000000", "J/h"},
        {"02 3B 5E 01", "0.35", "m3/h"},
        {"01 40 03", "0.0000003", "m3/min"},  // 10^-7, below the six decimals of the unit text's "%f"
        {"01 48 09", "0.000000009", "m3/s"},  // 10^-9
        {"02 53 01 00", "1", "kg/h"},
        {"02 5A 6C 02", "62", "°C"},
        {"02 5F FF FF", "-1", "°C"},
        {"02 62 D2 00", "21", "K"},
        {"02 69 D0 07", "20", "bar"},
        {"04 FB 00 07 00 00 00", "700000", "Wh"},  // 0.1 MWh
        {"04 FB 09 02 00 00 00", "2000000000", "J"},
        {"04 FB 11 03 00 00 00", "3000", "m3"},
        {"04 FB 19 03 00 00 00", "3000000", "kg"},  // 1000 t
        {"04 FB 21 0F 00 00 00", "1.5", "feet3"},
        {"04 FB 28 01 00 00 00", "100000", "W"},
        {"04 FB 5A 07 00 00 00", "0.7", "°F"},
        {"04 FB 75 07 00 00 00", "0.07", "°C"},
        {"04 FB 7F 02 00 00 00", "20000", "W"},
        {"04 FD 02 19 00 00 00", "2.5", "EUR"},
        {"02 FD 48 FC 08", "230", "V"},
        {"02 FD 40 01 00", "0.000000001", "V"},
        {"02 FD 50 07 00", "0.000000000007", "A"},  // 10^-12
        {"02 FD 1C 60 09", "2400", "Baud"},
        {"0C 78 78 56 34 12", "12345678", ""},       // an identifier has no unit
        {"04 7C 03 48 2F 4B 05 00 00 00", "5", ""},  // plain-text unit: the text is in the description
    };
    for (const Case& c : cases) {
        Decoded d = firstRecord(c.block);
        EXPECT_EQ(d.number, c.number) << c.block;
        EXPECT_STREQ(d.data.baseUnit, c.baseUnit) << c.block;
    }
}

TEST(RecordData, EveryNumericCodingIsExact) {
    struct Case {
        const char* block;
        const char* number;
    };
    // VIF 16 has factor 1 and shows the raw number; VIF 13 divides by 1000. Integers are
    // sign-extended from their own width, so three bytes FF are -1. In the variable-length rows C2
    // and D2 announce two BCD bytes, positive and negative, and E4 four binary bytes with a sign.
    // F0 brings sixteen bytes read without a sign: all ones give 2^128 - 1, not -1.
    const Case cases[] = {
        {"01 16 80", "-128"},
        {"02 16 00 80", "-32768"},
        {"03 16 FF FF FF", "-1"},
        {"04 16 FF FF FF FF", "-1"},
        {"06 16 FF FF FF FF FF FF", "-1"},
        {"07 13 FF FF FF FF FF FF FF 7F", "9223372036854775.807"},  // beyond a double's 53 bits
        {"05 13 00 00 C0 41", "0.024"},                             // 24.0 in litres
        {"05 16 CD CC 8C 3F", "1.10000002"},                        // the float 1.1 as sent
        {"05 16 00 00 00 80", "0"},                                 // -0.0
        {"0A 13 34 12", "1.234"},
        {"0C 16 99 99 99 F9", "-9999999"},  // sign nibble F of the last byte
        {"0E 16 90 78 56 34 12 00", "1234567890"},
        {"0D 16 C2 34 12", "1234"},
        {"0D 16 D2 34 12", "-1234"},
        {"0D 16 E4 FF FF FF FF", "-1"},
        {"0D 16 F0 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF", "340282366920938463463374607431768211455"},
        {"0D 16 E6 01 00 00 00 01 00", "4294967297"},
        {"0D 13 E6 01 00 00 00 01 00", "4294967.297"},
        {"0D 16 E9 01 02 03 04 05 06 07 08 09", "none"},        // more than eight bytes
        {"0D 16 FB 01 02 03 04 05 06 07 08 09 0A 0B", "none"},  // reserved LVAR (11 bytes)
    };
    for (const Case& c : cases) EXPECT_EQ(firstRecord(c.block).number, c.number) << c.block;
}

TEST(RecordData, RecordsWithoutANumber) {
    // Each row has a different reason for having no number: no data bytes, a nibble that is no
    // digit, a float that is not finite, text, or a date VIF on a coding that cannot hold a date.
    // None of them may be reported as a time either.
    for (const char* block : {"00 13", "08 13", "09 13 AF", "0B 13 F9 99 99" /* F is no sign in the middle */,
                              "05 13 00 00 C0 7F" /* nan */, "05 13 00 00 80 7F" /* inf */, "0D FD 11 03 63 62 61",
                              "0C 6D 78 56 34 12" /* date VIF on BCD: invalid format */}) {
        Decoded d = firstRecord(block);
        EXPECT_FALSE(d.data.hasNumber) << block;
        EXPECT_FALSE(d.data.hasTime) << block;
    }
    // Filler bytes still get an entry in the list, so the count check in firstRecord holds;
    // isRecord is what tells them from data.
    Decoded end = firstRecord("2F 2F");
    EXPECT_FALSE(end.data.isRecord);
}

TEST(RecordData, DatesOfTypeGAndF) {
    struct Case {
        const char* block;
        const char* iso;  // "" when out of range
        bool inRange;
        bool invalid;
    };
    // In 45 13 the low five bits of the first byte are the day, 5, and the low nibble of the
    // second is the month, 3. The year joins the upper nibble 1 and the upper three bits 2 as 1 *
    // 8 + 2 = 10. In 1E 0C the minute is 30 and the hour 12. An hour byte 4C adds hundred-year
    // bits of 2: 1900 + 200 + 10 = 2110.
    const Case cases[] = {
        {"02 6C 45 13", "2010-03-05", true, false},
        {"04 6D 1E 0C 45 13", "2010-03-05T12:30", true, false},
        {"04 6D 9E 0C 45 13", "2010-03-05T12:30", true, true},   // invalid bit of the minute byte
        {"04 6D 1E 8C 5F 13", "2010-03-31T12:30", true, false},  // summer-time bit
        {"04 FD 30 1E 0C 45 13", "2010-03-05T12:30", true, false},
        {"02 93 6A 45 13", "2010-03-05", true, false},
        {"02 6C 00 00", "", false, false},
        {"02 6C FF FF", "", false, false},        // day 31, month 15, year 127
        {"04 6D 3C 18 45 13", "", false, false},  // 24:60
        // Type F hundred-year bits (5-6 of the hour byte): 1900 + 100 hy + year, 0 as ever 2000 + year.
        {"04 6D 1E 4C 45 13", "2110-03-05T12:30", true, false},
        {"04 6D 1E 2C 45 13", "2010-03-05T12:30", true, false},
        {"04 6D 1E EC 45 13", "2210-03-05T12:30", true, false},  // and the summer-time bit
    };
    for (const Case& c : cases) {
        Decoded d = firstRecord(c.block);
        // A date field with impossible contents is still a time, never a number: hasTime stays set
        // and inRange alone is false. The invalid bit is separate again, and a time carrying it
        // can be in range.
        ASSERT_TRUE(d.data.hasTime) << c.block;
        EXPECT_FALSE(d.data.hasNumber) << c.block;
        EXPECT_EQ(d.data.time.inRange, c.inRange) << c.block;
        EXPECT_EQ(d.data.time.invalid, c.invalid) << c.block;
        // Rows out of range have no calendar text to compare, so their iso column is left unused.
        if (c.inRange) {
            char iso[32];
            formatIsoTime(d.data.time, iso);
            EXPECT_STREQ(iso, c.iso) << c.block;
        }
    }
}

TEST(RecordData, FunctionStorageTariffAndSubunit) {
    struct Case {
        const char* block;
        RecordFunction function;
        // Wide enough for the longest chain: ten DIFEs and the storage bit of the DIF make a
        // 41-bit storage number.
        unsigned long long storage, tariff, subunit;
    };
    // The DIF holds the function in bits 4 and 5 and the lowest storage bit in bit 6. Each DIFE
    // adds four storage bits, two tariff bits and one subunit bit, lowest first. For C4 80 41 the
    // DIF gives storage 1, the first DIFE nothing, and the second 1 << 5 = 32 and subunit bit 1,
    // so storage 33 and subunit 2.
    const Case cases[] = {
        {"04 13 01 00 00 00", RecordFunction::Actual, 0, 0, 0},
        {"54 13 01 00 00 00", RecordFunction::Maximum, 1, 0, 0},
        {"24 13 01 00 00 00", RecordFunction::Minimum, 0, 0, 0},
        {"34 13 01 00 00 00", RecordFunction::Error, 0, 0, 0},
        {"C4 80 41 13 01 00 00 00", RecordFunction::Actual, 33, 0, 2},
        {"84 10 13 01 00 00 00", RecordFunction::Actual, 0, 1, 0},
        {"84 FF FF 0F 13 01 00 00 00", RecordFunction::Actual, 8190, 15, 3},
    };
    for (const Case& c : cases) {
        Decoded d = firstRecord(c.block);
        EXPECT_TRUE(d.data.isRecord) << c.block;
        EXPECT_EQ(d.data.function, c.function) << c.block;
        EXPECT_EQ(d.data.storage, c.storage) << c.block;
        EXPECT_EQ(d.data.tariff, c.tariff) << c.block;
        EXPECT_EQ(d.data.subunit, c.subunit) << c.block;
    }
}

TEST(RecordData, DecimalsAreWrittenWithoutExponent) {
    struct Case {
        bool negative;
        const char* digits;
        int exponent;
        const char* text;
    };
    // The value is the digits times ten to the exponent: 125 with -1 is 12.5. Zeros behind the
    // point go, so 12500 with -2 is 125, and a zero loses both its sign and its exponent.
    const Case cases[] = {
        {false, "1", -12, "0.000000000001"}, {true, "125", -1, "-12.5"}, {false, "12500", -2, "125"},
        {false, "7", 9, "7000000000"},       {true, "0", 3, "0"},        {false, "1000", -3, "1"},
    };
    for (const Case& c : cases) {
        DecimalNumber number{};
        number.negative = c.negative;
        // The digits are copied as characters without a terminator, so digitCount alone tells
        // where they end and must match the bytes copied.
        number.digitCount = static_cast<std::uint8_t>(std::strlen(c.digits));
        std::memcpy(number.digits, c.digits, number.digitCount);
        number.exponent = static_cast<std::int16_t>(c.exponent);
        char text[256];
        formatDecimal(number, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.digits << "e" << c.exponent;
    }
}

}  // namespace
