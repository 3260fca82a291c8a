// Fixed data header: secondary address, primary address, access number, status.

#include <gtest/gtest.h>

#include <string>

#include "frame_builder.h"
#include "mbus/decode/header_texts.h"

namespace {

// A frame whose header bytes 7..16 are given; A field 0x01 at position 5.
Bytes headerFrame(const std::string& id, const std::string& rest) {
    Bytes frame = longFrame({});
    Bytes idBytes = hexBytes(id);
    Bytes restBytes = hexBytes(rest);
    // Only the bytes given are replaced. With four bytes in rest, access number and status keep
    // the zeros of longFrame, and the checksum is still that of the unpatched header.
    for (std::size_t i = 0; i < idBytes.size(); ++i) frame[7 + i] = idBytes[i];
    for (std::size_t i = 0; i < restBytes.size(); ++i) frame[11 + i] = restBytes[i];
    return frame;
}

TEST(HeaderTexts, SecondaryAddressFromIdentificationManufacturerVersionMedium) {
    struct Case {
        const char* id;
        const char* rest;  // manufacturer (2), version, medium
        const char* expected;
    };
    // The identification is sent lowest byte first, so 78 56 34 12 reads 12345678, and a nibble
    // above 9 shows as a hex letter. Version and medium are written in decimal: FF gives 255.
    // Manufacturer bytes of zero give @@@, because each letter is its field plus 64.
    const Case cases[] = {
        {"78 56 34 12", "43 04 01 07", "12345678-ABC-1-7"},
        {"0A 00 00 00", "43 04 01 07", "0000000a-ABC-1-7"},
        {"78 56 34 12", "43 84 01 07", "12345678-aBC-1-7"},  // bit 15 makes the first letter lower case
        {"78 56 34 12", "00 00 FF FF", "12345678-@@@-255-255"},
    };
    for (const Case& c : cases) {
        Bytes frame = headerFrame(c.id, c.rest);
        char secondary[32], primary[32];
        formatSecondaryAddress(frame.data(), static_cast<int>(frame.size()), secondary, primary);
        EXPECT_STREQ(secondary, c.expected) << c.id << " " << c.rest;
        // The 1 is the A field that longFrame writes at index 5; no row changes it.
        EXPECT_STREQ(primary, "1");
    }
}

TEST(HeaderTexts, ManufacturerLetters) {
    char letters[4];
    // 0x0443 is 1 * 1024 + 2 * 32 + 3, and 64 added to each part gives A, B, C. The first letter
    // takes all six upper bits, so 0xFFFF gives 63 + 64 = 0x7F there and 31 + 64 = 0x5F for the
    // other two.
    manufacturerLetters(0x0443, letters);
    EXPECT_STREQ(letters, "ABC");
    manufacturerLetters(0xFFFF, letters);
    EXPECT_STREQ(letters, "\x7F\x5F\x5F");
}

TEST(HeaderTexts, StatusWords) {
    struct Case {
        // An int, so that a failing row prints its status as a number; a std::uint8_t would be
        // streamed as a character.
        int status;
        const char* expected;
    };
    // The two low bits choose one text, and their value 3 has none. Bits 2, 3 and 4 each append
    // their own: 0x1E is 2 in the low bits plus all three. The top three bits add nothing, as 0xE0
    // shows. Each text ends in two blanks, which the comparison includes.
    const Case cases[] = {
        {0x00, "no error  "},
        {0x01, "application busy  "},
        {0x02, "any application error  "},
        {0x03, ""},
        {0x1E, "any application error  power low  permanent error  temporary error  "},
        {0xE0, "no error  "},
        {0x07, "power low  "},
    };
    for (const Case& c : cases) {
        char text[255];
        formatStatusText(static_cast<std::uint8_t>(c.status), text);
        EXPECT_STREQ(text, c.expected) << std::hex << c.status;
    }
}

TEST(HeaderTexts, AllFourTextsOfAFrame) {
    Bytes frame = longFrame({});
    frame[5] = 253;
    frame[15] = 255;
    frame[16] = 0x1E;
    HeaderTexts texts{};
    formatHeaderTexts(frame.data(), static_cast<int>(frame.size()), texts);
    EXPECT_STREQ(texts.secondaryAddress, "12345678-ABC-1-7");
    EXPECT_STREQ(texts.primaryAddress, "253");
    EXPECT_STREQ(texts.accessNumber, "255");
    // The four texts for 0x1E are 23, 11, 17 and 17 characters long with their closing blanks, 68
    // together.
    EXPECT_EQ(std::string(texts.status).size(), 68u);
}

TEST(HeaderTexts, ShortFrameReadsMissingHeaderBytesAsZero) {
    // The nine bytes stop after the second identification byte. 78 and 56 become the low digits,
    // and every later field reads as zero, which turns the manufacturer into @@@.
    Bytes frame = hexBytes("68 03 03 68 08 05 72 78 56");
    HeaderTexts texts{};
    formatHeaderTexts(frame.data(), static_cast<int>(frame.size()), texts);
    EXPECT_STREQ(texts.secondaryAddress, "00005678-@@@-0-0");
    EXPECT_STREQ(texts.primaryAddress, "5");
    EXPECT_STREQ(texts.accessNumber, "0");
    EXPECT_STREQ(texts.status, "no error  ");
}

}  // namespace
