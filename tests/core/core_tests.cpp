// The seams of the portable core and the code page of the build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mbus/core/baud_rates.h"
#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"
#include "mbus/core/secondary_address.h"

// Checks the core helpers that other code builds on: bounded text copies, the debug sink, the baud
// rate table and the text form of secondary addresses. The tests call the functions directly,
// without a port or an engine. Most are driven by tables of cases whose text or rate goes into the
// trace, so a failure names its row. The only state that outlives a call here is the debug sink,
// which its test installs and then clears.
TEST(CodePage, LiteralsAreWindows1252Bytes) {
    const char degree[] = "°";
    // One byte plus the terminator; a UTF-8 literal would take two bytes for the sign and make the
    // size 3.
    ASSERT_EQ(sizeof degree, 2u);
    EXPECT_EQ(static_cast<unsigned char>(degree[0]), 0xB0);
    const char umlaut[] = "ä";
    EXPECT_EQ(static_cast<unsigned char>(umlaut[0]), 0xE4);
}

TEST(DebugProtocol, SinkReceivesFormattedTextAndLongLinesAreCut) {
    std::vector<std::string> lines;
    // The sink holds a reference to the local vector, so it has to be replaced before the test
    // returns.
    setDebugProtocolSink([&](const char* text) { lines.emplace_back(text); });
    debugProtocol("timeout = %d ms\n", 398);
    std::string longArg(10000, 'x');
    debugProtocol("%s", longArg.c_str());
    setDebugProtocolSink({});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "timeout = 398 ms\n");
    // The 10000 characters arrive as one line of 4095, not split over several calls.
    EXPECT_EQ(lines[1].size(), 4095u);
}

TEST(FixedText, CopyAndFormatStayInsideTheArray) {
    char text[8];
    copyText(text, "0123456789");
    // Eight bytes hold seven characters and the terminator.
    EXPECT_STREQ(text, "0123456");
    formatText(text, "%d-%s", 42, "abcdefgh");
    // "42-" takes three of the seven places, so four letters of the argument remain.
    EXPECT_STREQ(text, "42-abcd");
    copyText(text, nullptr);
    EXPECT_STREQ(text, "");
}

TEST(BaudRates, TableShape) {
    // Ascending, normal rates first, switch CIs B8..BF in order, texts as the
    // lists show the rates.
    ASSERT_EQ(sizeof baudRateTable / sizeof baudRateTable[0], static_cast<std::size_t>(baudRateCount));
    for (int i = 0; i < baudRateCount; ++i) {
        const BaudRateRow& row = baudRateTable[i];
        SCOPED_TRACE(row.text);
        EXPECT_EQ(std::to_string(row.rate), row.text);
        // The CI follows from the position: the first row has B8 and the eighth B8 + 7 = BF, so a
        // rate inserted in the middle would shift those after it.
        EXPECT_EQ(row.switchCi, 0xB8 + i);
        EXPECT_EQ(row.extended, i >= normalBaudRateCount);
        EXPECT_EQ(baudRatePosition(row.rate), i);
        if (i > 0) {
            EXPECT_GT(row.rate, baudRateTable[i - 1].rate);
        }
    }
}

TEST(BaudRates, RatesOutsideTheTableTakeTheSlowTiming) {
    // 2401 shows that the lookup is exact and does not round to the neighbouring 2400.
    for (std::int32_t rate : {0, 110, 2401, 57600, -9600}) {
        EXPECT_EQ(baudRatePosition(rate), -1) << rate;
        EXPECT_EQ(findBaudRate(rate), nullptr) << rate;
        EXPECT_EQ(baudTiming(rate), BaudTiming::Slow) << rate;
    }
    EXPECT_EQ(baudTiming(2400), BaudTiming::Medium);
    EXPECT_EQ(baudTiming(9600), BaudTiming::Fast);
}

// The one text form: what secondaryAddressText writes, parseSecondaryAddress
// reads back as a whole address, hex digits and the wildcard f included.
TEST(SecondaryAddress, TextFormAndBack) {
    // The manufacturer packs three letters into five bits each, as letter code minus 64: ABC is 1,
    // 2, 3, so 1 * 1024 + 2 * 32 + 3 = 0x0443. Zero therefore reads as "@@@".
    struct Case {
        SecondaryAddress address;
        const char* text;
    } cases[] = {
        {{0x12345678, 0x0443, 1, 7}, "12345678-ABC-1-7"},
        {{0x1A3456F8, 0x0443, 123, 14}, "1a3456f8-ABC-123-14"},
        {{0xFFFFFFF1, 0x4D2C, 0, 255}, "fffffff1-SIL-0-255"},
        {{0x00000000, 0x0000, 255, 0}, "00000000-@@@-255-0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(secondaryAddressText(c.address).text, c.text);
        SecondaryAddress back;
        EXPECT_TRUE(parseSecondaryAddress(c.text, back));
        EXPECT_EQ(back, c.address);
    }
    SecondaryAddress upper;
    ASSERT_TRUE(parseSecondaryAddress("1A3456F8-ABC-123-14", upper));
    EXPECT_EQ(upper, cases[1].address) << "A-F read in either case";
}

TEST(SecondaryAddress, TextsThatAreNoWholeAddress) {
    // Version and medium must each fit a byte and the version has at most three digits, so 256 and
    // 0001 both fail; the very long medium must be refused, not wrapped into range.
    for (const char* text :
         {"", "1234567-ABC-1-7", "1234567G-ABC-1-7", "12345678ABC-1-7", "12345678-abc-1-7", "12345678-ABC-1",
          "12345678-ABC-1-", "12345678-ABC--7", "12345678-ABC-256-7", "12345678-ABC-1-256", "12345678-ABC-0001-7",
          "12345678-ABC-1-7x", "12345678-ABC-1-7-", "12345678-ABC-1-7 ", "12345678-ABC-100-100000000000000"}) {
        SCOPED_TRACE(text);
        SecondaryAddress address;
        EXPECT_FALSE(parseSecondaryAddress(text, address));
    }
    SecondaryAddress none;
    EXPECT_FALSE(parseSecondaryAddress(nullptr, none));
    EXPECT_EQ(none, SecondaryAddress{});
}

// Help and error texts name the rates of the table, in its order.
TEST(SecondaryAddress, OneEqualityOfTexts) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"12345678-ABC-1-7", "12345678-ABC-1-7", true},
        {"1234a678-WMX-2-7", "1234A678-WMX-2-7", true},  // the id's hex digits in either case
        {"12345678-ABC-1-7", "12345678-ABC-1-8", false},
        {"12345678-ABC-1-7", "12345678-ABD-1-7", false},
        {"12345678-ABC-1-7", "12345678-ABC-01-7", true},  // the same version, written with a leading zero
        {"12345678-ABC-1-7", "-", false},
        {"-", "-", true},  // no whole address: only the very same text
        {"", "", true},
        {"12345678-abc-1-7", "12345678-ABC-1-7", false},  // lower-case letters are no manufacturer
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameSecondaryAddress(c.a, c.b), c.same) << c.a << " / " << c.b;
        // Equality must not depend on which side is the stored text, so each pair is tried both
        // ways round.
        EXPECT_EQ(sameSecondaryAddress(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
    EXPECT_TRUE(sameSecondaryAddress(nullptr, ""));
}

TEST(BaudRates, ListTextOfTheTable) {
    EXPECT_STREQ(baudRateListText().text, "300, 600, 1200, 2400, 4800, 9600, 19200, 38400");
    // The argument replaces only the last separator; the others stay commas.
    EXPECT_STREQ(baudRateListText(" or ").text, "300, 600, 1200, 2400, 4800, 9600, 19200 or 38400");
    EXPECT_EQ(lowestBaudRate, 300);
    EXPECT_EQ(highestBaudRate, 38400);
}
