// Answers past CI 72: records right after the CI (78), after a short header
// (7A), none for encrypted data, an application error (70) or an alarm
// status (71); their header texts; the link check that the readout takes
// them with and the search does not; a readout of each.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mbus/core/fixed_text.h"
#include "mbus/decode/data_header.h"
#include "mbus/decode/telegram_decode.h"
#include "mbus/link/bus_engine.h"
#include "mbus/link/exchange.h"
#include "tests/support/scripted_port.h"

namespace {

// Builds long frames from a CI field and hex data and sends them through the stages of a readout.
// A table of variants goes through readDataHeader, decodeTelegram and the link check judgeUd2;
// further tests cover the error texts and the shortest data the link check accepts. The last test
// puts such frames on a scripted port and lets the bus engine read them, once as a data readout
// and once as a primary scan, which accept different CI fields.
Bytes hexData(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// One answer and what each stage should make of it. "-" is the text of a header field that the
// variant does not carry, alarmStatus is -1 when there is no alarm byte, and errorCode is 0 both
// for no error answer and for one without a code.
struct CiCase {
    std::uint8_t ci;
    const char* data;  // the bytes after the CI field
    DataHeaderKind kind;
    const char* secondaryAddress;
    const char* accessNumber;
    const char* status;
    int records;
    const char* firstDescription;  // "" when there are no records
    const char* firstValue;
    int errorCode;
    int alarmStatus;
    bool encrypted;
};

// Numbers are sent low byte first. In the first case 78 56 34 12 is the identification 12345678,
// 43 04 is 0443 hex = 1 * 1024 + 2 * 32 + 3, the letters A, B, C, then come version 1, medium 7
// and access number 2A = 42. After status and configuration, 39 30 00 00 is 3039 hex = 12345, the
// volume.
const CiCase ciCases[] = {
    {0x72, "78 56 34 12 43 04 01 07 2A 00 00 00 04 13 39 30 00 00", DataHeaderKind::Fixed, "12345678-ABC-1-7", "42",
     "no error  ", 1, "Volume", "12345", 0, -1, false},
    // The long header's signature is its configuration: mode 5, one block.
    {0x72, "78 56 34 12 43 04 01 07 2A 00 10 05 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00", DataHeaderKind::Fixed,
     "12345678-ABC-1-7", "42", "no error  ", 0, "", "", 0, -1, true},
    // An authentication and fragmentation layer (message counter only) in
    // front of a long header: the header and records after it.
    {0x90, "06 00 08 63 00 00 00 72 78 56 34 12 43 04 01 07 2A 00 00 00 04 13 39 30 00 00", DataHeaderKind::Fixed,
     "12345678-ABC-1-7", "42", "no error  ", 1, "Volume", "12345", 0, -1, false},
    {0x78, "04 13 39 30 00 00 02 FD 2E 02 00", DataHeaderKind::None, "-", "-", "-", 2, "Volume", "12345", 0, -1, false},
    {0x78, "", DataHeaderKind::None, "-", "-", "-", 0, "", "", 0, -1, false},
    {0x7A, "2A 04 00 00 04 13 39 30 00 00", DataHeaderKind::Short, "-", "42", "no error  power low  ", 1, "Volume",
     "12345", 0, -1, false},
    // Configuration 0510: mode 5 (AES), one encrypted block: no records.
    {0x7A, "2A 00 10 05 2F 2F 04 13 39 30 00 00 2F 2F 2F 2F 2F 2F 2F 2F", DataHeaderKind::Short, "-", "42",
     "no error  ", 0, "", "", 0, -1, true},
    {0x7A, "2A 00 00 07 11 22 33 44", DataHeaderKind::Short, "-", "42", "no error  ", 0, "", "", 0, -1, true},
    {0x70, "08", DataHeaderKind::ApplicationError, "-", "-", "-", 0, "", "", 8, -1, false},
    {0x70, "", DataHeaderKind::ApplicationError, "-", "-", "-", 0, "", "", 0, -1, false},
    {0x70, "2B", DataHeaderKind::ApplicationError, "-", "-", "-", 0, "", "", 0x2B, -1, false},
    {0x71, "05", DataHeaderKind::AlarmStatus, "-", "-", "-", 0, "", "", 0, 5, false},
};

TEST(DataHeader, EveryCiVariant) {
    for (const CiCase& c : ciCases) {
        // 08 is the control field of a data answer (RSP_UD) and 05 the primary address, which is
        // why every case expects the address text "5".
        const Bytes frame = longFrame(0x08, 0x05, c.ci, hexData(c.data));
        const int length = static_cast<int>(frame.size());
        const DataHeader header = readDataHeader(frame.data(), length);
        SCOPED_TRACE(std::string("CI ") + std::to_string(c.ci) + " " + c.data);
        EXPECT_EQ(header.kind, c.kind);
        EXPECT_EQ(header.errorCode, c.errorCode);
        EXPECT_EQ(header.alarmStatus, c.alarmStatus);
        EXPECT_EQ(header.encrypted, c.encrypted);

        HeaderTexts texts{};
        auto spans = std::make_unique<RecordSpanList>();
        auto rows = std::make_unique<RecordRow[]>(maxRecordSpans);
        // An encrypted telegram, an application error and an alarm give 0 here, not a failure;
        // their header texts are still filled and checked below.
        const int count = decodeTelegram(frame.data(), length, texts, *spans, rows.get(), maxRecordSpans);
        EXPECT_EQ(count, c.records);
        EXPECT_STREQ(texts.secondaryAddress, c.secondaryAddress);
        EXPECT_STREQ(texts.primaryAddress, "5");
        EXPECT_STREQ(texts.accessNumber, c.accessNumber);
        EXPECT_STREQ(texts.status, c.status);
        // Without records there is no first row to compare, so the table's empty texts are not
        // looked at.
        if (count > 0) {
            EXPECT_STREQ(rows[0].description, c.firstDescription);
            EXPECT_STREQ(rows[0].value, c.firstValue);
        }
        // The link check of the readout takes every variant; the search's only CI 72.
        EXPECT_TRUE(judgeUd2(frame.data(), length, Ud2Headers::AnyData).passed());
        // Without the third argument the check follows the search's rule. The case with CI 90 is
        // refused there although a long header with 72 follows inside, because the frame's own CI
        // counts.
        EXPECT_EQ(judgeUd2(frame.data(), length).passed(), c.ci == 0x72);
    }
}

// Besides named codes this tries the gaps: 7 lies between two defined codes, 10 is just past the
// last named one here and 255 is the largest value of a byte.
TEST(DataHeader, MeaningsOfApplicationErrors) {
    EXPECT_STREQ(applicationErrorMeaning(0), "unspecified error");
    EXPECT_STREQ(applicationErrorMeaning(1), "unimplemented CI field");
    EXPECT_STREQ(applicationErrorMeaning(6), "more than 10 VIFEs");
    EXPECT_STREQ(applicationErrorMeaning(8), "application too busy for handling readout request");
    EXPECT_STREQ(applicationErrorMeaning(9), "too many readouts");
    EXPECT_STREQ(applicationErrorMeaning(7), "reserved");
    EXPECT_STREQ(applicationErrorMeaning(10), "reserved");
    EXPECT_STREQ(applicationErrorMeaning(255), "reserved");
}

TEST(DataHeader, LinkCheckNeedsRoomForTheHeaderOfItsCi) {
    struct Case {
        Bytes frame;
        bool passed;
    };
    // A short header takes 4 bytes (access number, status, two of configuration) and a long one
    // 12, so 3 and 11 bytes fail by one. The 4-byte case passes with no records behind it: room
    // for the header is enough. The last three have no header that is too short; they fail by
    // their CI or control field.
    const Case cases[] = {
        {longFrame(0x08, 1, 0x7A, hexData("2A 00 00")), false},  // a short header of 3 bytes
        {longFrame(0x08, 1, 0x7A, hexData("2A 00 00 00")), true},
        {longFrame(0x08, 1, 0x72, hexData("78 56 34 12 43 04 01 07 2A 00 00")), false},
        {longFrame(0x08, 1, 0x73, hexData("")), false},                   // no data answer
        {longFrame(0x08, 1, 0x51, hexData("")), false},                   // a request's CI
        {longFrame(0x53, 1, 0x78, hexData("04 13 39 30 00 00")), false},  // no RSP_UD
    };
    for (const Case& c : cases)
        EXPECT_EQ(judgeUd2(c.frame.data(), static_cast<int>(c.frame.size()), Ud2Headers::AnyData).passed(), c.passed)
            << EngineHarness::hex(c.frame);
}

// Performs a whole readout in its constructor, so a test just looks at the store and the log
// afterwards. The harness owns the port and the engine and stays a member, so its log can still be
// read.
struct Reading {
    EngineHarness harness;
    std::unique_ptr<BusCommand> command = std::make_unique<BusCommand>();

    explicit Reading(const Bytes& answer) {
        // The reset comes before the fields are set, so that it cannot undo them.
        resetBusCommand(*command);
        command->port = harness.port();
        command->baudRate = 9600;
        command->kind = CommandKind::GetData;
        command->primaryAddress = 5;
        // Answers are queued before the run and used in order: E5 acknowledges the first request,
        // and the data frame answers the next one.
        harness.device->answer({{0xE5}});
        harness.device->answer({answer});
        harness.engine.run(*command);
    }
};

TEST(DataHeader, ReadoutTakesAnswersPastCi72) {
    // Two records, a volume and a two-byte value, directly after the CI field.
    Reading none(longFrame(0x08, 5, 0x78, hexData("04 13 39 30 00 00 02 FD 2E 02 00")));
    EXPECT_EQ(none.command->store.failedTelegram, 0);
    EXPECT_STREQ(none.command->store.rows[0].description, "Volume");
    EXPECT_STREQ(none.command->store.rows[0].value, "12345");
    EXPECT_EQ(none.command->store.rows[1].telegramNo, 1);
    // Row 2 lies past the last record. A telegramNo of 0 marks an unused row, which is how the end
    // of the records is found.
    EXPECT_EQ(none.command->store.rows[2].telegramNo, 0);
    EXPECT_EQ(none.harness.lines.back(), "GET_DATA: got 1 data-telegram(s) from slave at primary address 5");

    // A device that reports an application error has still answered, so the readout does not count
    // as failed; it has no records, and its header texts are "-".
    Reading busy(longFrame(0x08, 5, 0x70, hexData("08")));
    EXPECT_EQ(busy.command->store.failedTelegram, 0);
    EXPECT_EQ(busy.command->store.rows[0].telegramNo, 0);  // no records
    EXPECT_STREQ(busy.command->store.secondaryAddress, "-");
    EXPECT_TRUE(busy.harness.logged("secAdr = -   primAdr = 5   access = -   status = -\n"));

    // The primary scan takes only CI 72 (its devices are named by their fixed header).
    EngineHarness scan;
    // Set up by hand because Reading would run a data readout at once. The order is the same:
    // reset, port and baud rate, queued answers, then the run.
    auto command = std::make_unique<BusCommand>();
    resetBusCommand(*command);
    command->port = scan.port();
    command->baudRate = 9600;
    scan.device->answer({{0xE5}});
    scan.device->answer({longFrame(0x08, 3, 0x78, hexData("04 13 39 30 00 00"))});
    command->kind = CommandKind::PrimarySearch;
    // The range {3, 3} limits the scan to one address, so the two queued answers are enough.
    scan.engine.runPrimaryScan(*command, {3, 3});
    // The device acknowledged, but without a fixed header it does not count as found; the log
    // names it by its primary address instead.
    EXPECT_EQ(command->search.slavesFound, 0);
    EXPECT_TRUE(scan.logged("PRIMARY_SEARCH: slave at primary address 3 sent no valid data-telegram"));
}

}  // namespace
