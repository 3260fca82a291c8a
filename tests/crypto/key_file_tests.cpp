// The key file: lines by secondary and primary address, comments, a bad line
// named by its number without its key, and owner-only rights.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "settings/key_file.h"

namespace {

// Parses key lines from a string and looks the keys up again by either kind of address, then feeds
// in faulty lines one at a time and checks the reported problem, line number and message. The last
// test goes through loadKeyFile with a real temporary file and changes its mode bits between
// loads.
TEST(KeyFile, LinesBySecondaryAndPrimaryAddress) {
    MeterKeys keys;
    // The lines also differ in form: a CR before the line feed, an empty line, blanks around both
    // fields and upper-case hex digits.
    const KeyFileResult result = parseKeyText(
        "# meters of house 3\n"
        "87654321-ABC-17-7;000102030405060708090a0b0c0d0e0f\r\n"
        "\n"
        " 12 ; FFEEDDCCBBAA99887766554433221100\n",
        keys);
    ASSERT_TRUE(result.ok());
    SecondaryAddress address;
    ASSERT_TRUE(parseSecondaryAddress("87654321-ABC-17-7", address));
    // No line names primary address 3, so a hit can come only from the secondary address.
    const Aes128Key* bySecondary = keys.find(&address, 3);
    ASSERT_NE(bySecondary, nullptr);
    // The last byte stands right before the CR, so it would be the one to suffer if the line end
    // were taken for part of the key.
    EXPECT_EQ(bySecondary->bytes[15], 0x0F);
    const Aes128Key* byPrimary = keys.find(nullptr, 12);
    ASSERT_NE(byPrimary, nullptr);
    EXPECT_EQ(byPrimary->bytes[0], 0xFF);
    EXPECT_EQ(keys.find(nullptr, 13), nullptr);
}

TEST(KeyFile, BadLinesAreNamedWithoutTheKey) {
    const char* const bad[] = {
        "87654321-ABC-17-7;000102030405060708090a0b0c0d0e\n",    // 30 digits
        "87654321-ABC-17-7 000102030405060708090a0b0c0d0e0f\n",  // no separator
        "251;000102030405060708090a0b0c0d0e0f\n",                // no primary address
        "8765432x-ABC-17-7;000102030405060708090a0b0c0d0e0g\n",  // not hex
    };
    for (const char* text : bad) {
        MeterKeys keys;
        const KeyFileResult result = parseKeyText(std::string("# first\n") + text, keys);
        EXPECT_EQ(result.problem, KeyFileProblem::BadLine) << text;
        // The comment line put in front counts too: numbering starts at 1 and follows the text,
        // not the entries.
        EXPECT_EQ(result.line, 2);
        const std::string message = keyFileProblemText("keys.txt", result);
        // All four keys contain these digits, so finding them would mean that the message quotes
        // the line.
        EXPECT_EQ(message.find("0a0b0c"), std::string::npos) << message;
        EXPECT_TRUE(keys.empty());
    }
}

#ifndef _WIN32
TEST(KeyFile, OnlyItsOwnerMayReadIt) {
    // A writable array, because mkstemp puts the name it chose over the six X.
    char path[] = "/tmp/quorvel-keys-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    {
        // The inner block closes the stream, so the line is in the file before it is loaded.
        std::ofstream out(path);
        out << "5;000102030405060708090a0b0c0d0e0f\n";
    }
    MeterKeys keys;
    ASSERT_EQ(chmod(path, 0600), 0);
    EXPECT_TRUE(loadKeyFile(path, keys).ok());
    EXPECT_NE(keys.find(nullptr, 5), nullptr);
    // 0640 lets the group read and 0604 everyone else. The owner can still open the file in both
    // cases, so the refusal has to come from the mode bits and not from a failed open.
    ASSERT_EQ(chmod(path, 0640), 0);
    EXPECT_EQ(loadKeyFile(path, keys).problem, KeyFileProblem::OpenToOthers);
    ASSERT_EQ(chmod(path, 0604), 0);
    EXPECT_EQ(loadKeyFile(path, keys).problem, KeyFileProblem::OpenToOthers);
    std::remove(path);
    EXPECT_EQ(loadKeyFile(path, keys).problem, KeyFileProblem::CannotRead);
}
#endif

}  // namespace
