// quorvel-cli's bus commands in-process against the simulated bus (--sim):
// what each prints, its exit code, what went over the line, and the usage
// errors that must stop a command before anything is sent.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/bus_session.h"
#include "cli/assign_command.h"
#include "cli/diagnose_command.h"
#include "cli/frame_report.h"
#include "cli/hello_command.h"
#include "cli/read_command.h"
#include "export/record_fields.h"
#include "cli/scan_command.h"
#include "cli/set_command.h"
#include "export/utf8_text.h"
#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"
#include "mbus/link/bus_engine.h"
#include "serial/serial_port.h"
#include "sim/simulated_bus.h"
#include "tests/cli/cli_bus_fixture.h"

#ifdef _WIN32
#include <direct.h>
// Both names resolve to a call that returns 0 on success and takes a relative or absolute path, so
// TheBaudRateDefaultsToTheSettingsFile can assert the result the same way on either platform.
#define changeDirectory _chdir
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#define changeDirectory chdir
#endif

namespace {

// The data bytes are BCD with the least significant byte first: 78 56 34 12 reads as 12345678,
// which in steps of 0.001 m3 is 12345.678 m3. The secondary address is put together from the first
// line as id, manufacturer, version and medium, so tests reach this meter as 12345678-ABC-1-7.
// Changing a field here changes the expected text of the tests that use it.
const std::string oneMeter =
    "device meter id=12345678 manufacturer=ABC version=1 medium=7 address=5 baud=9600\n"
    "telegram 0C 13 78 56 34 12\n";  // volume, BCD 8, 0.001 m3

// The exit code follows whether something was heard, not whether it was understood. A clean
// acknowledge and a garbled one both give 0, and silence alone gives 1, so a script can tell a
// dead line from a crowded one.
TEST_F(CliBus, HelloRunsTheConnectionTestTwiceAndReportsTheSecondOutcome) {
    struct Case {
        const char* bus;  // bus file text; null = the demo bus
        const char* out;
        int status;
    };
    const Case cases[] = {
        {oneMeter.c_str(), "OK\n", 0},
        {"", "No Answer\n", 1},
        // Four devices at 9600 Bd acknowledge at once: garbled, yet an answer.
        {nullptr, "Unknown\n", 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--sim"};
        // A null bus leaves the plain --sim in place, which selects the demo bus. Otherwise the
        // word is replaced by --sim=PATH in one piece, so the path cannot be taken for a separate
        // argument.
        if (c.bus) args.back() = "--sim=" + busFile("hello.bus", c.bus);
        CliRun r = run(runHelloCommand, args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status) << c.out;
        ASSERT_TRUE(bus_);
        // Address 254 is the M-Bus test address to which every slave replies, which is why several
        // devices collide here. The filter counts only SND_NKE frames sent there, and two of them
        // show that the test ran twice although one outcome was printed.
        EXPECT_EQ(bus_->countMasterFrames([](const SimFrame& f) { return isSndNke(f) && frameAddress(f) == 254; }), 2);
    }
}

TEST_F(CliBus, RawPrintsEveryExchangeAsTheRawDataWindowDoes) {
    CliRun r = run(runHelloCommand, {"--sim=" + busFile("raw.bus", oneMeter), "--raw", "--timing", "classic"});
    EXPECT_EQ(r.status, 0);
    // The short frame can be checked by hand: start 10, C-field 40 (SND_NKE), address FE (254),
    // checksum 3E, stop 16. The checksum is the low byte of 40 + FE = 13E. E5 is the
    // single-character acknowledge, so the one meter answered both tests.
    EXPECT_EQ(r.err, "TX:  10 40 FE 3E 16\nRX:  E5\nTX:  10 40 FE 3E 16\nRX:  E5\n");
}

TEST_F(CliBus, ScanPrintsEachDeviceThenTheTable) {
    CliRun r = run(runScanCommand, {"--sim"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The u8 prefix on the first piece covers the ordinary literals joined to it, and in C++20 the
    // whole then has type char8_t. u8s turns it into text that can be compared with the
    // std::string output. The table pads each column to its widest cell, header included, plus two
    // spaces: the 17 characters of 26120001-QLM-63-0 put the primary address at column 19, and the
    // 16 of 71543298-WMX-2-7 get three spaces to reach it.
    EXPECT_EQ(r.out, u8s(u8"found 26120001-QLM-63-0  primary 1  T/M-Converter\n"
                         "found 26120002-QLM-61-0  primary 2  S0/M-Converter\n"
                         "found 71543210-HMX-20-4  primary 10  other device\n"
                         "found 71543298-WMX-2-7  primary 11  other device\n"
                         "secondary address  primary  type\n"
                         "26120001-QLM-63-0  1        T/M-Converter\n"
                         "26120002-QLM-61-0  2        S0/M-Converter\n"
                         "71543210-HMX-20-4  10       other device\n"
                         "71543298-WMX-2-7   11       other device\n"
                         "4 devices found\n"));
    EXPECT_EQ(r.err, "");
    // Not a terminal: no progress line. The 2400 Bd meter is not heard at 9600 Bd.
    r = run(runScanCommand, {"--sim", "--baud", "2400"});
    EXPECT_EQ(r.status, 0);
    // The found line is searched for rather than the whole output compared, because this run is
    // about which device is heard at 2400 Bd. The count of one device below it rules out that the
    // 9600 Bd devices were listed as well.
    EXPECT_NE(r.out.find(u8s(u8"found 44556677-WMX-2-7  primary 20  other device\n")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 device found\n"), std::string::npos) << r.out;
}

TEST_F(CliBus, ScanDocumentsHoldOnlyTheResult) {
    CliRun r = run(runScanCommand, {"--sim", "--json"});
    EXPECT_EQ(r.status, 0);
    // The document is compared whole, so a stray found line or progress text on standard output
    // would break it. Primary addresses are written as JSON strings, unlike the number in
    // slavesFound, and a reader of the document depends on that.
    EXPECT_EQ(
        r.out,
        u8s(u8"{\"slavesFound\": 4, \"aborted\": false,\n"
            " \"devices\": [\n"
            "  {\"secondaryAddress\": \"26120001-QLM-63-0\", \"primaryAddress\": \"1\", \"type\": \"T/M-Converter\"},\n"
            "  {\"secondaryAddress\": \"26120002-QLM-61-0\", \"primaryAddress\": \"2\", \"type\": "
            "\"S0/M-Converter\"},\n"
            "  {\"secondaryAddress\": \"71543210-HMX-20-4\", \"primaryAddress\": \"10\", \"type\": \"other device\"},\n"
            "  {\"secondaryAddress\": \"71543298-WMX-2-7\", \"primaryAddress\": \"11\", \"type\": \"other device\"}\n"
            " ]}\n"));
    // The lines printed as found go to standard error with a document.
    EXPECT_EQ(lines(r.err).size(), 4u) << r.err;

    r = run(runScanCommand, {"--csv", "--sim=" + busFile("csv.bus", oneMeter)});
    EXPECT_EQ(r.out, u8s(u8"secondary_address,primary_address,type\n12345678-ABC-1-7,5,other device\n"));

    r = run(runScanCommand, {"--json", "--sim=" + busFile("empty.bus", "")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "{\"slavesFound\": 0, \"aborted\": false,\n \"devices\": []}\n");
    // Ten selections are one for each value 0 to 9 of the first identification digit, with the
    // remaining places wild. Nothing answers, so no mask is narrowed further. Other tests use the
    // same figure: devices that differ in the first digit are told apart without a further step,
    // so ten is also the full length of their search.
    EXPECT_EQ(bus_->selectionCount(), 10);
}

TEST_F(CliBus, CtrlCStopsTheSearchAfterTheCurrentStepAndKeepsWhatWasFound) {
    // Ctrl+C arrives during the data request that finds the first device
    // (26120001); the step ends, no further selection goes out.
    int selections = 0;
    // The value -1 means that no interrupt has been raised yet. It makes the observer raise the
    // signal at the first data request and no later one, and afterwards it holds the number of
    // selections sent by then.
    int selectionsAtInterrupt = -1;
    observer_ = [&](const SimFrame& frame) {
        if (!frame.fromMaster) return;
        if (isSelection(frame)) ++selections;
        if (isReqUd2(frame) && selectionsAtInterrupt < 0) {
            selectionsAtInterrupt = selections;
            // std::raise returns only after the handler has run, so the stop request is in place
            // before the search takes its next step. The command must have its own SIGINT handler
            // installed at this point, because the default action would end the whole test
            // program.
            std::raise(SIGINT);
        }
    };
    CliRun r = run(runScanCommand, {"--sim"});
    EXPECT_EQ(r.status, 1) << "an interrupted search is no complete result";
    EXPECT_GT(selectionsAtInterrupt, 0);
    // Equality is the real check of the stop: one more selection after the interrupt would make
    // the bus count larger than the one the observer kept.
    EXPECT_EQ(bus_->selectionCount(), selectionsAtInterrupt);
    // The device whose data request was interrupted is still listed, so the step under way is
    // completed and its result used. The table and the count are printed for the cut list too;
    // that it was cut shows on standard error and in the exit code.
    EXPECT_EQ(r.out,
              "found 26120001-QLM-63-0  primary 1  T/M-Converter\n"
              "secondary address  primary  type\n"
              "26120001-QLM-63-0  1        T/M-Converter\n"
              "1 device found\n");
    EXPECT_EQ(r.err, "quorvel-cli scan: search aborted\n");
    // The document says so too.
    selectionsAtInterrupt = -1;
    // Setting the mark back to -1 arms the observer again, so this run is interrupted at its own
    // first data request. The selections counter simply runs on, as nothing compares it with the
    // bus in this part.
    r = run(runScanCommand, {"--sim", "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("{\"slavesFound\": 1, \"aborted\": true,\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\"26120001-QLM-63-0\""), std::string::npos) << r.out;
    // Every session has its own engine: the next search starts without the
    // old request and runs to its end.
    observer_ = nullptr;
    r = run(runScanCommand, {"--sim", "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\"slavesFound\": 4, \"aborted\": false"), std::string::npos) << r.out;
}

TEST_F(CliBus, ScanWarnsOfTwoDevicesWithOneSecondaryAddress) {
    // The pair collides down to the last position and ends the search; the
    // device found before it stays.
    const std::string twins =
        "device meter id=12345678 manufacturer=ABC version=1 medium=7 address=5 baud=9600\n"
        "telegram 0C 13 78 56 34 12\n"
        "device meter id=55555555 manufacturer=ABC version=1 medium=7 address=6 baud=9600\n"
        "telegram 0C 13 78 56 34 12\n"
        "device meter id=55555555 manufacturer=ABC version=1 medium=7 address=7 baud=9600\n"
        "telegram 0C 13 78 56 34 12\n";
    CliRun r = run(runScanCommand, {"--sim=" + busFile("twins.bus", twins), "--csv"});
    // A shared secondary address is reported as a warning, with exit code 0, unlike an interrupted
    // search or a lost port, which give 1. Both devices 55555555 match the same masks down to the
    // last position, so no selection can separate them and neither is listed.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, u8s(u8"secondary_address,primary_address,type\n12345678-ABC-1-7,5,other device\n"));
    EXPECT_NE(r.err.find("quorvel-cli scan: two devices share one secondary address; the search stopped there\n"),
              std::string::npos)
        << r.err;
}

TEST_F(CliBus, ScanOnATerminalShowsAProgressLineAndClearsIt) {
    // Real time passes while the master talks, so the 100 ms refresh sees the
    // search running.
    observer_ = [](const SimFrame& frame) {
        // The empty bus needs ten selections, so the pauses add up to at least 400 ms, several
        // times the 100 ms refresh. Sleeping on master frames alone is enough, since no device
        // answers here.
        if (frame.fromMaster) std::this_thread::sleep_for(std::chrono::milliseconds(40));
    };
    // The last argument makes the command treat its output as a terminal. The other runs leave it
    // out and so expect no progress text, which is what lets them compare standard error exactly.
    CliRun r = run(runScanCommand, {"--sim=" + busFile("slow.bus", ""), "--csv"}, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\rsearching  mask "), std::string::npos) << r.err;
    // The text stops after the first digit of the seconds, so it matches 0:00 to 0:09 and does not
    // depend on how fast the machine is.
    EXPECT_NE(r.err.find("  found 0  elapsed 0:0"), std::string::npos) << r.err;
    // The progress line is wiped by a carriage return, 78 blanks and another carriage return,
    // which leaves the cursor at the start of an empty line. The size is asserted before the tail
    // is cut out, because the unsigned subtraction would wrap for a shorter text and substr would
    // throw.
    const std::string cleared = "\r" + std::string(78, ' ') + "\r";
    ASSERT_GE(r.err.size(), cleared.size());
    EXPECT_EQ(r.err.substr(r.err.size() - cleared.size()), cleared);
    EXPECT_EQ(r.out, "secondary_address,primary_address,type\n");
}

TEST_F(CliBus, ReadShowsHeaderParameterRowsAndRecordsOfATemperatureConverter) {
    CliRun r = run(runReadCommand, {"26120001-QLM-63-0", "--sim"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The parameter rows are the records put into readable form: 108.309998 becomes 108.3 Ohm, 213
    // in steps of 0.1 grad C becomes 21.3 °C, and Typ 1 becomes the PT100 label. The record table
    // below keeps the values as sent, so a change in rounding or units must leave one part alone
    // while it alters the other.
    EXPECT_EQ(r.out, u8s(u8"secondary address: 26120001-QLM-63-0\n"
                         "primary address: 1\n"
                         "access number: 1\n"
                         "status: no error  \n"
                         "type: T/M-Converter\n"
                         "\n"
                         "parameter           value\n"
                         "baud rate           9600\n"
                         "primary address     1\n"
                         "resistance          108.3 Ohm\n"
                         "resistance offset   0.0 Ohm\n"
                         "temperature         21.3 °C\n"
                         "sensor type         PT100 (-30...+130°C)\n"
                         "temperature offset  0.0 °C\n"
                         "\n"
                         "telegram  record  description           value       unit        info\n"
                         "1         1       Ohm                   108.309998              value actual / device 0 / "
                         "tariff 0 / storage 0 /\n"
                         "1         2       Ohm                   0                       value actual / device 0 / "
                         "tariff 0 / storage 0 / Additive correction constant: 0.100000\n"
                         "1         3       External Temperature  213         0.1 grad C  value actual / device 0 / "
                         "tariff 0 / storage 0\n"
                         "1         4       Typ                   1                       value actual / device 0 / "
                         "tariff 0 / storage 1 /\n"
                         "1         5       External Temperature  0           grad C      value actual / device 0 / "
                         "tariff 0 / storage 1 / Additive correction constant: 0.100000\n"));
    // A single request shows that this converter puts everything into one telegram, and that
    // neither the parameter rows nor the record table causes a second reading.
    EXPECT_EQ(bus_->reqUd2Count(), 1);
}

TEST_F(CliBus, ReadJsonOfAMeter) {
    CliRun r = run(runReadCommand, {"--json", "12345678-ABC-1-7", "--sim=" + busFile("read.bus", oneMeter)});
    EXPECT_EQ(r.status, 0) << r.err;
    // A record carries its value twice. The texts value and unit show it as in the table, 12345678
    // in steps of 0.001 m3, while number and baseUnit hold the scaled result, 12345678 x 0.001 =
    // 12345.678 m3. Scripts can therefore calculate with number without reading the unit text.
    EXPECT_EQ(r.out,
              u8s(u8"{\"complete\": true,\n"
                  " \"secondaryAddress\": \"12345678-ABC-1-7\", \"primaryAddress\": \"5\", \"accessNumber\": \"1\","
                  " \"status\": \"no error\",\n"
                  " \"type\": \"other device\",\n"
                  " \"parameters\": [],\n"
                  " \"records\": [\n"
                  "  {\"telegram\": 1, \"record\": 1, \"description\": \"Volume\", \"value\": \"12345678\", \"unit\": "
                  "\"0.001 m3\","
                  " \"info\": \"value actual / device 0 / tariff 0 / storage 0\","
                  " \"number\": 12345.678, \"baseUnit\": \"m3\", \"function\": \"actual\", \"storage\": 0,"
                  " \"tariff\": 0, \"subunit\": 0}\n"
                  " ]}\n"));
}

TEST_F(CliBus, ReadOfTwoTelegramsAndTheTelegramLimit) {
    CliRun all = run(runReadCommand, {"71543210-HMX-20-4", "--sim", "--csv"});
    EXPECT_EQ(all.status, 0);
    // bus_ stands for the bus of the latest run, so this count has to be checked before the second
    // command replaces it. The meter needs two requests because its first telegram announces more
    // records.
    EXPECT_EQ(bus_->reqUd2Count(), 2);
    CliRun first = run(runReadCommand, {"71543210-HMX-20-4", "--sim", "--csv", "--max-telegrams", "1"});
    // A limit the user asked for is no incomplete reading, so the exit code stays 0.
    // ReadingCutByALimitIsIncomplete shows the contrast: there the built-in limits stop the
    // reading and the exit code is 1.
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(bus_->reqUd2Count(), 1);
    // The limited output must be a prefix of the full one, byte for byte, so the limit may drop
    // rows at the end but not alter the header or the rows before them. The newline in the
    // searches that follow ties the telegram number to the start of a row, so a 2 inside a value
    // cannot match.
    EXPECT_EQ(all.out.substr(0, first.out.size()), first.out);
    EXPECT_NE(all.out.find("\n2,1,"), std::string::npos) << all.out;
    EXPECT_EQ(first.out.find("\n2,"), std::string::npos) << first.out;
    EXPECT_EQ(lines(first.out)[0],
              "telegram,record,description,value,unit,info,"
              "number,base_unit,time,time_valid,function,storage,tariff,subunit");
}

// The line of record `record` of telegram `telegram` in read --json output,
// without the comma between records.
std::string jsonRecordLine(const std::string& out, int telegram, int record) {
    // The comma after the record number is part of the search text; without it record 1 would also
    // match records 10 to 18. If no line begins this way the function returns an empty string, so
    // a caller has to check for that before it looks at the fields.
    const std::string start =
        "  {\"telegram\": " + std::to_string(telegram) + ", \"record\": " + std::to_string(record) + ",";
    for (const std::string& line : lines(out))
        if (line.rfind(start, 0) == 0) return line.ends_with(",") ? line.substr(0, line.size() - 1) : line;
    return "";
}

// The data answers the devices sent, in order.
std::vector<std::vector<std::uint8_t>> dataAnswers(const SimulatedBus& bus) {
    // Long frames begin with 68, while an acknowledge is the single byte E5, so this filter leaves
    // just the data telegrams. Nothing removes repeats: a telegram that a device sent twice
    // appears twice, and a caller that numbers the frames relies on a reading without retries.
    std::vector<std::vector<std::uint8_t>> frames;
    for (const SimFrame& answer : bus.deviceAnswers())
        if (answer.bytes.size() > 1 && answer.bytes[0] == 0x68) frames.push_back(answer.bytes);
    return frames;
}

TEST_F(CliBus, ReadJsonGivesEveryRowTheValuesOfItsRecord) {
    CliRun r = run(runReadCommand, {"71543210-HMX-20-4", "--sim", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The heat meter's two telegrams: unit families, dates of type G and F,
    // function, tariff, subunit and storage; null: a record without data.
    struct Case {
        int telegram;
        int record;
        // A null pointer marks a row that is not a data record, such as the telegram end. Its info
        // text is a dash and the object closes right after it, without even the function or
        // storage fields.
        const char8_t* fields;  // what follows the info text
    };
    // Numbers are expected in the base unit whatever step the telegram used, and durations in
    // seconds: 43200000 s is 500 days. Dates appear as time instead of number, with the clock part
    // only where one was sent, so record 9 ends at the day and record 10 goes on to 09:30. The
    // text record 25 has neither number nor time but keeps its function, storage, tariff and
    // subunit.
    const Case cases[] = {
        {1, 2,
         u8R"("number": 12345000, "baseUnit": "Wh", "function": "actual", "storage": 0, "tariff": 0, "subunit": 0)"},
        {1, 5,
         u8R"("number": 0.834, "baseUnit": "m3/h", "function": "actual", "storage": 0, "tariff": 0, "subunit": 0)"},
        {1, 6, u8R"("number": 70.5, "baseUnit": "°C", "function": "actual", "storage": 0, "tariff": 0, "subunit": 0)"},
        {1, 8, u8R"("number": 25.2, "baseUnit": "K", "function": "actual", "storage": 0, "tariff": 0, "subunit": 0)"},
        {1, 9, u8R"("time": "2026-12-20", "function": "actual", "storage": 0, "tariff": 0, "subunit": 0)"},
        {1, 10, u8R"("time": "2026-12-20T09:30", "function": "actual", "storage": 0, "tariff": 0, "subunit": 0)"},
        {1, 11,
         u8R"("number": 43200000, "baseUnit": "s", "function": "actual", "storage": 0, "tariff": 0, "subunit": 0)"},
        {1, 14,
         u8R"("number": 9876543.21, "baseUnit": "m3", "function": "actual", "storage": 0, "tariff": 0, "subunit": 0)"},
        {1, 15,
         u8R"("number": 20000, "baseUnit": "W", "function": "maximum", "storage": 0, "tariff": 0, "subunit": 0)"},
        {1, 16,
         u8R"("number": 5000000, "baseUnit": "Wh", "function": "actual", "storage": 0, "tariff": 1, "subunit": 0)"},
        {1, 17,
         u8R"("number": 700000, "baseUnit": "Wh", "function": "actual", "storage": 0, "tariff": 0, "subunit": 1)"},
        {1, 18,
         u8R"("number": 10000000, "baseUnit": "Wh", "function": "actual", "storage": 3, "tariff": 0, "subunit": 0)"},
        {1, 25, u8R"("function": "actual", "storage": 0, "tariff": 0, "subunit": 0)"},  // text: no number
        {1, 26, nullptr},                                                               // telegram end
        {2, 1,
         u8R"("number": 10500000, "baseUnit": "Wh", "function": "actual", "storage": 2, "tariff": 0, "subunit": 0)"},
        {2, 2, u8R"("time": "2026-11-30", "function": "actual", "storage": 2, "tariff": 0, "subunit": 0)"},
        {2, 4,
         u8R"("number": 9600, "baseUnit": "Baud", "function": "actual", "storage": 0, "tariff": 0, "subunit": 0)"},
    };
    for (const Case& c : cases) {
        const std::string line = jsonRecordLine(r.out, c.telegram, c.record);
        SCOPED_TRACE(line);
        ASSERT_NE(line, "") << c.telegram << "/" << c.record;
        // Both comparisons start at the end of the info text and run to the closing brace. That
        // fixes the order of the fields and also fails if an additional field slips in before,
        // between or after them.
        if (c.fields)
            EXPECT_TRUE(line.ends_with("\", " + u8s(c.fields) + "}"));
        else
            EXPECT_TRUE(line.ends_with("\"info\": \"-\"}")) << "no fields after the texts";
    }

    // Every row carries exactly what decode gives the same record of the
    // same frame, right after the same info text.
    const auto frames = dataAnswers(*bus_);
    // The telegram number in the output is the position in this list plus one, so the list must
    // hold exactly the two telegrams. A repeated answer would shift the numbers and compare rows
    // with the wrong frame.
    ASSERT_EQ(frames.size(), 2u);
    FrameDecoder decoder;
    int rows = 0;
    for (std::size_t t = 0; t < frames.size(); ++t) {
        const DecodedFrame& decoded = decoder.decode(frames[t]);
        for (std::size_t i = 0; i < decoded.rows.size(); ++i) {
            // rows and data run in parallel: entry i of one holds the texts and entry i of the
            // other the values of the same record. The expected tail is built from both with the
            // same index, so values attached to a neighbouring row in the command's output would
            // show up here.
            std::string tail = ", \"info\": " + jsonString(decoded.rows[i].info);
            appendRecordJsonFields(tail, decoded.data[i]);
            tail += "}";
            const std::string line = jsonRecordLine(r.out, static_cast<int>(t + 1), static_cast<int>(i + 1));
            EXPECT_TRUE(line.ends_with(tail)) << line << "\n" << tail;
            ++rows;
        }
    }
    // The first telegram gives 26 rows and the second 6, each count including the closing row,
    // which makes 32. The fixed total catches a decoder that returns too few rows, for which the
    // loops above would pass without comparing much.
    EXPECT_EQ(rows, 32);
}

TEST_F(CliBus, ReadCsvRowsAreDecodesRowsWithTheTelegramInFrontEvenWhenTheStoreIsFull) {
    // Three telegrams of different records, every one announcing more: the
    // 63rd telegram (the third kind) finds room for two of its four rows, and
    // the rows kept must each carry their own record's data.
    const std::string endless =
        "device meter id=12345678 manufacturer=ABC version=1 medium=7 address=5 baud=9600 endless\n"
        "telegram 01 13 01 01 13 02 01 13 03\n"                     // volumes 1, 2, 3 l
        "telegram 04 06 10 27 00 00 02 6C 54 3C 02 5A 2C 01\n"      // energy, date, flow temperature
        "telegram 01 FD 17 05 0D FD 11 03 43 42 41 02 3B 78 00\n";  // error flags, text, volume flow
    struct Case {
        const char* bus;
        const char* secondary;
        std::size_t rows;
        const char* lastRow;
        int status;  // a reading cut by the full store is incomplete
    };
    // Each endless telegram yields three records and a closing row, four rows in all. After 62
    // telegrams 62 x 4 = 248 rows are stored, so the 63rd has room for 250 - 248 = 2, its error
    // flags and its text. As 63 is divisible by 3, it is of the third kind. The text bytes 43 42
    // 41 arrive last character first and read ABC, which is the last row expected.
    const Case cases[] = {
        {nullptr, "71543210-HMX-20-4", 32, "2,6,telegram end,-,-,-,,,,,,,,", 0},
        {endless.c_str(), "12345678-ABC-1-7", 250,
         "63,2,Customer,ABC,,value actual / device 0 / tariff 0 / storage 0,,,,,actual,0,0,0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondary);
        std::vector<std::string> args = {c.secondary, "--csv", "--sim"};
        if (c.bus) args.back() = "--sim=" + busFile("endless.bus", c.bus);
        CliRun r = run(runReadCommand, args);
        ASSERT_EQ(r.status, c.status) << r.err;
        std::vector<std::string> expected = {
            "telegram,record,description,value,unit,info,number,base_unit,time,time_valid,function,storage,tariff,"
            "subunit"};
        FrameDecoder decoder;
        int telegram = 0;
        // The expectation is built from the raw frames the devices sent, decoded again outside the
        // command. A row whose texts and data were mixed up on the way through the store would
        // differ from it, even if each half were valid by itself.
        for (const auto& frame : dataAnswers(*bus_)) {
            ++telegram;
            for (const std::string& row : lines(frameCsvRows(decoder.decode(frame))))
                expected.push_back(std::to_string(telegram) + "," + row);
        }
        ASSERT_GE(expected.size(), c.rows + 1);
        // The frames hold more rows than the store keeps, so the expectation is cut to the header
        // and the rows kept. The size is asserted first because resize would otherwise fill a list
        // that is too short with empty strings and hide the real cause.
        expected.resize(c.rows + 1);
        EXPECT_EQ(lines(r.out), expected);
        EXPECT_EQ(expected.back(), c.lastRow);
    }
}

TEST_F(CliBus, ReadOfADeviceThatDoesNotAnswer) {
    CliRun r = run(runReadCommand, {"12345670-ABC-1-7", "--sim"});
    EXPECT_EQ(r.status, 1);
    // With no telegram at all, standard output stays empty, without even the header part. The JSON
    // form below differs: it prints a document with complete set to false and no records, so a
    // script receives something it can parse in that case too.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quorvel-cli read: no valid data telegram from 12345670-ABC-1-7\n");
    // A damaged answer is no reading either; JSON still says so.
    r = run(runReadCommand, {"12345678-ABC-1-7", "--json",
                             "--sim=" + busFile("bad.bus",
                                                "device meter id=12345678 manufacturer=ABC version=1 medium=7 "
                                                "address=5 baud=9600 bad-checksum\ntelegram 0C 13 78 56 34 12\n")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("{\"complete\": false,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"records\": []}"), std::string::npos) << r.out;
}

TEST_F(CliBus, ReadThatFailsAtTheSecondTelegramKeepsTheFirst) {
    // The heat meter's second answer gets a bad checksum: the observer runs
    // under the bus lock, so it changes the device through a pointer taken
    // before the reading.
    SimDevice* heatMeter = nullptr;
    // The device with index 2 is the heat meter 71543210. The hook runs once the bus exists and
    // before the command uses it, which is the moment to take the pointer.
    prepare_ = [&heatMeter](SimulatedBus& bus) { heatMeter = &bus.device(2); };
    observer_ = [&heatMeter](const SimFrame& frame) {
        // An answer longer than one byte is a data telegram and not the acknowledge E5. The fault
        // is switched on when the first telegram is already on its way, so that one stays valid
        // and the later answers are damaged. The request count of 4 follows: one for the first
        // telegram and three attempts at the second.
        if (!frame.fromMaster && frame.bytes.size() > 1) heatMeter->faults.badChecksum = true;
    };
    CliRun r = run(runReadCommand, {"71543210-HMX-20-4", "--sim", "--csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(bus_->reqUd2Count(), 4);  // the second request twice repeated
    EXPECT_EQ(
        r.err,
        "quorvel-cli read: data telegram 2 from 71543210-HMX-20-4 was invalid; the records before it are shown\n");
    EXPECT_NE(r.out.find("\n1,1,Fabrication No,87654321,"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\n2,"), std::string::npos) << r.out;
}

// The two identification numbers begin with 1 and 5, so the first digit alone separates the meters
// and a full search takes ten selections. The tests below use this order: the first meter is found
// at the second mask, the other at the sixth.
const std::string twoMeters =
    "device meter id=12345678 manufacturer=ABC version=1 medium=7 address=5 baud=9600\n"
    "telegram 0C 13 78 56 34 12\n"
    "device meter id=52345678 manufacturer=ABC version=1 medium=7 address=6 baud=9600\n"
    "telegram 0C 13 78 56 34 12\n";

TEST_F(CliBus, ScanWhosePortIsLostShowsTheDevicesFoundAndFails) {
    // The converter is pulled while the third mask is on the line: the first
    // meter is found, the search ends without another frame.
    int selections = 0;
    observer_ = [&](const SimFrame& frame) {
        // The counter moves only for selections because the conditions before it must hold first.
        // The third selection is the mask for first digit 2: the meter beginning with 1 has been
        // found by then and the one beginning with 5 has not been asked for yet.
        if (frame.fromMaster && isSelection(frame) && ++selections == 3) bus_->setVanished(true);
    };
    CliRun r = run(runScanCommand, {"--sim=" + busFile("two.bus", twoMeters)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(bus_->selectionCount(), 3);
    EXPECT_EQ(r.out, u8s(u8"found 12345678-ABC-1-7  primary 5  other device\n"
                         "secondary address  primary  type\n"
                         "12345678-ABC-1-7   5        other device\n"
                         "1 device found\n"));
    EXPECT_EQ(r.err,
              "quorvel-cli scan: the connection to the simulated bus was lost; the search ended there, the devices "
              "found until then are shown\n");
    // The document does not pass the cut list off as complete.
    selections = 0;
    r = run(runScanCommand, {"--sim=" + busFile("two.bus", twoMeters), "--json"});
    EXPECT_EQ(r.status, 1);
    // The JSON form has no field of its own for a lost port. It uses aborted, as Ctrl+C does, so a
    // script sees that the list was cut but must read standard error to learn why.
    EXPECT_EQ(r.out.rfind("{\"slavesFound\": 1, \"aborted\": true,\n", 0), 0u) << r.out;
}

// A Ctrl+C that arrives while the last mask is on the line stops nothing:
// the list is complete.
TEST_F(CliBus, CtrlCDuringTheLastMaskLeavesACompleteList) {
    int selections = 0;
    observer_ = [&](const SimFrame& frame) {
        // Selection 10 asks for first digit 9, and since no mask here needs narrowing it is the
        // last one. The signal finds nothing left to skip, which is why the result counts as
        // complete and the exit code is 0.
        if (frame.fromMaster && isSelection(frame) && ++selections == 10) std::raise(SIGINT);
    };
    CliRun r = run(runScanCommand, {"--sim=" + busFile("two.bus", twoMeters), "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bus_->selectionCount(), 10);
    EXPECT_EQ(r.out.rfind("{\"slavesFound\": 2, \"aborted\": false,\n", 0), 0u) << r.out;
    EXPECT_EQ(r.err.find("aborted"), std::string::npos) << r.err;
}

// The line that says why a search ended early; a lost port has its own line
// that names the port, a search that ran through none.
TEST(ScanEnd, EachEarlyEndHasItsLine) {
    struct Case {
        SearchOutcome outcome;
        const char* text;
    } cases[] = {
        {SearchOutcome::Complete, ""},
        {SearchOutcome::Aborted, "quorvel-cli scan: search aborted\n"},
        {SearchOutcome::PortLost, ""},
        {SearchOutcome::LineFault,
         "quorvel-cli scan: the line answers every selection: check the converter and the wiring; only devices that "
         "sent valid telegrams are shown\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(searchEndText(c.outcome), c.text) << static_cast<int>(c.outcome);
}

TEST_F(CliBus, HelloOnAPortThatIsGoneSaysSo) {
    prepare_ = [](SimulatedBus& bus) { bus.setVanished(true); };
    CliRun r = run(runHelloCommand, {"--sim"});
    EXPECT_EQ(r.status, 1);
    // The outcome goes to standard output as for a silent bus, and the cause goes to standard
    // error. A script that reads just the outcome cannot tell the two apart.
    EXPECT_EQ(r.out, "No Answer\n");
    EXPECT_EQ(r.err, "quorvel-cli hello: the connection to the simulated bus was lost\n");
}

TEST_F(CliBus, ReadWhosePortIsLostNamesTheFailure) {
    struct Case {
        const char* name;
        int vanishAtRequest;  // 0: gone before the command starts
        std::string err;
        bool firstTelegramShown;
    } cases[] = {
        {"before the reading", 0,
         "quorvel-cli read: the connection to the simulated bus was lost; the reading of 71543210-HMX-20-4 ended at "
         "data telegram 1\n",
         false},
        {"at the second telegram", 2,
         "quorvel-cli read: the connection to the simulated bus was lost; the reading of 71543210-HMX-20-4 ended at "
         "data telegram 2, the records before it are shown\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is created anew for each case, so the requests of an earlier reading do not
        // count towards the next one.
        int requests = 0;
        prepare_ = [&](SimulatedBus& bus) {
            if (c.vanishAtRequest == 0) bus.setVanished(true);
        };
        observer_ = [&](const SimFrame& frame) {
            // The first request makes the counter 1, so it never equals 0 and this observer does
            // nothing in the case where the port is gone beforehand; the hook above deals with
            // that one. At the second request the first telegram has already been received, which
            // is why its records are still shown.
            if (frame.fromMaster && isReqUd2(frame) && ++requests == c.vanishAtRequest) bus_->setVanished(true);
        };
        CliRun r = run(runReadCommand, {"71543210-HMX-20-4", "--sim", "--json"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_NE(r.out.find("{\"complete\": false,"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("{\"telegram\": 1, \"record\": 1,") != std::string::npos, c.firstTelegramShown) << r.out;
        EXPECT_EQ(r.out.find("{\"telegram\": 2,"), std::string::npos) << r.out;
    }
}

TEST_F(CliBus, ReadingCutByALimitIsIncomplete) {
    struct Case {
        const char* name;
        const char* telegram;  // records of every telegram; the device always announces more
        // A telegram adds one row per record and a closing row. With one record that is 100 x 2 =
        // 200 rows, so the limit of 100 telegrams is reached before the store is full. With three
        // records it is four rows each: 62 telegrams fill 248 places, and the 63rd gets 2 of its
        // rows in and loses the other 2 named in the warning.
        int rows;
        std::string warning;
    } cases[] = {
        {"100 telegrams", "01 13 01", 200,
         "quorvel-cli read: the reading is incomplete: the device still announced more records after 100 telegrams, "
         "further telegrams were not read\n"},
        {"250 records", "01 13 01 01 13 02 01 13 03", 250,
         "quorvel-cli read: the reading is incomplete: the store holds 250 records, 2 record(s) of the last telegram "
         "read were dropped, further telegrams were not read\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bus =
            "device meter id=12345678 manufacturer=ABC version=1 medium=7 address=5 baud=9600 "
            "endless\ntelegram " +
            std::string(c.telegram) + "\n";
        CliRun r = run(runReadCommand, {"12345678-ABC-1-7", "--sim=" + busFile("endless.bus", bus), "--json"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.warning);
        EXPECT_EQ(r.out.rfind("{\"complete\": false,", 0), 0u) << r.out;
        int records = 0;
        for (std::size_t at = r.out.find("{\"telegram\": "); at != std::string::npos;
             at = r.out.find("{\"telegram\": ", at + 1))
            ++records;
        // The text searched for opens each record object, so the number of matches is the number
        // of records. The CSV run below should give one line more because of its header.
        EXPECT_EQ(records, c.rows);
        // The table form prints the rows too, with the same warning and exit code.
        r = run(runReadCommand, {"12345678-ABC-1-7", "--sim=" + busFile("endless.bus", bus), "--csv"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.warning);
        EXPECT_EQ(static_cast<int>(lines(r.out).size()), c.rows + 1);
    }
}

TEST_F(CliBus, ReadSelectsAnIdWithHexDigitsInEitherCase) {
    const std::string bus =
        "device meter id=1234A678 manufacturer=ABC version=1 medium=7 address=5 baud=9600\n"
        "telegram 0C 13 78 56 34 12\n";
    // The bus file writes the letter as a capital, so the lower-case spelling checks that the
    // comparison ignores case. Letters are accepted as hex digits only: UsageErrorsSendNothing has
    // 1234G678 refused before anything is sent.
    for (const char* address : {"1234a678-ABC-1-7", "1234A678-ABC-1-7"}) {
        SCOPED_TRACE(address);
        CliRun r = run(runReadCommand, {address, "--sim=" + busFile("hex.bus", bus), "--csv"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines(r.out).size(), 2u) << r.out;
    }
}

TEST_F(CliBus, ScanNamesADeviceThatNeverSendsAValidTelegram) {
    const std::string bus =
        "device meter id=12345678 manufacturer=ABC version=1 medium=7 address=5 baud=9600 bad-checksum\n"
        "telegram 0C 13 78 56 34 12\n"
        "device meter id=52345678 manufacturer=ABC version=1 medium=7 address=6 baud=9600\n"
        "telegram 0C 13 78 56 34 12\n";
    CliRun r = run(runScanCommand, {"--sim=" + busFile("unreadable.bus", bus), "--csv"});
    // The acknowledge E5 carries no checksum, so a device with a checksum fault can still be
    // selected and is noticed, even though none of its telegrams is valid. The search goes on to
    // the other meter, so the exit code remains 0 and the warning is the only sign of the first
    // one.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, u8s(u8"secondary_address,primary_address,type\n52345678-ABC-1-7,6,other device\n"));
    // Standard error holds the found line, then the device named as what it is.
    EXPECT_EQ(lines(r.err).back(),
              "quorvel-cli scan: the device at 12345678-ABC-1-7 takes its selection but sends no valid data "
              "telegram; it is not in the list");
    // Two devices that answer together also produce damaged data. The warning must keep the two
    // causes apart, because a user told of a shared address would look for a second device that is
    // not there.
    EXPECT_EQ(r.err.find("two devices share"), std::string::npos) << r.err;
}

TEST_F(CliBus, ScanListsDevicesNotAnsweringDataRequestsAndSaysWhatAHidingDeviceHid) {
    const std::string mute =
        "device meter id=52345678 manufacturer=ABC version=1 medium=7 address=6 baud=9600\n"
        "telegram 0C 13 78 56 34 12\n"
        "device water-meter id=12345678 address=3 no-data\n";
    CliRun r = run(runScanCommand, {"--sim=" + busFile("mute.bus", mute), "--json"});
    // Without a telegram only the identification number is known, because the search narrowed it
    // digit by digit. The mask shows this: 12 34 56 78 is fixed, while the four bytes for
    // manufacturer, version and medium are still FF. The device is therefore named separately and
    // not put in the list, and the list still counts as complete.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(", \"notAnsweringData\": [{\"identification\": \"12345678\", \"mask\": \"12 34 56 78 FF "
                         "FF FF FF\"}]"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(lines(r.err).back(),
              "quorvel-cli scan: the device with identification number 12345678 takes its selection but is not "
              "answering data requests (mask 12 34 56 78 FF FF FF FF)");

    // The added meter answers the mask for first digit 5 as well, so it covers up 52345678, which
    // is behind that mask. The search runs to its end, hence aborted is false, but it cannot vouch
    // for what it found. That is why incomplete appears and the exit code changes from 0 to 1.
    const std::string hiding = mute + "device water-meter id=32345678 address=4 answers-any-selection\n";
    r = run(runScanCommand, {"--sim=" + busFile("hiding.bus", hiding), "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"aborted\": false, \"incomplete\": true"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("quorvel-cli scan: the list may be incomplete\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("quorvel-cli scan: devices under the mask 5F FF FF FF FF FF FF FF are hidden by "
                         "32345678-WMX-2-7, which answers every selection\n"),
              std::string::npos)
        << r.err;
}

TEST_F(CliBus, ReadAndScanOnALineThatCannotBeTrusted) {
    struct Case {
        const char* name;
        SubcommandFunction command;
        std::vector<std::string> args;
        const char* bus;
        std::string out;
        std::string errEnd;  // the last line of standard error
    };
    // This one device serves two cases with opposite results. A reading asks for a certain
    // address, so an answer from 12345678-WMX-2-7 must not be passed off as that device. A scan
    // merely wants to know who is there and can list it once.
    const std::string foreign = "device water-meter id=12345678 address=3 answers-any-selection\n";
    const Case cases[] = {
        {"reading answered by another device",
         runReadCommand,
         {"87654321-XYZ-9-9", "--csv"},
         foreign.c_str(),
         "",  // no record: no CSV header either
         "quorvel-cli read: the answer came from another device (12345678-WMX-2-7) than the selected one "
         "(87654321-XYZ-9-9)"},
        {"scan of a device that takes every selection",
         runScanCommand,
         {"--csv"},
         foreign.c_str(),
         u8s(u8"secondary_address,primary_address,type\n12345678-WMX-2-7,3,other device\n"),
         "quorvel-cli scan: the device 12345678-WMX-2-7 answers selections that do not match its address; it is "
         "listed once"},
        {"scan of a stuck line",
         runScanCommand,
         {"--csv"},
         "line stuck\n",
         "secondary_address,primary_address,type\n",
         "quorvel-cli scan: the line answers every selection: check the converter and the wiring; only devices that "
         "sent valid telegrams are shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back("--sim=" + busFile("untrusted.bus", c.bus));
        CliRun r = run(c.command, args);
        // Reading the wrong device and scanning a stuck line fail, while the scan that found the
        // device which takes every selection succeeds. The bus text is compared as std::string
        // because == on two char pointers would compare addresses and not contents.
        const bool fails = c.command == runReadCommand || std::string(c.bus) == "line stuck\n";
        EXPECT_EQ(r.status, fails ? 1 : 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        ASSERT_FALSE(lines(r.err).empty());
        EXPECT_EQ(lines(r.err).back(), c.errEnd);
    }
}

TEST_F(CliBus, DiagnoseReportsTheLineAndEachDevice) {
    // A clean line: every figure, the verdict, exit 0.
    CliRun clean = run(runDiagnoseCommand, {"--sim", "--rounds", "2"});
    EXPECT_EQ(clean.status, 0) << clean.err;
    const std::vector<std::string> text = lines(clean.out);
    // Six lines are the line summary, one for each of the four devices heard at 9600 Bd, and the
    // verdict. The size is asserted because the checks below use fixed positions up to index 5.
    ASSERT_EQ(text.size(), 6u) << clean.out;
    EXPECT_EQ(text[0], "line: echo not seen, 0 noise byte(s) on the idle line, 0 collision(s) that never resolved");
    // Only the beginning of the device line is compared, up to where the measured answer times
    // start. Two rounds give two requests, so one round asks a device once.
    EXPECT_EQ(text[1].rfind("26120001-QLM-63-0: requests 2, answered 2, damaged 0, missed 0, repeats 0, answer ", 0),
              0u)
        << text[1];
    EXPECT_EQ(text[5], "verdict: no problem found");

    // An echoing converter and a weak device, for scripts.
    CliRun faulty = run(runDiagnoseCommand,
                        {"--json", "--sim=" + busFile("diagnose.bus",
                                                      "line echo\n"
                                                      "device water-meter id=61000001 address=1 miss-every=2\n")});
    // With every second answer left out, half of the six requests are missed: 3 answered and 3
    // missed. An echo or a weak device is a problem found, so the exit code is 1 although the
    // check itself ran to its end.
    EXPECT_EQ(faulty.status, 1);
    for (const char* key : {"\"echo\": true", "\"noiseBytes\": 0", "\"secondaryAddress\": \"61000001-WMX-2-7\"",
                            "\"requests\": 6", "\"answered\": 3", "\"damaged\": 0", "\"missed\": 3",
                            "\"answerMs\": {\"min\": ", "an echoing converter", "a weak device: 61000001-WMX-2-7"})
        EXPECT_NE(faulty.out.find(key), std::string::npos) << key << " in " << faulty.out;

    CliRun bad = run(runDiagnoseCommand, {"--sim", "--rounds", "0"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "quorvel-cli diagnose: --rounds takes a number 1..100, not '0'\n");
}

TEST_F(CliBus, DiagnoseNamesASilentOrDamagingGatewayNoiseAsNoiseAndALateDevice) {
    struct Case {
        const char* name;
        const char* bus;
        const char* verdict;  // a verdict line the report must hold
        const char* never;    // one it must not
    };
    // Each bus has one fault and is paired with a verdict that would be a plausible mistake for
    // it. A device without data, for instance, has acknowledged its selection, so the report must
    // not say that no device answers. Noise must likewise not be described as a shorted line.
    const Case cases[] = {
        {"a gateway with nothing behind it", "", "verdict: no device answers: nothing acknowledged a selection",
         "no problem found"},
        {"a gateway that cuts every telegram short", "device water-meter id=61000001 address=1 lost-byte=40\n",
         "verdict: damaged answers: 1 device(s) acknowledge their selection but send no valid telegram",
         "no problem found"},
        {"a device that never sends data", "device water-meter id=61000002 address=2 no-data\n",
         "verdict: a device not answering data requests: 61000002 takes its selection but sends no telegram",
         "no device answers"},
        {"noise on the idle line", "line idle-noise=20\ndevice water-meter id=61000003 address=3\n",
         "verdict: noise on the idle line: ", "shorted"},
        {"a device past the window", "device water-meter id=61000004 address=4 extra-delay=150\n",
         "verdict: a device answering late: 61000004-WMX-2-7", "no problem found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliRun r = run(runDiagnoseCommand, {"--rounds", "1", "--sim=" + busFile("line.bus", c.bus)});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(c.verdict), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(c.never), std::string::npos) << r.out;
    }
}

TEST_F(CliBus, ADeviceAnsweringFarPastTheWindowIsFoundOrTheScanIsIncomplete) {
    // The demo bus and a water meter 260 ms late (past 330 bit times + 50 ms
    // and the serial allowance): its late acknowledges are seen, the window
    // grows on the retries and the device is listed by both scans, with no
    // address called shared; the line check names it. 400 ms late is more
    // than the retries reach: the list says it may be incomplete, exit 1.
    const std::string late260 = "--sim=" + busFile("late.bus",
                                                   "default\ndevice water-meter id=55000001 address=0 "
                                                   "extra-delay=260\n");
    // At 9600 Bd, 330 bit times are about 34 ms, so with the 50 ms the basic window is roughly 84
    // ms and a delay of 260 ms is well outside it. The first set of arguments searches by
    // secondary address, the second asks the primary addresses 0 to 20. Both have to arrive at the
    // same list.
    for (const std::vector<std::string>& args : {std::vector<std::string>{late260, "--csv"},
                                                 std::vector<std::string>{late260, "--csv", "--primary", "0-20"}}) {
        SCOPED_TRACE(args.size());
        CliRun r = run(runScanCommand, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("55000001-WMX-2-7,0,other device\n"), std::string::npos) << r.out;
        // Six lines are the header, the four demo devices at 9600 Bd and the late meter. The fifth
        // demo device has primary address 20, inside the range asked, but it works at 2400 Bd and
        // is not heard.
        EXPECT_EQ(lines(r.out).size(), 6u) << r.out;
        EXPECT_EQ(r.err.find("several devices"), std::string::npos) << r.err;
    }
    CliRun check = run(runDiagnoseCommand, {"--rounds", "1", late260});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("verdict: a device answering late: 55000001-WMX-2-7"), std::string::npos) << check.out;

    CliRun tooLate = run(runScanCommand, {"--csv", "--sim=" + busFile("later.bus",
                                                                      "default\ndevice water-meter id=55000001 "
                                                                      "address=0 extra-delay=400\n")});
    EXPECT_EQ(tooLate.status, 1);
    EXPECT_NE(tooLate.err.find("quorvel-cli scan: the list may be incomplete\n"), std::string::npos) << tooLate.err;
}

TEST_F(CliBus, ScanOfMoreDevicesThanTheListHoldsSaysSo) {
    std::string bus;
    for (int i = 0; i < 251; ++i) {
        char line[120];
        // The two lines take at most 110 characters with a three-digit address, so 120 is enough
        // with the terminating NUL. The remainder keeps the address below 250, so device 250
        // shares address 0 with the first one. The secondary addresses stay different, and the
        // search goes by those.
        std::snprintf(line, sizeof line,
                      "device meter id=%08d manufacturer=ABC version=1 medium=7 address=%d baud=9600\n"
                      "telegram 0C 13 78 56 34 12\n",
                      i, i % 250);
        bus += line;
    }
    const std::string path = busFile("crowd.bus", bus);
    const std::string warning = "quorvel-cli scan: 251 devices answered; the list holds the first 250\n";
    CliRun text = run(runScanCommand, {"--sim=" + path});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, warning);
    const std::vector<std::string> textLines = lines(text.out);
    // The last line is the summary, so the one before it is the last table row. It belongs to
    // 00000249, because the devices are found in ascending order and the 251st, 00000250, has no
    // place left.
    EXPECT_EQ(textLines.back(), "251 devices found; the list holds the first 250");
    EXPECT_EQ(textLines[textLines.size() - 2].rfind("00000249-ABC-1-7", 0), 0u);
    CliRun json = run(runScanCommand, {"--sim=" + path, "--json"});
    EXPECT_EQ(json.status, 0);
    // slavesFound counts the devices that answered and listed the entries in the array. The listed
    // key appears when the two differ; the documents of smaller buses checked above do not have
    // it. A full list is reported by warning and the exit code stays 0.
    EXPECT_EQ(json.out.rfind("{\"slavesFound\": 251, \"aborted\": false, \"listed\": 250,\n", 0), 0u) << json.out;
    EXPECT_NE(json.err.find(warning), std::string::npos);
    // Every listed device is printed once as it is found, in the list's order,
    // however fast the steps come.
    std::vector<std::string> foundLines;
    for (const std::string& line : lines(json.err)) {
        if (line.rfind("found ", 0) == 0) foundLines.push_back(line);
    }
    ASSERT_EQ(foundLines.size(), 250u);
    for (int i = 0; i < 250; ++i) {
        char expected[40];
        // For the 250 devices listed, the primary address equals the identification number, so i
        // gives both, and comparing line i checks the order as well. The longest text is 37
        // characters, which fits the 40 reserved. It ends before the device type, since the
        // address and its position matter here.
        std::snprintf(expected, sizeof expected, "found %08d-ABC-1-7  primary %d  ", i, i);
        EXPECT_EQ(foundLines[static_cast<std::size_t>(i)].rfind(expected, 0), 0u) << foundLines[i];
    }
    CliRun csv = run(runScanCommand, {"--sim=" + path, "--csv"});
    EXPECT_EQ(csv.status, 0);
    EXPECT_EQ(lines(csv.out).size(), 251u);  // the header and 250 devices
    EXPECT_EQ(lines(csv.err).back() + "\n", warning);
}

#ifndef _WIN32
TEST_F(CliBus, APortThatCannotBeOpenedIsABusFailure) {
    // A pseudo-terminal another program holds (its lock taken here).
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname returns a pointer to storage that a later call may overwrite, so the name is copied
    // into a string at once.
    const std::string busy = ptsname(master);
    const int holder = open(busy.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    // A flock lock belongs to the open file description and not to the process. The command's own
    // open of the same path therefore conflicts with this one, although both happen in the test
    // program, and no second process is needed to play the other user.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const std::string plainFile = busFile("not-a-tty", "");
    struct Case {
        std::string device;
        std::string reason;
    };
    // The reasons come from strerror because their wording differs between systems. The three
    // paths fail in different ways: the first does not exist, the second is locked, and the third
    // opens but is no terminal, which gives ENOTTY.
    const Case cases[] = {
        {"/nonexistent/ttyQ0", std::strerror(ENOENT)},
        {busy, std::strerror(EWOULDBLOCK)},
        {plainFile, std::strerror(ENOTTY)},
    };
    for (const Case& c : cases) {
        CliRun r = run(runHelloCommand, {"--device", c.device});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // In English, the device tried and the system's reason; no German box text.
        EXPECT_EQ(r.err,
                  "quorvel-cli hello: cannot open the serial port " + c.device + " at 9600 Bd: " + c.reason + "\n");
    }
    // The holder has to stay open until the loop is over, because closing it releases the lock and
    // the busy case would then have nothing to run into.
    close(holder);
    close(master);
}
#else
TEST_F(CliBus, DeviceNamesAComPortOnWindows) {
    // The name is refused as a usage error with exit code 2, before a port is opened. On the other
    // platforms the same form of path is accepted, and a failure to open it gives exit code 1.
    CliRun r = run(runHelloCommand, {"--device", "/dev/ttyS0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quorvel-cli hello: --device takes COM1..COM32 here, not '/dev/ttyS0'\n");
}
#endif

TEST_F(CliBus, APortChosenByNumberIsNamed) {
    CliRun r = run(runHelloCommand, {"--port", "32"});
    // Only the first line is compared. What follows depends on whether the machine has such a
    // port, so the exit code is not checked either.
    EXPECT_EQ(lines(r.err)[0], std::string("quorvel-cli hello: using ") + portDeviceName(32) + " (--port 32)") << r.err;
    // A typed path needs no note.
    r = run(runHelloCommand, {"--device", "/nonexistent/ttyQ0"});
    EXPECT_EQ(r.err.find("using"), std::string::npos) << r.err;
}

TEST_F(CliBus, ProtocolLinesAreTheEnginesOwn) {
    // The same reading straight through the engine, on its own demo bus.
    std::vector<std::string> engineTexts;
    {
        auto bus = defaultBus();
        // The engine gets a receiver for its protocol texts and a sleep function that hands
        // waiting over to the simulated bus. The sleep function holds a plain pointer, which is
        // valid as long as the engine lives: bus is declared first and so is destroyed after the
        // engine.
        BusEngine engine({[&engineTexts](const char* text) { engineTexts.emplace_back(text); },
                          {},
                          [b = bus.get()](int ms) { b->sleep(ms); }});
        auto command = newBusCommand();
        command->port = PortHandle::attach(bus);
        command->baudRate = 9600;
        command->kind = CommandKind::GetData;
        copyText(command->secondaryAddress, "26120002-QLM-61-0");
        engine.run(*command);
    }
    std::string expected;
    // The engine's texts are in code page 1252 and the command writes UTF-8, so they are converted
    // here. A line end is added only where the text has none, which is the form the command's
    // output is compared with in full. The two fixed lines at the end guard against both sides
    // being empty.
    for (const std::string& text : engineTexts) {
        expected += cp1252ToUtf8(text);
        if (expected.back() != '\n') expected += '\n';
    }
    CliRun r = run(runReadCommand, {"26120002-QLM-61-0", "--sim", "--protocol", "--timing", "classic"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, expected);
    EXPECT_NE(r.err.find("mbus-Param   br:9600   command:GET_DATA   secAdr:26120002-QLM-61-0   param:0\n"),
              std::string::npos);
    EXPECT_NE(r.err.find("GET_DATA: got 1 data-telegram(s) from slave 26120002-QLM-61-0\n"), std::string::npos);
}

TEST_F(CliBus, SettingCommandsChangeTheDevice) {
    struct Case {
        SubcommandFunction command;
        std::vector<std::string> args;
        int deviceIndex;  // in the demo bus
        std::function<std::int32_t(const SimDevice&)> state;
        std::int32_t expected;
    };
    // Each case names the device by its place on the demo bus and reads back the one field that
    // should have changed. Offsets are kept in tenths with a comma as the decimal sign: -1,5
    // becomes -15 and +6,4, the upper limit, becomes 64. An address is read from its leading
    // digits, so 250abc gives 250. A sensor type may be given as its code or as its label.
    const Case cases[] = {
        {runSetAddressCommand, {"26120001-QLM-63-0", "7"}, 0, [](const SimDevice& d) { return d.primaryAddress; }, 7},
        {runSetAddressCommand,
         {"71543210-HMX-20-4", "250abc"},
         2,
         [](const SimDevice& d) { return d.primaryAddress; },
         250},
        {runSetBaudCommand, {"26120002-QLM-61-0", "2400"}, 1, [](const SimDevice& d) { return d.baudRate; }, 2400},
        {runSetOffsetCommand,
         {"26120001-QLM-63-0", "-1,5"},
         0,
         [](const SimDevice& d) { return d.temperature.temperatureOffsetTenths; },
         -15},
        {runSetOffsetCommand,
         {"26120001-QLM-63-0", "+6,4"},
         0,
         [](const SimDevice& d) { return d.temperature.temperatureOffsetTenths; },
         64},
        {runSetOffsetCommand,
         {"26120001-QLM-63-0", "2"},
         0,
         [](const SimDevice& d) { return d.temperature.temperatureOffsetTenths; },
         2},
        {runSetSensorCommand,
         {"26120001-QLM-63-0", u8s(u8"NTC10k (-30...+130°C)")},
         0,
         [](const SimDevice& d) { return d.temperature.sensorType; },
         7},
        {runSetSensorCommand,
         {"26120001-QLM-63-0", "11"},
         0,
         [](const SimDevice& d) { return d.temperature.sensorType; },
         11},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--sim");
        CliRun r = run(c.command, args);
        EXPECT_EQ(r.status, 0) << c.args[1] << ": " << r.err;
        EXPECT_EQ(r.out, "OK\n") << c.args[1];
        ASSERT_TRUE(bus_);
        // OK on standard output would also be printed by a command that changed the wrong device.
        // Reading the state from the simulated device shows that the value arrived where it
        // should, in the unit it is stored in.
        EXPECT_EQ(c.state(bus_->device(c.deviceIndex)), c.expected) << c.args[1];
    }
}

TEST_F(CliBus, RefusedSettingSaysWhatFailedInEnglish) {
    struct Case {
        SubcommandFunction command;
        const char* value;
        std::string message;
    };
    // The values are all valid ones; an invalid value would be turned down with exit code 2 before
    // the bus was used. The absent address is of type QLM-63 for the same reason, since set-offset
    // and set-sensor refuse other types from the address alone.
    const Case cases[] = {
        {runSetAddressCommand, "7", "quorvel-cli set-address: the primary address could not be set\n"},
        {runSetBaudCommand, "2400", "quorvel-cli set-baud: the baud rate could not be set\n"},
        {runSetOffsetCommand, "1,0", "quorvel-cli set-offset: the temperature offset could not be set\n"},
        {runSetSensorCommand, "3", "quorvel-cli set-sensor: the sensor type could not be set\n"},
    };
    for (const Case& c : cases) {
        // A converter that is not on the bus: one selection, no setting frame.
        CliRun r = run(c.command, {"26120009-QLM-63-0", c.value, "--sim"});
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.out, "No Answer\n");
        EXPECT_EQ(r.err, c.message);
        ASSERT_TRUE(bus_);
        EXPECT_EQ(bus_->masterFrames().size(), 1u) << c.message;
    }
}

TEST_F(CliBus, UsageErrorsSendNothing) {
    struct Case {
        SubcommandFunction command;
        std::vector<std::string> args;
        std::string message;  // first line on standard error; empty: any message
    };
    // Many cases sit just outside a limit: primary address 251, offset 6,5 against 6.4, sensor
    // code 12 against 11, port 33 against 32, and a last address part of 256, which does not fit
    // in a byte. set-address starts at 1 and refuses 0, while the assign command also accepts 0 in
    // a plan, so the two ranges must not be merged.
    const Case cases[] = {
        {runSetAddressCommand,
         {"26120001-QLM-63-0", "0"},
         "quorvel-cli set-address: primary addresses are valid only from 1 to 250"},
        {runSetAddressCommand,
         {"26120001-QLM-63-0", "251"},
         "quorvel-cli set-address: primary addresses are valid only from 1 to 250"},
        {runSetAddressCommand,
         {"26120001-QLM-63-0", ""},
         "quorvel-cli set-address: primary addresses are valid only from 1 to 250"},
        {runSetOffsetCommand,
         {"26120001-QLM-63-0", "6,5"},
         u8s(u8"quorvel-cli set-offset: temperature offsets are valid only from -6.4 to +6.4 °C")},
        {runSetOffsetCommand,
         {"26120001-QLM-63-0", "-7"},
         u8s(u8"quorvel-cli set-offset: temperature offsets are valid only from -6.4 to +6.4 °C")},
        {runSetOffsetCommand,
         {"71543210-HMX-20-4", "1,0"},
         "quorvel-cli set-offset: 71543210-HMX-20-4 is no T/M-Converter (QLM-63); only it takes this setting"},
        {runSetSensorCommand,
         {"26120002-QLM-61-0", "3"},
         "quorvel-cli set-sensor: 26120002-QLM-61-0 is no T/M-Converter (QLM-63); only it takes this setting"},
        {runSetSensorCommand,
         {"26120001-QLM-63-0", "12"},
         "quorvel-cli set-sensor: sensor type '12' is no code 0..11 and no label of the table:"},
        {runSetBaudCommand,
         {"26120001-QLM-63-0", "1234"},
         "quorvel-cli set-baud: baud rate '1234' is none of 300, 600, 1200, 2400, 4800, 9600, 19200, 38400"},
        {runReadCommand,
         {"2612000-QLM-63-0"},
         "quorvel-cli read: not a secondary address: '2612000-QLM-63-0' (expected 8 digits, maker, version, medium "
         "as in 26120001-QLM-63-0)"},
        {runReadCommand,
         {"26120001-QLM-63-256"},
         "quorvel-cli read: not a secondary address: '26120001-QLM-63-256' (expected 8 digits, maker, version, medium "
         "as in 26120001-QLM-63-0)"},
        {runReadCommand,
         {"1234G678-ABC-1-7"},
         "quorvel-cli read: not a secondary address: '1234G678-ABC-1-7' (expected 8 digits, maker, version, medium "
         "as in 26120001-QLM-63-0)"},
        // An ESC typed or read from a file is shown, never sent to the terminal.
        {runReadCommand,
         {"7154321\x1b[2J-HMX-20-4"},
         "quorvel-cli read: not a secondary address: '7154321\\x1b[2J-HMX-20-4' (expected 8 digits, maker, version, "
         "medium as in 26120001-QLM-63-0)"},
        {runReadCommand, {}, "quorvel-cli read: missing argument: SECONDARY"},
        {runReadCommand,
         {"26120001-QLM-63-0", "--max-telegrams", "two"},
         "quorvel-cli read: --max-telegrams takes a number of telegrams (0 = no limit), not 'two'"},
        {runSetAddressCommand, {"26120001-QLM-63-0"}, "quorvel-cli set-address: missing argument: SECONDARY N"},
        {runHelloCommand, {"now"}, "quorvel-cli hello: unexpected argument 'now'"},
        {runHelloCommand, {"--json"}, "quorvel-cli hello: unknown option '--json'"},
        {runHelloCommand, {"--port", "33"}, "quorvel-cli hello: --port takes a port number 1..32, not '33'"},
        {runHelloCommand,
         {"--baud", "1234"},
         "quorvel-cli hello: --baud takes one of 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, not '1234'"},
        {runHelloCommand, {"--baud"}, "quorvel-cli hello: --baud needs a value"},
        {runScanCommand, {"--port", "2"}, "quorvel-cli scan: --device, --port and --sim exclude each other"},
        {runScanCommand, {"--json", "--csv"}, "quorvel-cli scan: --json and --csv exclude each other"},
        {runScanCommand, {"--sim=/nonexistent/quorvel.bus"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // Putting --sim in front keeps a case that is wrongly accepted from opening a real port.
        // It also creates the conflict for the case with --port 2, where the clash is with this
        // added option.
        args.insert(args.begin(), "--sim");
        CliRun r = run(c.command, args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        ASSERT_FALSE(r.err.empty());
        if (!c.message.empty()) {
            EXPECT_EQ(lines(r.err)[0], c.message);
        }
        // An error may be found before a bus is set up, so an empty bus_ is fine. If there is one,
        // not a single frame may have been sent, not even a selection.
        EXPECT_FALSE(bus_ && !bus_->masterFrames().empty()) << r.err;
    }
}

TEST_F(CliBus, ABadBusFileIsNamed) {
    const std::string path = busFile("broken.bus", "device meter id=123\n");
    CliRun r = run(runHelloCommand, {"--sim=" + path});
    EXPECT_EQ(r.status, 2);
    // The comparison ends after the line number, so the parser is free to word the reason. What a
    // user needs in order to find the mistake, the file and the line, is fixed.
    EXPECT_EQ(r.err.rfind("quorvel-cli hello: bus file " + path + ": line 1: ", 0), 0u) << r.err;
}

TEST_F(CliBus, SimTakesTheNextWordAsBusFileOnlyWhenItIsAFile) {
    const std::string path = busFile("next.bus", oneMeter);
    CliRun r = run(runReadCommand, {"--sim", path, "12345678-ABC-1-7", "--csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Here the word after --sim is the secondary address: the demo bus is read.
    r = run(runReadCommand, {"--sim", "26120002-QLM-61-0", "--csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Five devices identify the demo bus, because the count includes the 2400 Bd meter that a scan
    // at 9600 Bd does not hear. Had the word after --sim been taken as a file, the command would
    // have ended with an error.
    EXPECT_EQ(bus_->deviceCount(), 5);
}

TEST_F(CliBus, EveryCommandHasHelpAndVersion) {
    const struct {
        SubcommandFunction command;
        const char* name;
    } commands[] = {
        {runHelloCommand, "hello"},
        {runScanCommand, "scan"},
        {runReadCommand, "read"},
        {runSetAddressCommand, "set-address"},
        {runSetBaudCommand, "set-baud"},
        {runSetOffsetCommand, "set-offset"},
        {runSetSensorCommand, "set-sensor"},
        {runDiagnoseCommand, "diagnose"},
        {runAssignCommand, "assign"},
    };
    for (const auto& c : commands) {
        CliRun r = run(c.command, {"--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(std::string("usage: quorvel-cli ") + c.name + " ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("exit codes: 0 success, 1 "), std::string::npos);
        // Each option's paragraph sits under its own option: the words on
        // "--sim WORD" come before --tcp, and --primary is explained once.
        const std::size_t sim = r.out.find("--sim [BUSFILE]");
        const std::size_t simWord = r.out.find("--sim WORD reads WORD");
        const std::size_t tcp = r.out.find("--tcp HOST:PORT  a transparent");
        ASSERT_NE(tcp, std::string::npos) << c.name;
        // The comparison of positions also covers the first two texts: if one were not found, its
        // position would be npos, the largest value, and the chain would fail. Only tcp could slip
        // through that way, so it is asserted beforehand.
        EXPECT_TRUE(sim < simWord && simWord < tcp) << r.out;
        const std::size_t primary = r.out.find("\n--primary ADDRESS");
        if (primary != std::string::npos) {
            EXPECT_EQ(r.out.find("\n--primary ADDRESS", primary + 1), std::string::npos) << r.out;
        }
        // Also after other words, and before a usage error would be found.
        r = run(c.command, {"--sim", "--version", "--port", "99"});
        // The words given hold two usage errors: port 99 is out of range, and --port excludes
        // --sim. Exit code 0 therefore shows that --version is looked for before the options are
        // checked, and the empty bus_ that no session was started.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "quorvel-cli 1.0.0\n");
        EXPECT_FALSE(bus_);
    }
}

TEST_F(CliBus, OptionsAndValuesAreToldApartAsBefore) {
    // A word with one '-' is a value (an offset such as -,5), an option may
    // carry its value after '=', the last of two counts, and after "--"
    // every word is a value.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // first line
    };
    // The cases differ in how the words are split, not in the setting itself. Two dashes make a
    // word an option, so --bogus is refused as unknown, while -,5 goes through as a value. A
    // switch such as --protocol accepts no value after an equals sign, and --sim= without a path
    // is an error and not the demo bus.
    const Case cases[] = {
        {{"26120001-QLM-63-0", "-,5", "--sim"}, 0, ""},
        {{"26120001-QLM-63-0", "--sim", "--", "-0.5"}, 0, ""},
        {{"26120001-QLM-63-0", "1", "--sim", "--timing=classic", "--latency", "5", "--latency=6"}, 0, ""},
        {{"26120001-QLM-63-0", "1", "--sim", "--latency"}, 2, "quorvel-cli set-offset: --latency needs a value"},
        {{"26120001-QLM-63-0", "1", "--sim", "--protocol=no"}, 2, ""},
        {{"26120001-QLM-63-0", "1", "--sim", "--bogus"}, 2, "quorvel-cli set-offset: unknown option '--bogus'"},
        {{"26120001-QLM-63-0", "1", "--sim="}, 2, "quorvel-cli set-offset: --sim= needs a bus file"},
    };
    for (const Case& c : cases) {
        CliRun r = run(runSetOffsetCommand, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << r.err;
        if (!c.err.empty()) {
            EXPECT_EQ(lines(r.err)[0], c.err);
        }
    }
    CliRun r = run(runHelloCommand, {"--sim", "-x"});
    EXPECT_EQ(r.err.rfind("quorvel-cli hello: unexpected argument '-x'\n", 0), 0u) << r.err;
    // A word that starts with a NUL is a word, whatever the reader does inside.
    r = run(runHelloCommand, {"--sim", "-y",
                              std::string("\0"
                                          "7",
                                          2)});
    // The literal above is split because \07 would be read as a single octal escape, and its
    // length is given because a string built from a plain pointer would end at the NUL. The
    // message names -y, so the first surplus word is the one reported.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("quorvel-cli hello: unexpected argument '-y'\n", 0), 0u) << r.err;
    r = run(runScanCommand, {"--sim", "--primary=1-2", "--csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Three lines are the header and the two converters at primary addresses 1 and 2. The range
    // after the equals sign was therefore applied, as a scan of the whole bus would list four
    // devices.
    EXPECT_EQ(lines(r.out).size(), 3u) << r.out;
}

TEST_F(CliBus, TheBaudRateDefaultsToTheSettingsFile) {
    // Quorvel.ini lies in the current directory, as for the window.
    const std::string folder = ::testing::TempDir() + "cli-ini";
#ifdef _WIN32
    _mkdir(folder.c_str());
#else
    mkdir(folder.c_str(), 0755);
#endif
    char previous[1024];
    // The directory is remembered because changing it affects the whole test program, and later
    // tests with relative paths would otherwise run in this folder. The result of creating the
    // folder is not checked, since it may exist from an earlier run; the change into it is
    // asserted instead.
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(changeDirectory(folder.c_str()), 0);
    struct Case {
        const char* ini;
        int status;  // reading the 2400 Bd demo meter
    };
    // The meter 44556677 is heard only at 2400 Bd, so the exit code tells which rate was used. A
    // rate outside the table is replaced by 9600 without an error, in contrast to the same value
    // given with --baud, which is refused.
    const Case cases[] = {
        {"[COM]\nport=3\nbaudrate=2400\n", 0},
        {"[COM]\nbaudrate=1234\n", 1},  // outside the table: 9600
        {"", 1},                        // no key: 9600
    };
    for (const Case& c : cases) {
        // The stream is a temporary that is destroyed at the end of the statement, so the text is
        // written and the file closed before the command reads it. Opening it this way also
        // discards the contents of the previous case.
        std::ofstream("Quorvel.ini") << c.ini;
        CliRun r = run(runReadCommand, {"44556677-WMX-2-7", "--sim", "--csv"});
        EXPECT_EQ(r.status, c.status) << c.ini << r.err;
        ASSERT_TRUE(bus_);
        EXPECT_EQ(bus_->lineBaudRate(), c.status == 0 ? 2400 : 9600) << c.ini;
    }
    // --baud wins over the file.
    std::ofstream("Quorvel.ini") << "[COM]\nbaudrate=2400\n";
    CliRun r = run(runReadCommand, {"44556677-WMX-2-7", "--sim", "--baud", "9600"});
    EXPECT_EQ(r.status, 1);
    // A port number that does not fit is refused as written, not as what it
    // wraps to (4294967297 would wrap to port 1); nothing is opened.
    const struct {
        const char* ini;
        const char* message;
    } ports[] = {
        {"[COM]\nport=99999999999\n",
         "quorvel-cli hello: Quorvel.ini names port '99999999999'; give --port 1..32 or --device\n"},
        {"[COM]\nport=4294967297\n",
         "quorvel-cli hello: Quorvel.ini names port '4294967297'; give --port 1..32 or --device\n"},
        {"[COM]\nport=33\n", "quorvel-cli hello: Quorvel.ini names port 33; give --port 1..32 or --device\n"},
    };
    for (const auto& p : ports) {
        std::ofstream("Quorvel.ini") << p.ini;
        // Without --sim, --port or --device the port comes from the file, which is what these
        // cases need. Port 33 is quoted as a number and the two long ones as written, because
        // those do not fit the integer type. All three end as usage errors with exit code 2.
        r = run(runHelloCommand, {"--baud", "9600"});
        EXPECT_EQ(r.status, 2) << p.ini;
        EXPECT_EQ(r.err, p.message);
    }
    // The file name is relative, so it has to be removed before the directory is changed back. A
    // settings file left in the folder would give the next run a port or baud rate it did not ask
    // for.
    std::remove("Quorvel.ini");
    ASSERT_EQ(changeDirectory(previous), 0);
}

}  // namespace
