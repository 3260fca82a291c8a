// The analysis window's details of a telegram: header fields from the
// frame, storage, tariff and function of each record, German medium names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "export/telegram_details.h"

namespace {

// An RSP_UD frame around `records`: id 12345678, manufacturer HMX, version 20,
// medium 4 (heat), access number 0x2A, status 0x14.
std::vector<std::uint8_t> frameAround(const std::vector<std::uint8_t>& records) {
    // Numbers of several bytes stand lowest byte first: 78 56 34 12 is the id 12345678, and B8 21
    // is 0x21B8, three letters of five bits each: 8, 13 and 24 for H, M and X. The two zeros at
    // the end are the signature field; the records follow directly.
    std::vector<std::uint8_t> body = {0x08, 0x0A, 0x72, 0x78, 0x56, 0x34, 0x12, 0xB8, 0x21, 20, 0x04, 0x2A, 0x14, 0, 0};
    body.insert(body.end(), records.begin(), records.end());
    // The length stands twice between the start bytes and counts the body alone, without checksum
    // and stop byte. It is one byte, so body and records together may not exceed 255 bytes.
    std::vector<std::uint8_t> frame = {0x68, static_cast<std::uint8_t>(body.size()),
                                       static_cast<std::uint8_t>(body.size()), 0x68};
    std::uint8_t sum = 0;
    // The checksum is the sum of the body bytes modulo 256; the four bytes in front are not part
    // of it.
    for (std::uint8_t b : body) sum = static_cast<std::uint8_t>(sum + b);
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(sum);
    frame.push_back(0x16);
    return frame;
}

}  // namespace

TEST(TelegramDetails, HeaderAndTheDifFieldsOfEachRecord) {
    // The DIF bit 0x40 is the lowest bit of the storage number, and the low four bits of a DIFE
    // continue above it. So 0x4C gives storage 1, while 0x9C 0x01 gives 1 shifted left by one,
    // storage 2. The tariff sits in the DIFE bits 0x30, so 0x10 is tariff 1.
    const auto frame = frameAround({
        0x0C, 0x13, 0x78, 0x56, 0x34, 0x12,        // volume, actual, storage 0
        0x4C, 0x13, 0x11, 0x00, 0x00, 0x00,        // storage 1
        0x8C, 0x10, 0x13, 0x22, 0x00, 0x00, 0x00,  // DIFE: tariff 1
        0x9C, 0x01, 0x13, 0x33, 0x00, 0x00, 0x00,  // maximum; DIFE storage bits 1: storage 2
        0x2A, 0x5B, 0x00, 0x00,                    // minimum flow temperature, 4-digit BCD
        0x2F,                                      // filler
    });
    TelegramHeaderDetails header;
    std::vector<RecordDetails> records;
    ASSERT_TRUE(readTelegramDetails(frame.data(), static_cast<int>(frame.size()), header, records));
    EXPECT_STREQ(header.manufacturer, "HMX");
    EXPECT_STREQ(header.medium, "Wärme (Rücklauf)");
    EXPECT_EQ(header.version, 20);
    EXPECT_EQ(header.accessNumber, 0x2A);
    EXPECT_EQ(header.status, 0x14);
    // At least five, so the test does not fix whether the filler gets an entry of its own. It
    // stops here if there are fewer, since the loop reads five.
    ASSERT_GE(records.size(), 5u);
    struct Expected {
        unsigned long long storage;
        unsigned long long tariff;
        const char* function;
    };
    const Expected expected[] = {
        {0, 0, "Momentanwert"}, {1, 0, "Momentanwert"}, {0, 1, "Momentanwert"}, {2, 0, "Maximum"}, {0, 0, "Minimum"},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(records[i].isRecord) << i;
        EXPECT_EQ(records[i].storage, expected[i].storage) << i;
        EXPECT_EQ(records[i].tariff, expected[i].tariff) << i;
        EXPECT_STREQ(records[i].function, expected[i].function) << i;
    }
}

TEST(TelegramDetails, AFrameShorterThanTheHeaderGivesNothing) {
    // The length of 3 covers just the C, A and CI fields, so the frame ends before the id.
    const std::vector<std::uint8_t> shortFrame = {0x68, 0x03, 0x03, 0x68, 0x08, 0x01, 0x72};
    TelegramHeaderDetails header;
    // Starts with one entry, so the empty list afterwards shows that a failed read clears old
    // records.
    std::vector<RecordDetails> records = {RecordDetails{}};
    EXPECT_FALSE(readTelegramDetails(shortFrame.data(), static_cast<int>(shortFrame.size()), header, records));
    EXPECT_TRUE(records.empty());
    EXPECT_STREQ(header.medium, "");
}

TEST(TelegramDetails, MediumNamesCoverTheStandardCodes) {
    // Besides named media, 0x10 and the highest value 0xFF show that a code without a name still
    // yields a text.
    const struct {
        std::uint8_t code;
        const char* name;
    } cases[] = {{0x02, "Elektrizität"}, {0x07, "Wasser"},     {0x0C, "Wärme (Vorlauf)"},
                 {0x16, "Kaltwasser"},   {0x10, "reserviert"}, {0xFF, "reserviert"}};
    // The code is converted to int for the message, as a std::uint8_t would be printed as a
    // character.
    for (const auto& c : cases) EXPECT_STREQ(mediumNameGerman(c.code), c.name) << int(c.code);
}
