// quorvel-cli decode --file: captures of hex lines, raw-data lines and
// mbus-sim logs; a line that is no frame is reported and decoding goes on.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/decode_command.h"

namespace {

namespace fs = std::filesystem;

// Water meter 71543298, one volume record; valid.
const std::string meterFrame = "68 15 15 68 08 0C 72 98 32 54 71 ED 46 02 07 05 00 00 00 04 13 39 30 00 00 D6 16";

// Owns a capture on disk for the life of the object: the constructor writes it, the destructor
// deletes it. The object must therefore outlive the command calls that use its path.
class CaptureFile {
public:
    explicit CaptureFile(const std::string& content) {
        // The object's address goes into the name, so captures alive at the same time, such as two
        // in one test, get different files.
        path_ = fs::temp_directory_path() /
                ("quorvel_capture_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".txt");
        // Binary mode keeps CR, LF and NUL bytes as given; text mode on Windows would write each
        // LF as CR LF and change the line lengths under test. The unnamed stream is closed at the
        // end of this statement, so the content is complete before a command opens the file.
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~CaptureFile() { fs::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

// Drops the line ends and adds no empty entry for a final one. Callers that compare with text
// ending in a line end must put it back.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The one-frame document of `decode --json` as one JSON Lines object.
std::string asJsonLine(std::string document, int line) {
    // The search resumes behind the inserted text, so a replacement that contains the pattern
    // cannot loop forever.
    auto replaceAll = [&](const std::string& from, const std::string& to) {
        for (std::size_t p = document.find(from); p != std::string::npos; p = document.find(from, p + to.size()))
            document.replace(p, from.size(), to);
    };
    replaceAll("\n ]}", "]}");
    replaceAll("[\n  ", "[");
    // The two-space pattern must go before the one-space one, which is a prefix of it: in the
    // other order ",\n  {" would become ",  {" with a space too many.
    replaceAll(",\n  ", ", ");
    replaceAll(",\n ", ", ");
    // substr(1) drops the document's opening brace, since the new one stands before "line". The
    // document's final line end stays.
    return "{\"line\": " + std::to_string(line) + ", " + document.substr(1);
}

// Frames from the capture are compared with the same frame decoded alone from the command line, so
// this test pins the line numbers, the filtering and the joining into one line, not the record
// content.
TEST(CliDecodeCapture, EveryLineFormInOneCapture) {
    const std::string capture = meterFrame +
                                "\n"                     // 1: one frame of hex
                                "\n"                     // 2: blank
                                "TX:  10 7B FE 79 16\n"  // 3: raw-data window, sent
                                "RX:  " +
                                meterFrame +
                                "\n"                                                    // 4: raw-data window, received
                                "RX:  E5\n"                                             // 5: an acknowledgement
                                "mbus-sim: ready on /tmp/m (/dev/pts/3), 1 devices:\n"  // 6: simulator banner
                                "  1: 71543298  QWM  version 2  medium 7  address 12  2400 Bd  water meter\n"
                                "    1.500000 RX  2400 Bd  10 7B 0C 87 16\n"  // 8: simulator, master's request
                                "    2.000000 TX  2400 Bd  " +
                                meterFrame +
                                "   (device 1)\n"  // 9: simulator, answer
                                "68 0 16\n"        // 10: no frame
                                "0x68,0x13\r\n";   // 11: a frame cut short
    CaptureFile file(capture);

    CommandIo single;
    ASSERT_EQ(runDecodeCommand({"--json", meterFrame}, single), 0);

    CommandIo io;
    EXPECT_EQ(runDecodeCommand({"--json", "--file", file.path()}, io), 1);
    EXPECT_EQ(io.err, "");
    const std::vector<std::string> out = lines(io.out);
    ASSERT_EQ(out.size(), 6u) << io.out;
    EXPECT_EQ(out[0] + "\n", asJsonLine(single.out, 1));
    EXPECT_EQ(out[1] + "\n", asJsonLine(single.out, 4));
    EXPECT_EQ(out[2], "{\"line\": 5, \"note\": \"E5: single character acknowledgement\"}");
    EXPECT_EQ(out[3] + "\n", asJsonLine(single.out, 9));
    EXPECT_EQ(out[4], "{\"line\": 10, \"error\": \"odd number of hex digits: '0'\"}");
    EXPECT_EQ(out[5].rfind("{\"line\": 11, \"valid\": false, \"checks\": [", 0), 0u) << out[5];

    CommandIo text;
    EXPECT_EQ(runDecodeCommand({"--file=" + file.path()}, text), 1);
    CommandIo singleText;
    runDecodeCommand({meterFrame}, singleText);
    EXPECT_EQ(text.out.substr(0, 8 + singleText.out.size()), "line 1: " + singleText.out);
    EXPECT_NE(text.out.find("line 5: E5: single character acknowledgement\n"), std::string::npos);
    EXPECT_NE(text.out.find("line 10: error: odd number of hex digits: '0'\n"), std::string::npos);

    CommandIo csv;
    EXPECT_EQ(runDecodeCommand({"--csv", "--file", file.path()}, csv), 1);
    const std::vector<std::string> rows = lines(csv.out);
    ASSERT_EQ(rows.size(), 7u) << csv.out;  // header, 3 frames of one record, E5, error, cut frame
    EXPECT_EQ(rows[0],
              "line,kind,valid,secondary_address,record,description,value,unit,info,number,base_unit,time,"
              "time_valid,function,storage,tariff,subunit,message");
    // The address bytes 98 32 54 71 are read low byte first as 71543298. The value bytes 39 30 00
    // 00 are hex 3039, so 12345, and 12345 times 0.001 m3 gives the number 12.345.
    EXPECT_EQ(rows[1],
              "1,frame,true,71543298-QWM-2-7,1,Volume,12345,0.001 m3,value actual / device 0 / tariff 0 / storage "
              "0,12.345,m3,,,actual,0,0,0,");
    // A row that is no frame leaves the columns between kind and message empty, so every row fits
    // the one header.
    EXPECT_EQ(rows[3], "5,E5,,,,,,,,,,,,,,,,E5: single character acknowledgement");
    EXPECT_EQ(rows[5], "10,error,,,,,,,,,,,,,,,,odd number of hex digits: '0'");
}

TEST(CliDecodeCapture, ExitCodes) {
    CaptureFile good(meterFrame + "\n" + meterFrame + "\n");
    CommandIo io;
    EXPECT_EQ(runDecodeCommand({"--json", "--file", good.path()}, io), 0);
    EXPECT_EQ(lines(io.out).size(), 2u);

    // The bytes 08 05 72 00 add up to 7F, but the frame carries FF.
    CaptureFile refused("68 04 04 68 08 05 72 00 FF 16\n");  // fails the checksum
    CommandIo failed;
    EXPECT_EQ(runDecodeCommand({"--file", refused.path()}, failed), 1);

    CommandIo missing;
    // Input that cannot be read gives 2, apart from the 1 of a frame that fails, and writes
    // nothing to standard output.
    EXPECT_EQ(runDecodeCommand({"--file", (fs::temp_directory_path() / "quorvel_no_such_capture").string()}, missing),
              2);
    EXPECT_NE(missing.err.find("quorvel-cli decode: cannot open '"), std::string::npos);
    // With the system's reason.
    EXPECT_NE(missing.err.find(std::string("': ") + std::strerror(ENOENT) + "\n"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.out, "");
#ifndef _WIN32
    // On POSIX systems a directory can often be opened for reading and fails only at the first
    // read, so this covers a different failure from the missing file.
    CommandIo folder;
    EXPECT_EQ(runDecodeCommand({"--file", fs::temp_directory_path().string()}, folder), 2);
    EXPECT_NE(folder.err.find(std::string("': ") + std::strerror(EISDIR) + "\n"), std::string::npos) << folder.err;
#endif

    // Three misuses: an option without its path, two output forms at once, and a file together
    // with hex. The last names an existing, valid capture, so its 2 cannot come from a failed
    // open.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--file"}, {"--json", "--csv", meterFrame}, {"--file", good.path(), "68"}}) {
        CommandIo usage;
        EXPECT_EQ(runDecodeCommand(args, usage), 2) << args[0];
        EXPECT_NE(usage.err.find("usage: quorvel-cli decode"), std::string::npos);
    }
}

TEST(CliDecodeCapture, AnOverlongLineIsReportedAndDecodingGoesOn) {
    CaptureFile file(std::string(100000, '6') + "\n" + meterFrame + "\n");
    CommandIo io;
    EXPECT_EQ(runDecodeCommand({"--json", "--file", file.path()}, io), 1);
    const std::vector<std::string> out = lines(io.out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], "{\"line\": 1, \"error\": \"line of more than 8192 characters\"}");
    EXPECT_EQ(out[1].rfind("{\"line\": 2, \"valid\": true", 0), 0u);
}

// A NUL byte makes its own line an error; it neither ends the line early nor
// joins it to the next, so the lines after it keep their numbers. Lines of
// 1023, 1024 and 1025 characters cross the size of a read chunk.
TEST(CliDecodeCapture, ANulByteIsAnErrorInItsOwnLine) {
    // Built by count, because a string made from the literal "\0" would be empty.
    const std::string nul(1, '\0');
    struct Case {
        const char* name;
        std::string line;  // line 1, followed by the meter frame as line 2
        const char* note;  // the error of line 1, "" for none
    } cases[] = {
        {"a NUL alone", nul, "NUL byte in the line"},
        {"a NUL before the line end", meterFrame + nul, "NUL byte in the line"},
        {"a NUL in the middle", "68 15" + nul + "15 68", "NUL byte in the line"},
        {"a NUL at the end of 1023 characters", std::string(1022, ' ') + nul, "NUL byte in the line"},
        {"a NUL after 1024 characters", std::string(1024, ' ') + nul, "NUL byte in the line"},
        {"a NUL after 1025 characters", std::string(1025, ' ') + nul + "68", "NUL byte in the line"},
        {"an overlong line with a NUL", std::string(9000, '6') + nul, "line of more than 8192 characters"},
        {"blanks of 1024 characters", std::string(1024, ' '), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureFile file(c.line + "\n" + meterFrame + "\n" + "RX:  " + nul + "E5\n" + meterFrame);
        CommandIo io;
        EXPECT_EQ(runDecodeCommand({"--json", "--file", file.path()}, io), 1);
        const std::vector<std::string> out = lines(io.out);
        const std::size_t first = c.note[0] == '\0' ? 0 : 1;
        ASSERT_EQ(out.size(), first + 3) << io.out;
        if (first) {
            EXPECT_EQ(out[0], std::string("{\"line\": 1, \"error\": \"") + c.note + "\"}");
        }
        EXPECT_EQ(out[first].rfind("{\"line\": 2, \"valid\": true", 0), 0u) << out[first];
        EXPECT_EQ(out[first + 1], "{\"line\": 3, \"error\": \"NUL byte in the line\"}");
        EXPECT_EQ(out[first + 2].rfind("{\"line\": 4, \"valid\": true", 0), 0u) << out[first + 2];
    }
}

// Input without a line end is read no further than 1 MB: decoding stops with
// an error naming the line (a device such as /dev/zero never ends).
TEST(CliDecodeCapture, MoreThanOneMegabyteWithoutALineEndStopsTheDecoding) {
    CaptureFile file(meterFrame + "\n" + std::string(1024 * 1024 + 1, '6') + "\n" + meterFrame + "\n");
    CommandIo io;
    EXPECT_EQ(runDecodeCommand({"--json", "--file", file.path()}, io), 2);
    const std::vector<std::string> out = lines(io.out);
    ASSERT_EQ(out.size(), 2u) << io.out;
    EXPECT_EQ(out[0].rfind("{\"line\": 1, \"valid\": true", 0), 0u);
    EXPECT_EQ(out[1],
              "{\"line\": 2, \"error\": \"more than 1 MB without a line end, no capture: decoding stops here\"}");

    // A line of exactly 1 MB is only overlong, and the next line is read.
    CaptureFile limit(std::string(1024 * 1024, '6') + "\n" + meterFrame + "\n");
    CommandIo atLimit;
    EXPECT_EQ(runDecodeCommand({"--json", "--file", limit.path()}, atLimit), 1);
    EXPECT_EQ(lines(atLimit.out).size(), 2u) << atLimit.out;
}

#ifndef _WIN32
// The device delivers NUL bytes without a line end, so the command returns only because of the 1
// MB limit, and that error is reported instead of the NUL one.
TEST(CliDecodeCapture, AnEndlessDeviceIsNoCapture) {
    CommandIo io;
    EXPECT_EQ(runDecodeCommand({"--file", "/dev/zero"}, io), 2);
    EXPECT_EQ(io.out, "line 1: error: more than 1 MB without a line end, no capture: decoding stops here\n");
}
#endif

}  // namespace

// A capture's CSV names what an answer without records holds in the message
// column; a frame that fails its checks and has no records keeps that column
// empty as before.
TEST(CliDecodeCapture, CsvMessagesOfAnswersWithoutRecords) {
    const std::string capture =
        "68 04 04 68 08 05 70 08 85 16\n"                                   // 1: application error 8
        "68 07 07 68 08 05 7A 2A 00 10 05 C6 16\n"                          // 2: encrypted
        "68 04 04 68 08 05 71 03 81 16\n"                                   // 3: alarm status 3
        "68 0F 0F 68 08 05 72 78 56 34 12 43 04 01 07 2A 00 00 00 00 16\n"  // 4: bad checksum, no records
        "68 09 09 68 08 05 78 04 13 39 30 00 00 05 16\n";                   // 5: CI 78, one record
    CaptureFile file(capture);
    CommandIo io;
    EXPECT_EQ(runDecodeCommand({"--csv", "--file", file.path()}, io), 1);
    const std::vector<std::string> out = lines(io.out);
    ASSERT_EQ(out.size(), 6u) << io.out;
    EXPECT_EQ(out[1],
              "1,frame,true,-,,,,,,,,,,,,,,application error 8: application too busy for handling readout request");
    // The message is quoted because it contains a comma. The address is "-" since this answer
    // carries none.
    EXPECT_EQ(out[2], "2,frame,true,-,,,,,,,,,,,,,,\"encrypted, no key\"");
    EXPECT_EQ(out[3], "3,frame,true,-,,,,,,,,,,,,,,alarm status 3");
    // The whole header is there, so the address is shown despite the bad checksum.
    EXPECT_EQ(out[4], "4,frame,false,12345678-ABC-1-7,,,,,,,,,,,,,,");
    EXPECT_EQ(out[5],
              "5,frame,true,-,1,Volume,12345,0.001 m3,value actual / device 0 / tariff 0 / storage 0,12.345,m3,,,"
              "actual,0,0,0,");

    CommandIo json;
    EXPECT_EQ(runDecodeCommand({"--json", "--file", file.path()}, json), 1);
    const std::vector<std::string> objects = lines(json.out);
    ASSERT_EQ(objects.size(), 5u);
    EXPECT_NE(objects[0].find("\"applicationError\": 8, \"errorMeaning\": \"application too busy for handling "
                              "readout request\""),
              std::string::npos)
        << objects[0];
    // The configuration bytes 10 05 are shown high byte first, as 0510.
    EXPECT_NE(objects[1].find("\"configuration\": \"0510\", \"encrypted\": true, \"result\": \"encrypted, no key\""),
              std::string::npos)
        << objects[1];
    EXPECT_NE(objects[4].find("\"dataHeader\": \"none\", \"records\": [{\"record\": 1"), std::string::npos)
        << objects[4];
}
