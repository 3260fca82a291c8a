// Plain literals are compiled to CP1252 (the system's texts); UTF-8 is
// written as u8 literals.
// The text conversions at the edge of quorvel-cli: typed UTF-8 into the
// system's CP1252, and CP1252 cells into CSV.

#include <gtest/gtest.h>

#include <string>

#include "cli/output.h"

namespace {

std::string u8s(const char8_t* text) { return reinterpret_cast<const char*>(text); }

TEST(CliOutput, TypedUtf8BecomesCp1252) {
    struct Case {
        std::string utf8;
        std::string cp1252;
    };
    const Case cases[] = {
        {u8s(u8"PT100 (-30...+130°C)"),
         "PT100 (-30...+130\xB0"
         "C)"},
        {u8s(u8"Primäradresse"), "Prim\xE4radresse"},
        {u8s(u8"5 €"), "5 \x80"},  // a CP1252 byte from 0x80..0x9F
        {"\xE2\x82", "??"},        // cut off at the end
        {"a\x80z", "a?z"},         // a stray continuation byte
        {"\xC3(", "?("},           // a lead byte without its continuation
        {"\xE4\xB8\xAD", "?"},     // a character CP1252 has not
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
}

TEST(CliOutput, CsvQuotesOnlyWhereNeededAndConvertsToUtf8) {
    EXPECT_EQ(csvLine({"1", "Volume", "12,5", "say \"hi\"", "a\nb",
                       "\xB0"
                       "C",
                       ""}),
              std::string("1,Volume,\"12,5\",\"say \"\"hi\"\"\",\"a\nb\",") + u8s(u8"°C,\n"));
}

TEST(CliOutput, TableColumnsAlignByCharactersNotBytes) {
    EXPECT_EQ(formatTable({"Parameter", "Wert"}, {{u8s(u8"Primäradresse"), "1"}, {"Baudrate", ""}}),
              u8s(u8"Parameter      Wert\n"
                  "Primäradresse  1\n"
                  "Baudrate\n"));
}

}  // namespace
