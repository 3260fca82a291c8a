// quorvel-cli decode: hex input, the check names, the two output forms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/decode_command.h"
#include "cli/frame_report.h"
#include "export/json_writer.h"
#include "export/utf8_text.h"

namespace {

// 68 L L 68, the bytes from the C field to the end of the data, checksum, 16.
std::string longFrameHex(const std::string& bodyHex) {
    std::vector<std::uint8_t> body;
    std::string error;
    EXPECT_TRUE(parseHexFrame(bodyHex, body, error)) << error;
    unsigned sum = 0;
    for (std::uint8_t b : body) sum += b;
    char text[32];
    std::snprintf(text, sizeof text, "68 %02X %02X 68 ", static_cast<unsigned>(body.size()),
                  static_cast<unsigned>(body.size()));
    std::string frame = text + bodyHex;
    std::snprintf(text, sizeof text, " %02X 16", sum & 0xFF);
    return frame + text;
}

// C 08, A 5, CI 72, header of 12345678-ABC-1-7 with access number 42, then
// one volume record (12345, 0.001 m3) and one FB 5A record ("0.100 °F").
const std::string validBody = "08 05 72 78 56 34 12 43 04 01 07 2A 00 00 00 04 13 39 30 00 00 04 FB 5A 07 00 00 00";
const std::string validFrame = longFrameHex(validBody);

std::string replaceLastByte(std::string frame, int fromEnd, const char* byte) {
    std::size_t position = frame.size() - 2 - 3 * static_cast<std::size_t>(fromEnd);
    return frame.replace(position, 2, byte);
}

int run(const std::vector<std::string>& args, CommandIo& io) { return runDecodeCommand(args, io); }

TEST(CliDecode, HexInputForms) {
    struct Case {
        const char* text;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"68 1f 16", {0x68, 0x1F, 0x16}},
        {"681F16", {0x68, 0x1F, 0x16}},
        {"0x68 0X1f\n0x16\r\n", {0x68, 0x1F, 0x16}},
        {"  68,1F, 16 ", {0x68, 0x1F, 0x16}},
        {"\t68 1F16", {0x68, 0x1F, 0x16}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(parseHexFrame(c.text, bytes, error)) << c.text << ": " << error;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
}

TEST(CliDecode, BadHexIsRejectedWithAClearMessage) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"68 0g 16", "not a hex byte: '0g'"},
        {"68 1", "odd number of hex digits: '1'"},
        {"6 81F16", "odd number of hex digits: '6'"},  // every token holds whole bytes
        {"68 0x1 16", "odd number of hex digits: '0x1'"},
        {"68 \x1b[2J\x07", "not a hex byte: '\\x1b[2J\\x07'"},  // no escape reaches the terminal
        {"68 " + std::string(100000, 'z'), "not a hex byte: '" + std::string(40, 'z') + "...'"},
        {"", "no frame bytes given"},
        {" \n ", "no frame bytes given"},
        {"68 0x", "'0x' without digits"},
        {"68-16", "not a hex byte: '68-16'"},
        {std::string(1026, 'a'), "frame of 513 bytes is longer than the 512 bytes a reception holds"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(parseHexFrame(c.text, bytes, error)) << c.text;
        EXPECT_EQ(error, c.message) << c.text;

        CommandIo io;
        io.readInput = [&] { return c.text; };
        EXPECT_EQ(run({}, io), 2) << c.text;
        EXPECT_EQ(io.err, std::string("quorvel-cli decode: ") + c.message + "\n");
        EXPECT_EQ(io.out, "");
    }
}

// Standard input holds at most 1 MB of hex: one byte more is refused before
// it is parsed; exactly 1 MB is parsed (and is then too long a frame).
TEST(CliDecode, HexInputOfMoreThanOneMegabyteIsRefused) {
    struct Case {
        std::size_t size;
        const char* message;
    } cases[] = {
        {1024 * 1024 + 1, "more than 1 MB of hex input, no frame"},
        {1024 * 1024, "frame of 524288 bytes is longer than the 512 bytes a reception holds"},
    };
    for (const Case& c : cases) {
        CommandIo io;
        io.readInput = [&] { return std::string(c.size, 'a'); };
        EXPECT_EQ(run({}, io), 2) << c.size;
        EXPECT_EQ(io.err, std::string("quorvel-cli decode: ") + c.message + "\n");
        EXPECT_EQ(io.out, "");
    }
}

TEST(CliDecode, NamesEveryFailedCheck) {
    struct Case {
        std::string hex;
        std::vector<std::string> checks;
    };
    const Case cases[] = {
        {validFrame, {}},
        // RSP_UD with ACD or DFC set is a data answer; any other C is not.
        {longFrameHex("18" + validBody.substr(2)), {}},
        {longFrameHex("38" + validBody.substr(2)), {}},
        {longFrameHex("48" + validBody.substr(2)), {"header"}},
        {longFrameHex("08 05 51" + validBody.substr(8)), {"header"}},
        {replaceLastByte(validFrame, 1, "00"), {"checksum"}},
        {replaceLastByte(validFrame, 0, "17"), {"end-byte"}},
        // Too short for the fixed data header (L below 15).
        {"68 04 04 68 08 05 72 00 FF 16", {"header", "checksum"}},
        {"E5", {"header", "checksum", "end-byte", "length"}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(parseHexFrame(c.hex, bytes, error)) << error;
        EXPECT_EQ(failedFrameChecks(bytes), c.checks) << c.hex;
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(parseHexFrame(validFrame, bytes, error));
    bytes.insert(bytes.end() - 2, 0x2F);  // one byte more than L says; the sum stays wrong too
    auto checks = failedFrameChecks(bytes);
    EXPECT_NE(std::find(checks.begin(), checks.end(), "length"), checks.end());
}

TEST(CliDecode, JsonOutputIsUtf8) {
    CommandIo io;
    EXPECT_EQ(run({"--json", validFrame}, io), 0);
    EXPECT_EQ(io.err, "");
    EXPECT_EQ(io.out,
              "{\"valid\": true, \"checks\": [],\n"
              " \"secondaryAddress\": \"12345678-ABC-1-7\", \"primaryAddress\": \"5\", \"accessNumber\": \"42\", "
              "\"status\": \"no error\", \"moreRecords\": false,\n"
              " \"records\": [\n"
              "  {\"record\": 1, \"description\": \"Volume\", \"value\": \"12345\", \"unit\": \"0.001 m3\", "
              "\"info\": \"value actual / device 0 / tariff 0 / storage 0\", \"number\": 12.345, \"baseUnit\": \"m3\", "
              "\"function\": \"actual\", \"storage\": 0, \"tariff\": 0, \"subunit\": 0},\n"
              "  {\"record\": 2, \"description\": \"Flow Temperature\", \"value\": \"7\", \"unit\": \"0.100 \xC2\xB0"
              "F\", \"info\": \"value actual / device 0 / tariff 0 / storage 0\", \"number\": 0.7, "
              "\"baseUnit\": \"\xC2\xB0"
              "F\", \"function\": \"actual\", \"storage\": 0, \"tariff\": 0, \"subunit\": 0}\n"
              " ]}\n");
}

TEST(CliDecode, AFrameTooShortForItsHeaderSaysSoInEveryForm) {
    // C, A and CI, and only one byte of the twelve of the fixed header: no
    // address, number or status is shown (none of them is the device's).
    const struct {
        const char* form;
        std::string out;
    } cases[] = {
        {"--json",
         "{\"valid\": false, \"checks\": [\"header\", \"checksum\"],\n"
         " \"secondaryAddress\": null, \"primaryAddress\": null, \"accessNumber\": null, \"status\": null, "
         "\"moreRecords\": false, \"result\": \"the frame is too short for a data header\",\n"
         " \"records\": []}\n"},
        {"--csv",
         "record,description,value,unit,info,number,base_unit,time,time_valid,function,storage,tariff,subunit\n"
         ",the frame is too short for a data header,,,,,,,,,,,\n"},
        {"", "frame: 10 bytes, failed checks: header checksum\nresult: the frame is too short for a data header\n"},
    };
    for (const auto& c : cases) {
        CommandIo io;
        io.readInput = [] { return std::string("68 04 04 68 08 05 72 00 FF 16\n"); };
        EXPECT_EQ(run(*c.form ? std::vector<std::string>{c.form} : std::vector<std::string>{}, io), 1);
        EXPECT_EQ(io.out, c.out) << c.form;
    }
    // A frame that holds its whole header is shown as before, whatever else fails.
    CommandIo io;
    EXPECT_EQ(run({"68 0F 0F 68 08 05 72 78 56 34 12 43 04 01 07 2A 00 00 00 00 16"}, io), 1);
    EXPECT_NE(io.out.find("secondary address: 12345678-ABC-1-7\n"), std::string::npos) << io.out;
}

TEST(CliDecode, AFrameWithoutRecordsHasNoCsvHeader) {
    // A valid frame with its whole header and no record: no line at all.
    CommandIo io;
    EXPECT_EQ(run({"--csv", "68 0F 0F 68 08 05 72 78 56 34 12 43 04 01 07 2A 00 00 00 0C 16"}, io), 0);
    EXPECT_EQ(io.out, "");
}

TEST(CliDecode, TextOutputEscapesControlCharacters) {
    // A plain-text VIF whose text holds an escape sequence and a tab.
    std::string frame = longFrameHex("08 05 72 78 56 34 12 43 04 01 07 2A 00 00 00 01 7C 04 41 09 5B 1B 05 1F");
    CommandIo io;
    EXPECT_EQ(run({frame}, io), 0) << io.out;
    EXPECT_EQ(io.out,
              "frame: 30 bytes, valid\n"
              "secondary address: 12345678-ABC-1-7\n"
              "primary address: 5\n"
              "access number: 42\n"
              "status: no error  \n"
              "more records: yes\n"
              "record\tdescription\tvalue\tunit\tinfo\n"
              "1\t\\x1b[\\x09A\t5\t\tvalue actual / device 0 / tariff 0 / storage 0 / \n"
              "2\ttelegram end\t-\t-\t-\n");
}

TEST(CliDecode, Cp1252ToUtf8) {
    EXPECT_EQ(cp1252ToUtf8("\xB0"
                           "C \x80 \xE4\xF6\xFC \x81"),
              "\xC2\xB0"
              "C \xE2\x82\xAC \xC3\xA4\xC3\xB6\xC3\xBC \xC2\x81");
    EXPECT_EQ(jsonString("a\"b\\c\x01\x9D"), "\"a\\\"b\\\\c\\u0001\\u009d\"");
}

TEST(CliDecode, UnknownOptionIsAnError) {
    CommandIo io;
    EXPECT_EQ(run({"--xml", validFrame}, io), 2);
    EXPECT_NE(io.err.find("unknown option --xml"), std::string::npos);
    CommandIo missing;
    EXPECT_EQ(run({"--file"}, missing), 2);
    EXPECT_EQ(missing.err.rfind("quorvel-cli decode: --file needs a path (or - for standard input)\n", 0), 0u);
}

TEST(CliDecode, HelpNamesTheExitCodesAndVersionTheProgram) {
    CommandIo help;
    EXPECT_EQ(run({"--help"}, help), 0);
    EXPECT_NE(help.out.find("exit codes: 0 every frame valid, 1 a frame failed its checks"), std::string::npos);
    CommandIo version;
    EXPECT_EQ(run({"--version"}, version), 0);
    EXPECT_EQ(version.out, "quorvel-cli 1.0.0\n");
}

}  // namespace

// Answers past CI 72 in the text and CSV forms (the JSON form is in the
// decoder corpus).
TEST(CliDecode, AnswersWithoutAFixedHeader) {
    struct Case {
        const char* body;
        const char* textLines;  // the lines after "more records: no\n"
        const char* csvRows;    // after the CSV header
    };
    const Case cases[] = {
        {"08 05 78 04 13 39 30 00 00",
         "data header: none\nrecord\tdescription\tvalue\tunit\tinfo\n"
         "1\tVolume\t12345\t0.001 m3\tvalue actual / device 0 / tariff 0 / storage 0\n",
         "1,Volume,12345,0.001 m3,value actual / device 0 / tariff 0 / storage 0,12.345,m3,,,actual,0,0,0\n"},
        {"08 05 7A 2A 00 00 00 04 13 39 30 00 00",
         "data header: short, configuration 0000\nrecord\tdescription\tvalue\tunit\tinfo\n"
         "1\tVolume\t12345\t0.001 m3\tvalue actual / device 0 / tariff 0 / storage 0\n",
         "1,Volume,12345,0.001 m3,value actual / device 0 / tariff 0 / storage 0,12.345,m3,,,actual,0,0,0\n"},
        {"08 05 7A 2A 00 10 05 2F 2F 04 13",
         "data header: short, configuration 0510\nresult: encrypted, no key\nrecord\tdescription\tvalue\tunit\tinfo\n",
         ",\"encrypted, no key\",,,,,,,,,,,\n"},
        {"08 05 70 08",
         "data header: application error\nresult: application error 8: application too busy for handling readout "
         "request\nrecord\tdescription\tvalue\tunit\tinfo\n",
         ",application error 8: application too busy for handling readout request,,,,,,,,,,,\n"},
        {"08 05 71 03", "data header: alarm status\nresult: alarm status 3\nrecord\tdescription\tvalue\tunit\tinfo\n",
         ",alarm status 3,,,,,,,,,,,\n"},
    };
    for (const Case& c : cases) {
        CommandIo text;
        EXPECT_EQ(run({longFrameHex(c.body)}, text), 0) << c.body;
        const std::size_t more = text.out.find("more records: no\n");
        ASSERT_NE(more, std::string::npos) << text.out;
        EXPECT_EQ(text.out.substr(more + 17), c.textLines);
        CommandIo csv;
        EXPECT_EQ(run({"--csv", longFrameHex(c.body)}, csv), 0) << c.body;
        const std::size_t header = csv.out.find('\n');
        ASSERT_NE(header, std::string::npos);
        EXPECT_EQ(csv.out.substr(header + 1), c.csvRows);
    }
}

// The JSON strings written word by word into the writer's buffer are those
// of appendJsonString, for every byte in every position of a word, in texts
// shorter than a word, with a tail, and longer than the buffer.
TEST(CliDecode, JsonWriterTextsMatchAppendJsonString) {
    std::vector<std::string> texts = {"", "a", "value actual / device 0 / tariff 0 / storage 0", "0.001 m3"};
    for (int c = 1; c < 256; ++c) {
        for (std::size_t length : {1u, 7u, 8u, 9u, 17u}) {
            for (std::size_t at = 0; at < length; at += 3) {
                std::string text(length, 'x');
                text[at] = static_cast<char>(c);
                texts.push_back(text);
            }
        }
    }
    texts.push_back(std::string(40000, '\x80'));  // more than the buffer holds
    std::string all;
    std::string expected;
    {
        JsonWriter writer(all);
        for (const std::string& text : texts) {
            writer.text(text);
            writer.character(',');
            appendJsonString(expected, text);
            expected += ',';
        }
    }
    EXPECT_EQ(all, expected);
}
