// Info texts: function, device, tariff and storage from DIF and DIFEs, then
// the texts of the VIFEs.

#include <gtest/gtest.h>

#include <string>

#include "frame_builder.h"
#include "mbus/decode/vife_texts.h"

namespace {

// Must stay above infoCases: that table copies this string while it is being initialised, and
// objects in one source file are initialised in the order of their definitions.
const std::string actual0 = "value actual / device 0 / tariff 0 / storage 0";

// The info is a std::string because most rows join actual0 with the VIFE texts at run time.
struct InfoCase {
    const char* block;
    std::string info;
};

// The four fields from DIF and DIFEs come first, then " / " and a text for each VIFE that is not
// hidden. In 93 A2 BD 74, 22 gives "per hour", 3D leaves an empty place between two separators,
// and 74 gives the factor. After FD or FB the next byte is the actual VIF and adds no text, so 9B
// in FD 9B 15 is silent and only 15 is described.
const InfoCase infoCases[] = {
    {"04 13 00 00 00 00", actual0},
    {"44 13 00 00 00 00", "value actual / device 0 / tariff 0 / storage 1"},
    {"14 13 00 00 00 00", "value max / device 0 / tariff 0 / storage 0"},
    {"24 13 00 00 00 00", "value min / device 0 / tariff 0 / storage 0"},
    {"34 13 00 00 00 00", "value error / device 0 / tariff 0 / storage 0"},
    {"84 10 13 00 00 00 00", "value actual / device 0 / tariff 1 / storage 0"},
    {"84 40 13 00 00 00 00", "value actual / device 1 / tariff 0 / storage 0"},
    {"C4 80 41 13 00 00 00 00", "value actual / device 2 / tariff 0 / storage 33"},
    // Ten DIFEs with every field bit set: 10-bit device, 20-bit tariff, 41-bit storage.
    {"C4 FF FF FF FF FF FF FF FF FF 7F 13 00 00 00 00",
     "value actual / device 1023 / tariff 1048575 / storage 2199023255551"},
    {"04 93 22 00 00 00 00", actual0 + " / per hour"},
    {"04 93 FD 22 00 00 00 00", actual0},  // FD hides itself and the next byte
    {"04 93 FF 22 00 00 00 00", actual0},
    {"04 93 A2 FF 22 00 00 00 00", actual0 + " / per hour"},
    {"04 93 3D 00 00 00 00", actual0 + " / "},  // a VIFE without text keeps its separator
    {"04 93 A2 BD 74 00 00 00 00", actual0 + " / per hour /  / Multiplicative correction factor: 0.010000"},
    {"04 FD 9B 15 00 00 00 00", actual0 + " / No data available (undefinded value)."},
    {"04 FB 80 A2 22 00 00 00 00", actual0 + " / per hour / per hour"},
    {"01 7C 01 61 05", actual0 + " / "},                // plain text describes 7C itself
    {"01 FC 01 61 A2 22 05", actual0 + " / per hour"},  // only the VIFE ending the chain
    {"01 FC 00 20 05", actual0 + " / per second"},
};

TEST(RecordInfo, FunctionNumbersAndVifes) {
    for (const InfoCase& c : infoCases) {
        auto rows = decodeBlock(c.block);
        // Fatal on purpose: rows[0] of an empty vector would be undefined behaviour. It also ends
        // the test, so later rows are not run.
        ASSERT_FALSE(rows.empty()) << c.block;
        EXPECT_EQ(rows[0].info, c.info) << c.block;
    }
}

TEST(RecordInfo, VifeTexts) {
    struct Case {
        // An int, so that a failing row prints the code as a hex number and not as a character.
        int vife;
        const char* text;
    };
    // Bit 7 is ignored for 0x95, which reads as 0x15. In 0x50 to 0x5F the two low bits choose the
    // time unit, bit 2 first or last, and bit 3 lower or upper limit: 0x51 is minute, first,
    // lower. For 0x70 to 0x77 the factor is ten to the low three bits minus 6, so 0x74 gives
    // 10^-2. For 0x78 to 0x7B the constant is ten to the low two bits minus 3. 0xFF has a text
    // here, although the info rows with FF show none.
    const Case cases[] = {
        {0x00, "Data valid."},
        {0x1C, "Error: Premature end of record."},
        {0x95, "No data available (undefinded value)."},
        {0x08, ""},
        {0x1F, ""},
        {0x28, "increment per input pulse on input channel 0"},
        {0x2B, "increment per output pulse on output channel 1"},
        {0x33, "per Kxl (Kelvin x Liter"},
        {0x3C, "Accumulation of abs value only if negative contributions"},
        {0x3D, ""},
        {0x51, "Duration of first lower limit exceed [sec...days] minute"},
        {0x5F, "Duration of last upper limit exceed [sec...days] day"},
        {0x62, "Duration of first.. hour"},
        {0x6A, "Date (/time) of begin of first.. "},
        {0x6F, "Date (/time) of end of last.. "},
        {0x6C, ""},
        {0x70, "Multiplicative correction factor: 0.000001"},
        {0x74, "Multiplicative correction factor: 0.010000"},
        {0x77, "Multiplicative correction factor: 10.000000"},
        {0x78, "Additive correction constant: 0.001000"},
        {0x7B, "Additive correction constant: 1.000000"},
        {0x7C, ""},
        {0x7D, "Multiplicative correction factor: 1000"},
        {0xFF, "Next VIFEs and data of this block are manufacturer specific"},
    };
    for (const Case& c : cases) {
        char text[255];
        describeVife(static_cast<std::uint8_t>(c.vife), text);
        EXPECT_STREQ(text, c.text) << std::hex << c.vife;
    }
}

}  // namespace
