// Value texts of data records: every data field coding, the date check and
// the removal of leading zeros.

#include <gtest/gtest.h>

#include "frame_builder.h"

namespace {

struct ValueCase {
    const char* block;  // one record
    const char* value;
};

// VIF 13 (volume) unless the case is about the VIF.
constexpr ValueCase valueCases[] = {
    {"04 13 39 30 00 00", "12345"},
    {"04 13 FF FF FF FF", "-1"},
    {"0C 13 78 56 34 12", "12345678"},
    {"0C 13 34 12 00 00", "1234"},
    {"0C 13 00 00 00 00", "0"},
    {"09 13 AF", "af"},  // nibbles above 9 are shown as hex letters
    {"0E 13 90 78 56 34 12 00", "1234567890"},
    {"0B 13 99 99 F9", "f99999"},  // no sign nibble is interpreted
    {"08 13", "0"},                // selection for readout: no bytes
    {"00 13", " "},
    {"01 13 80", "-128"},
    {"01 13 7F", "127"},
    {"02 13 FF FF", "-1"},
    {"02 13 00 80", "-32768"},
    {"02 13 FF 7F", "32767"},
    {"03 13 FF FF FF", "-1"},  // 24-bit two's complement
    {"05 13 00 00 00 3F", ".500000"},
    {"05 13 00 00 C0 41", "24.000000"},
    {"05 13 00 00 00 BF", "-0.500000"},
    {"05 13 00 00 C0 7F", "nan"},
    {"05 13 00 00 80 7F", "inf"},
    {"05 13 00 00 80 FF", "-inf"},
    {"06 13 00 00 00 80 00 00", "2147483648"},
    {"06 13 00 00 00 00 00 00", "0"},
    {"07 13 FF FF FF FF FF FF FF FF", "-1"},
    {"07 13 00 00 00 00 00 00 00 00", "0"},
    // Variable length: text is sent last character first and kept as it is.
    {"0D 13 03 63 62 61", "abc"},
    {"0D 13 03 30 30 30", "000"},
    {"0D 13 00", ""},
    {"0D 13 C2 34 12", "1234"},
    {"0D 13 C0", "0"},
    {"0D 13 D2 34 12", "-1234"},
    {"0D 13 E2 01 02", "513"},
    {"0D 13 E4 FF FF FF FF", "-1"},
    {"0D 13 E6 01 00 00 00 01 00", "4294967297"},  // up to eight bytes, two's complement
    {"0D 13 E6 01 00 00 00 FF FF", "-4294967295"},
    {"0D 13 E8 01 00 00 00 00 00 00 80", "-9223372036854775807"},
    {"0D 13 E9 01 02 03 04 05 06 07 08 09", "01 02 03 04 05 06 07 08 09 "},  // longer: the bytes as sent
    {"0D 13 FB 0C", "0c 05 16 "},  // FB-FF are reserved: the bytes as sent (here up to the frame end)
    {"0D 13 FB 0C 00 00 00 00 00 00 00 00 00 01", "0c 00 00 00 00 00 00 00 00 00 01 "},
    // Dates: type G (2 bytes) and type F (4 bytes), other codings are invalid.
    {"02 6C 45 13", "5.03.10"},
    {"02 EC 00 45 13", "5.03.10"},  // time point with the extension bit
    {"02 6C 00 00", ".00.00"},
    {"02 6C FF FF", "31.15.127"},
    {"04 6D 1E 0C 45 13", "5.03.10 12:30"},
    {"04 6D 1E 8C 5F 13", "31.03.10 12:30"},  // summer-time bit not shown
    {"0C 6D 78 56 34 12", "invalid format"},
    {"00 6C", "invalid format"},
    {"0D 6D C2 34 12", "invalid format"},
    {"04 FD 30 1E 0C 45 13", "5.03.10 12:30"},  // start of tariff
    {"02 93 62 45 13", "4933"},                 // a duration VIFE makes no date
    {"02 93 A2 62 45 13", "4933"},
    {"02 93 6A 45 13", "5.03.10"},  // date of begin of first
    {"02 93 A2 EF 00 45 13", "5.03.10"},
    {"04 FD B0 00 1E 0C 45 13", "323292190"},  // only the code 30 itself makes a date
    {"02 FB E0 62 45 13", "4933"},             // FB never makes a date
    {"02 7C 01 61 45 13", "4933"},             // plain text never makes a date
};

TEST(RecordValue, EveryCoding) {
    for (const ValueCase& c : valueCases) {
        auto rows = decodeBlock(c.block);
        ASSERT_FALSE(rows.empty()) << c.block;
        EXPECT_EQ(rows[0].value, c.value) << c.block;
    }
}

TEST(RecordValue, ManufacturerSpecificVifShowsHexDump) {
    // FF carries the extension bit, so a VIFE follows it before the data.
    auto rows = decodeBlock("01 7F 0A");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].description, "manufacturer-specific");
    EXPECT_EQ(rows[0].value, "0a ");
    EXPECT_EQ(rows[0].unit, "-");
    EXPECT_EQ(rows[0].info, "-");

    rows = decodeBlock("01 FF 00 0A");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].description, "manufacturer-specific");
    EXPECT_EQ(rows[0].value, "0a ");

    rows = decodeBlock("0D 7F 02 00 AB 04 13 01 00 00 00");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value, "02 00 ab ");  // the LVAR byte is part of the dump
    EXPECT_EQ(rows[1].value, "1");
}

TEST(RecordValue, LongBinaryNumbersOfLvarF0ToFA) {
    // LVAR F0: 16 bytes, shown from the last to the first; the record after
    // the number is read from its own bytes.
    auto rows = decodeBlock("0D 13 F0 10 0F 0E 0D 0C 0B 0A 09 08 07 06 05 04 03 02 AB 04 13 01 00 00 00");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value, "ab02030405060708090a0b0c0d0e0f10");
    EXPECT_EQ(rows[1].description, "Volume");
    EXPECT_EQ(rows[1].value, "1");

    // LVAR FA: 56 bytes; leading zero digits go as for every value.
    std::string block = "0D 13 FA";
    for (int i = 0; i < 55; ++i) block += " 11";
    block += " 00 02 13 05 00";
    rows = decodeBlock(block);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value, std::string(110, '1'));
    EXPECT_EQ(rows[1].value, "5");
}

TEST(RecordValue, SpecialFunctionsEndTheTelegram) {
    const DecodedRow telegramEnd{"telegram end", "-", "-", "-"};
    for (const char* block : {"0F 01 02 03 04", "1F 01 02 03 04", "2F 2F", "04 13 01 00 00 00 2F 2F"}) {
        auto rows = decodeBlock(block);
        ASSERT_FALSE(rows.empty()) << block;
        const DecodedRow& last = rows.back();
        EXPECT_EQ(last.description, telegramEnd.description) << block;
        EXPECT_EQ(last.value, telegramEnd.value) << block;
        EXPECT_EQ(last.unit, telegramEnd.unit) << block;
        EXPECT_EQ(last.info, telegramEnd.info) << block;
    }
}

}  // namespace
