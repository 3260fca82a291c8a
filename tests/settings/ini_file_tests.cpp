// The settings file. In the Windows build readProfileInt and writeProfileInt
// are the Win32 profile calls, so the same expectations check the own reader
// (ini_text, compiled in both builds) against what Windows does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "settings/ini_file.h"
#include "settings/ini_text.h"

namespace {

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFileText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// A file beside the test program, given by its full path as the program does.
class IniFile : public ::testing::Test {
protected:
    void SetUp() override {
        char directory[settingsPathCapacity];
        settingsFilePath(directory);
        std::string full(directory);
        path = full.substr(0, full.size() - std::string(settingsFileName).size()) + "ini_file_test.ini";
        std::remove(path.c_str());
    }
    void TearDown() override { std::remove(path.c_str()); }

    std::string path;
};

struct ReadCase {
    const char* file;
    int expected;  // with default 77
};

// How a value is read: blanks, a sign, digits up to the first other
// character ("0x", "0o" and "0b" switch the base); no digits is 0 but an
// empty value is the default; quotes around the value are dropped; only the
// first section of a name counts.
constexpr ReadCase readCases[] = {
    {"[COM]\nport=3\n", 3},
    {"[COM]\r\nport=3\r\n", 3},
    {"[com]\nPORT=3\n", 3},
    {"[COM]\n  port  =   42  \n", 42},
    {"[COM]\nport=\t19200\n", 19200},
    {"[COM]\nport=+7\n", 7},
    {"[COM]\nport=-5\n", -5},
    {"[COM]\nport=12abc\n", 12},
    {"[COM]\nport=2400 ; comment\n", 2400},
    {"[COM]\nport=abc\n", 0},
    {"[COM]\nport=0x10\n", 16},
    {"[COM]\nport=0x1fZ\n", 31},
    {"[COM]\nport=0X10\n", 0},
    {"[COM]\nport=-0x10\n", -16},
    {"[COM]\nport=0o17\n", 15},
    {"[COM]\nport=0b101\n", 5},
    {"[COM]\nport=0b2\n", 0},
    {"[COM]\nport=010\n", 10},
    {"[COM]\nport=0x\n", 0},
    {"[COM]\nport=- 5\n", 0},
    {"[COM]\nport=\"38400\"\n", 38400},
    {"[COM]\nport=4294967297\n", 1},
    {"[COM]\nport=\n", 77},
    {"[COM]\nport=   \n", 77},
    {"[COM]\nport\n", 77},
    {"[COM]\nbaudrate=2400\n", 77},
    {"[Other]\nport=3\n", 77},
    {"port=3\n[COM]\n", 77},
    {"[COM]\n;port=3\n", 77},
    {"[COM]\nport=1\nport=2\n", 1},
    {"[COM]\nport=1\n[COM]\nport=2\n", 1},
    {"[COM]\nbaudrate=1\n[COM]\nport=2\n", 77},
    {"[Other]\nport=9\n\n  [COM]  \nport=4", 4},
    {"", 77},
    // The profile call reads the value into 30 characters: a longer value
    // loses its end.
    {"[COM]\nport=000000000000000000000000000012\n", 1},
};

TEST_F(IniFile, ReadsValuesAsTheProfileCallDoes) {
    for (const ReadCase& c : readCases) {
        SCOPED_TRACE(c.file);
        writeFileText(path, c.file);
        EXPECT_EQ(readProfileInt(path.c_str(), "COM", "port", 77), c.expected);

        std::string value;
        int own = findProfileValue(c.file, "COM", "port", value) ? parseProfileValue(value, 77) : 77;
        EXPECT_EQ(own, c.expected);
    }
}

TEST(IniText, ANumberThatDoesNotFitIsToldFromOneThatDoes) {
    const struct {
        const char* value;
        bool fits;
    } cases[] = {
        {"3", true},
        {"2147483647", true},
        {"-2147483648", true},
        {"0x7FFFFFFF", true},
        {"", true},
        {"abc", true},
        {"2147483648", false},
        {"99999999999", false},
        {"4294967297", false},
        {"0x100000000", false},
        {"-2147483649", false},
    };
    for (const auto& c : cases) EXPECT_EQ(profileValueFits(c.value), c.fits) << c.value;
}

TEST_F(IniFile, TheTextOfAKeyIsReadAsWritten) {
    writeFileText(path, "[COM]\nport=99999999999\n");
    EXPECT_EQ(readProfileText(path.c_str(), "COM", "port"), "99999999999");
    EXPECT_EQ(readProfileText(path.c_str(), "COM", "baudrate"), "");
}

TEST_F(IniFile, MissingFileGivesTheDefaultAndIsNotCreated) {
    EXPECT_EQ(readProfileInt(path.c_str(), "COM", "port", 1), 1);
    EXPECT_EQ(readProfileInt(path.c_str(), "COM", "baudrate", 9600), 9600);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(file, nullptr);
    if (file) std::fclose(file);
}

TEST_F(IniFile, WritesCreateTheFileSectionAndKeyAndReadBack) {
    writeProfileInt(path.c_str(), "COM", "port", 3);
    writeProfileInt(path.c_str(), "COM", "baudrate", 2400);
    EXPECT_EQ(readProfileInt(path.c_str(), "COM", "port", 1), 3);
    EXPECT_EQ(readProfileInt(path.c_str(), "COM", "baudrate", 9600), 2400);
    writeProfileInt(path.c_str(), "COM", "port", -12);
    EXPECT_EQ(readProfileInt(path.c_str(), "COM", "port", 1), -12);
    EXPECT_EQ(readProfileInt(path.c_str(), "COM", "baudrate", 9600), 2400);
}

TEST_F(IniFile, WriteKeepsOtherSectionsCommentsAndKeys) {
    writeFileText(path, "; settings of the service tool\n[Other]\nport=9\n\n[com]\nPort=1\nbaudrate=300\n");
    writeProfileInt(path.c_str(), "COM", "port", 5);
    EXPECT_EQ(readProfileInt(path.c_str(), "COM", "port", 1), 5);
    EXPECT_EQ(readProfileInt(path.c_str(), "COM", "baudrate", 9600), 300);
    EXPECT_EQ(readProfileInt(path.c_str(), "Other", "port", 0), 9);
    EXPECT_NE(fileText(path).find("; settings of the service tool"), std::string::npos);
}

// A file of more than 1 MB is no settings file: at the limit it is read as
// usual, one byte more and it gives the defaults and is not rewritten.
TEST_F(IniFile, AFileLargerThanTheLimitIsNeitherReadNorRewritten) {
    const std::string head = "[COM]\nport=3\n";
    struct Case {
        std::size_t size;
        bool tooLarge;
        int port;
    } cases[] = {{settingsFileLimit, false, 3}, {settingsFileLimit + 1, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Comment lines fill the file up to the size.
        std::string text = head;
        while (text.size() < c.size)
            text += std::string(std::min<std::size_t>(c.size - text.size(), 80) - 1, ';') + "\n";
        text.resize(c.size, '\n');
        writeFileText(path, text);
        EXPECT_EQ(settingsFileTooLarge(path.c_str()), c.tooLarge);
        EXPECT_EQ(readProfileInt(path.c_str(), "COM", "port", 1), c.port);
        writeProfileInt(path.c_str(), "COM", "port", 7);
        if (c.tooLarge) {
            EXPECT_EQ(fileText(path), text) << "the file is left as it is";
        } else {
            // (The Win32 call rewrites the line ends as CR LF, which may take
            // the file past the limit: look at the text itself.)
            EXPECT_NE(fileText(path).find("port=7"), std::string::npos);
        }
    }
    std::remove(path.c_str());
    EXPECT_FALSE(settingsFileTooLarge(path.c_str())) << "a missing file is not too large";
}

#ifndef _WIN32
// A device that never ends is read no further than the limit.
TEST(SettingsFileLimit, AnEndlessDeviceIsTooLarge) {
    EXPECT_TRUE(settingsFileTooLarge("/dev/zero"));
    EXPECT_EQ(readProfileInt("/dev/zero", "COM", "port", 4), 4);
}
#endif

// A file whose last line ends in a bare CR, or in nothing: a key added by
// the writer reads back, and the key before it keeps its value, in the
// Win32 profile calls (Windows build) and in the own reader and writer.
TEST_F(IniFile, KeyAddedAfterALastLineWithoutNewlineReadsBack) {
    for (const char* before : {"[COM]\nbaudrate=2400\r", "[COM]\r\nbaudrate=2400\r", "[COM]\nbaudrate=2400"}) {
        SCOPED_TRACE(before);
        writeFileText(path, before);
        writeProfileInt(path.c_str(), "COM", "port", 3);
        EXPECT_EQ(readProfileInt(path.c_str(), "COM", "port", 1), 3);
        EXPECT_EQ(readProfileInt(path.c_str(), "COM", "baudrate", 9600), 2400);

        const std::string own = setProfileValue(before, "COM", "port", "3");
        std::string value;
        ASSERT_TRUE(findProfileValue(own, "COM", "port", value)) << own;
        EXPECT_EQ(value, "3");
        ASSERT_TRUE(findProfileValue(own, "COM", "baudrate", value)) << own;
        EXPECT_EQ(value, "2400");
    }
}

struct EditCase {
    const char* before;
    const char* key;
    const char* value;
    const char* after;
};

// The text edits of the own writer: only the value, the added key or the
// added section changes; every other byte stays.
constexpr EditCase editCases[] = {
    {"", "port", "3", "[COM]\nport=3\n"},
    {"[COM]\r\nport=1\r\nbaudrate=2400\r\n", "port", "5", "[COM]\r\nport=5\r\nbaudrate=2400\r\n"},
    {"[COM]\nport = 1 ; x\n", "port", "5", "[COM]\nport = 5\n"},
    {"[com]\nPORT=1\n", "port", "2", "[com]\nPORT=2\n"},
    {"[COM]\nport\n", "port", "4", "[COM]\nport=4\n"},
    {"[COM]\nport=1", "baudrate", "2400", "[COM]\nport=1\nbaudrate=2400\n"},
    {"[A]\nx=1\n\n[COM]\nbaudrate=2400\n\n[B]\ny=2\n", "port", "3",
     "[A]\nx=1\n\n[COM]\nbaudrate=2400\nport=3\n\n[B]\ny=2\n"},
    {"[COM]\n\n[B]\n", "port", "3", "[COM]\nport=3\n\n[B]\n"},
    {"[A]\nx=1", "port", "2", "[A]\nx=1\n[COM]\nport=2\n"},
    {"; comment\r\n[A]\r\nx=1\r\n", "port", "2", "; comment\r\n[A]\r\nx=1\r\n[COM]\r\nport=2\r\n"},
    {"[COM]\nport=1\n[COM]\nport=2\n", "port", "7", "[COM]\nport=7\n[COM]\nport=2\n"},
    {"[COM]\nbaudrate=2400\r", "port", "3", "[COM]\nbaudrate=2400\r\nport=3\n"},
};

TEST(IniText, EditsChangeOnlyTheValue) {
    for (const EditCase& c : editCases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(setProfileValue(c.before, "COM", c.key, c.value), c.after);
    }
}

TEST(SettingsFile, PathIsTheCurrentDirectoryAndTheFileName) {
    char path[settingsPathCapacity];
    settingsFilePath(path);
    std::string text(path);
#ifdef _WIN32
    const std::string ending = "\\Quorvel.ini";
#else
    const std::string ending = "/Quorvel.ini";
#endif
    ASSERT_GT(text.size(), ending.size());
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
}

}  // namespace
