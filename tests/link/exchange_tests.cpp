// One exchange: waits, read loops, the two judges and the lines written.
#include <gtest/gtest.h>

#include "mbus/link/echo_filter.h"
#include "mbus/link/frames.h"
#include "mbus/link/exchange.h"
#include "tests/support/scripted_port.h"

namespace {

// One transaction on a scripted port with a virtual clock, which only the waits move, so times can
// be compared to the millisecond. reads() counts every attempt, including those that brought
// nothing.
struct Exchange {
    EngineHarness harness;
    LinkTransaction t;

    explicit Exchange(std::int32_t baudRate = 9600) {
        t.port = harness.port();
        t.baudRate = baudRate;
    }
    // Only the first rxLength bytes of the buffer belong to the answer.
    Bytes rx() const { return Bytes(t.rx, t.rx + t.rxLength); }
    int reads() const { return static_cast<int>(harness.device->readTimes.size()); }
    long long elapsed() const { return harness.device->now; }
};

Bytes concat(const Bytes& a, const Bytes& b) {
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

}  // namespace

// The rates fall into three groups for the timeouts and two for the settle delay. 57600 is not a
// listed rate and gets the slowest values, the same as 300.
TEST(Timing, TimeoutsAndSettleDelays) {
    struct Row {
        std::int32_t rate;
        int ack, data, settle;
    } rows[] = {
        {300, 1186, 10702, 1000}, {600, 1186, 10702, 1000}, {1200, 1186, 10702, 1000},
        {2400, 191, 1387, 1000},  {4800, 191, 1387, 1000},  {9600, 86, 398, 500},
        {19200, 86, 398, 500},    {38400, 86, 398, 500},    {57600, 1186, 10702, 1000},
    };
    EngineHarness harness;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rate);
        // The second argument is the number of bytes expected: 1 for an acknowledgement, 261 for
        // the longest long frame (L 255 plus four start bytes, checksum and end byte).
        EXPECT_EQ(responseTimeout(harness.engine, r.rate, 1), r.ack);
        EXPECT_EQ(responseTimeout(harness.engine, r.rate, 261), r.data);
        EXPECT_EQ(settleDelayMs(r.rate), r.settle);
    }
    // Each call logs its result; the first was 300 Bd with one byte.
    EXPECT_EQ(harness.lines.front(), "timeout = 1186 ms\n");
}

// No device answers address 255, so the exchange ends after the settle delay without a single
// read. The two rates cover both delays, 500 and 1000 ms.
TEST(Transact, NoneRequestWaitsExactlyTheSettleDelayAndWritesOnlyTxLines) {
    for (std::int32_t rate : {9600, 2400}) {
        Exchange x(rate);
        x.harness.device->answer({{0xE5}});  // never read
        buildSndNke(x.t, 255);
        transact(x.harness.engine, x.t);
        EXPECT_EQ(x.elapsed(), settleDelayMs(rate));
        EXPECT_EQ(x.reads(), 0);
        EXPECT_EQ(x.t.rxLength, 0);
        EXPECT_EQ(x.harness.lines, (std::vector<std::string>{"TX: 5 Bytes written\n", "10 40 FF 3F 16 "}));
        // The raw sink gets the frame as one prefixed line, the debug sink as a count and a
        // separate hex line.
        EXPECT_EQ(x.harness.rawLines, std::vector<std::string>{"TX:  10 40 FF 3F 16 "});
    }
}

TEST(Transact, SingleAckTakesSettleDelayAndOnePause) {
    Exchange x(9600);
    x.harness.device->answer({{0xE5}});
    buildSndNke(x.t, 254);
    transact(x.harness.engine, x.t);
    // The pause is a tenth of the 86 ms timeout, cut to 8. The read at 500 ms brings the E5, and
    // the one at 508 ms finds nothing and ends the loop.
    EXPECT_EQ(x.elapsed(), 500 + 8);
    EXPECT_EQ(x.harness.device->readTimes, (std::vector<long long>{500, 508}));
    EXPECT_EQ(classifyAnswer(x.t), AnswerClass::Ack);
    // Texts are compared exactly, including which of them end in a line break and the doubled "RX:
    // ANSWER ACK".
    EXPECT_EQ(x.harness.lines,
              (std::vector<std::string>{"TX: 5 Bytes written\n", "10 40 FE 3E 16 ", "timeout = 86 ms\n",
                                        "RX: ANSWER ACK", "RX: ANSWER ACK", "RX: 1 Bytes readed from MBus", "E5 "}));
    EXPECT_EQ(x.harness.rawLines, (std::vector<std::string>{"TX:  10 40 FE 3E 16 ", "RX:  E5 "}));
}

// An empty read ends the loop only once something has arrived. The late acknowledgement therefore
// takes two empty reads, the E5 and a closing empty read, four in all. Everything collected is
// then judged together, and only a single E5 counts as Ack.
TEST(Transact, AckLoopCollectsEverythingThatComes) {
    struct Case {
        const char* name;
        Chunks chunks;
        Bytes rx;
        int reads;
        AnswerClass classification;
    } cases[] = {
        {"two devices", {{0xE5, 0xE5}}, {0xE5, 0xE5}, 2, AnswerClass::Garbled},
        {"late acknowledge", {{}, {}, {0xE5}}, {0xE5}, 4, AnswerClass::Ack},
        {"garbage in pieces", {{0xE5}, {0x12}}, {0xE5, 0x12}, 3, AnswerClass::Garbled},
        {"one byte that is no E5", {{0xE4}}, {0xE4}, 2, AnswerClass::Garbled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exchange x(9600);
        x.harness.device->answer(c.chunks);
        buildSndNke(x.t, 254);
        transact(x.harness.engine, x.t);
        EXPECT_EQ(x.rx(), c.rx);
        EXPECT_EQ(x.reads(), c.reads);
        EXPECT_EQ(classifyAnswer(x.t), c.classification);
    }
}

// Ten reads are the limit, and the pauses lie between them, hence nine. Each lasts a tenth of the
// timeout, cut to whole milliseconds: a data request at 9600 Bd has 398 ms, so 39 a pause and 500
// + 351 = 851 in total.
TEST(Transact, NoAnswerMakesTenReadsAndNinePauses) {
    struct Case {
        std::int32_t rate;
        bool data;
        long long elapsed;
    } cases[] = {
        {9600, false, 500 + 9 * 8},   {9600, true, 500 + 9 * 39},   {2400, false, 1000 + 9 * 19},
        {2400, true, 1000 + 9 * 138}, {300, false, 1000 + 9 * 118}, {1200, true, 1000 + 9 * 1070},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Exchange x(c.rate);
        if (c.data)
            buildReqUd2(x.t, 253, true);
        else
            buildSndNke(x.t, 254);
        transact(x.harness.engine, x.t);
        EXPECT_EQ(x.reads(), 10);
        EXPECT_EQ(x.elapsed(), c.elapsed);
        EXPECT_EQ(x.t.rxLength, 0);
        EXPECT_EQ(classifyAnswer(x.t), AnswerClass::None);
        // With no bytes the count is the last debug line and no hex line follows, while the raw
        // sink still gets its bare prefix.
        EXPECT_EQ(x.harness.lines.back(), "RX: 0 Bytes readed from MBus");
        EXPECT_EQ(x.harness.rawLines.back(), "RX:  ");
    }
}

// Nothing is stored until a full start 68 L L 68 has been seen, wherever the reads happen to split
// it, and what came before is dropped. Once storing, the loop ends on an empty read after a last
// byte of 16. A whole frame thus takes two reads; the false start case keeps four bytes ending in
// 68 and runs to the limit of ten.
TEST(Transact, DataLoopStoresFromTheFrameStart) {
    const Bytes frame = rspUd();
    const Bytes head(frame.begin(), frame.begin() + 10);
    const Bytes tail(frame.begin() + 10, frame.end());
    struct Case {
        const char* name;
        Chunks chunks;
        Bytes rx;
        int reads;
    } cases[] = {
        {"whole frame", {frame}, frame, 2},
        {"noise before the frame", {concat({0x00, 0xFF, 0xE5, 0x68, 0x4D}, frame)}, frame, 2},
        {"frame in two chunks", {head, tail}, frame, 3},
        {"noise alone, then the frame", {{0x00, 0x68}, {}, frame}, frame, 4},
        // The four start bytes split over reads, also one byte per read.
        {"start split 68 | L L 68", {{0x00, 0x68}, Bytes(frame.begin() + 1, frame.end())}, frame, 3},
        {"start split 68 L L | 68",
         {{0xFF, 0x68, frame[1], frame[2]}, Bytes(frame.begin() + 3, frame.end())},
         frame,
         3},
        {"start one byte a read", {{0x68}, {frame[1]}, {frame[2]}, Bytes(frame.begin() + 3, frame.end())}, frame, 5},
        // A 68 that only looks like a start does not hide the real one.
        {"false start before split start", {{0x68, 0x68, 0x68}, {0x4D, 0x4D, 0x68}}, {0x68, 0x4D, 0x4D, 0x68}, 10},
        {"acknowledge never starts storing", {{0xE5}}, {}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exchange x(9600);
        x.harness.device->answer(c.chunks);
        buildReqUd2(x.t, 253, true);
        transact(x.harness.engine, x.t);
        EXPECT_EQ(x.rx(), c.rx);
        EXPECT_EQ(x.reads(), c.reads);
        // Only complete frames are judged; the remaining cases end with a bare start or with
        // nothing.
        if (c.rx == frame) {
            EXPECT_TRUE(checkUd2(x.harness.engine, x.t).passed());
        }
    }
}

TEST(Transact, DataLoopEndsOnEndByteAndEmptyRead) {
    // Four start bytes, C, A, CI and the twelve header bytes take up indexes 0 to 18, so the data
    // byte 16 lands at index 21.
    const Bytes frame = rspUd({0x01, 0xFD, 0x16, 0x00});  // a data byte 16 inside the frame
    const std::size_t cut = 22;                           // right after that data byte
    // If the default frame ever changed its layout, the first chunk would no longer end in 16 and
    // the case would test something else.
    ASSERT_EQ(frame[cut - 1], 0x16);
    Exchange early(9600);
    early.harness.device->answer(
        {Bytes(frame.begin(), frame.begin() + cut), {}, Bytes(frame.begin() + cut, frame.end())});
    buildReqUd2(early.t, 253, true);
    transact(early.harness.engine, early.t);
    // The loop looks at the last byte received, not at L. A chunk that happens to end in 16 and is
    // followed by an empty read passes for the end, so the rest of the frame stays unread and the
    // check rejects the fragment.
    EXPECT_EQ(early.t.rxLength, static_cast<int>(cut));
    EXPECT_EQ(early.reads(), 2);
    EXPECT_FALSE(checkUd2(early.harness.engine, early.t).passed());

    // Extra bytes after the frame, before the empty read, are kept and spoil the length.
    Exchange extra(9600);
    extra.harness.device->answer({frame, {0x00, 0x16}});
    buildReqUd2(extra.t, 253, true);
    transact(extra.harness.engine, extra.t);
    EXPECT_EQ(extra.t.rxLength, static_cast<int>(frame.size()) + 2);
    EXPECT_FALSE(checkUd2(extra.harness.engine, extra.t).passed());
    EXPECT_TRUE(extra.harness.logged("CHECK_UD2: Error in telegram length\n"));
}

TEST(Transact, AnswerIsCutAt512Bytes) {
    // A valid start, so that the data loop stores from the first byte as well. The filling with 08
    // keeps an end byte out of the part that fits.
    Bytes flood = {0x68, 0xFA, 0xFA, 0x68};
    flood.resize(600, 0x08);
    for (bool data : {true, false}) {
        SCOPED_TRACE(data ? "data" : "ack");
        Exchange x(9600);
        x.harness.device->answer({flood, Bytes(300, 0x16)});
        if (data)
            buildReqUd2(x.t, 253, true);
        else
            buildSndNke(x.t, 254);
        transact(x.harness.engine, x.t);
        EXPECT_EQ(x.t.rxLength, 512);
        EXPECT_EQ(x.rx(), Bytes(flood.begin(), flood.begin() + 512));
        // The 16s of the second chunk fall beyond byte 512 and do not end the data loop, which
        // goes on to its limit. The acknowledge loop needs only an empty read: 512, 88 and 300
        // bytes, then nothing.
        EXPECT_EQ(x.reads(), data ? 10 : 4);  // 512 + 88 + 300 bytes are read before the empty read
        // The count is the last line but one, because the hex dump follows it.
        EXPECT_EQ(x.harness.lines[x.harness.lines.size() - 2], "RX: 512 Bytes readed from MBus");
    }
}

// Each damaged frame is built to fail as few checks as possible, so that a line can be traced to
// its own check. Several failures are written in a fixed order, and a summary line closes them
// except when nothing was received.
TEST(CheckUd2, EachFailedCheckWritesItsLine) {
    const Bytes good = rspUd();
    // C of another function than RSP_UD (08 with the master's bit 6).
    Bytes notRspUd = good;
    notRspUd[4] = 0x48;
    // The checksum grows by the same 40 as the C byte, which leaves the header as the only error.
    notRspUd[notRspUd.size() - 2] += 0x40;
    // C, A, CI and no room for the 12 bytes of the fixed data header.
    const Bytes noFixedHeader = {0x68, 0x03, 0x03, 0x68, 0x08, 0x01, 0x72, 0x7B, 0x16};
    const Bytes elevenHeaderBytes = longFrame(0x08, 0x01, 0x72, Bytes(11, 0x00));
    Bytes badCi = good;
    badCi[6] = 0x78;
    // CI went from 72 to 78, so the sum rises by 6 and stays right.
    badCi[badCi.size() - 2] += 0x06;
    Bytes badSum = good;
    badSum[badSum.size() - 2] ^= 0x01;
    Bytes badEnd = good;
    badEnd.back() = 0x17;
    Bytes tooLong = good;
    // The frame still ends in 16, so the end byte passes. The old end byte now stands where the
    // checksum is expected, which is why this case fails the checksum as well as the length.
    tooLong.push_back(0x16);
    Bytes l250 = longFrame(0x08, 0x01, 0x72, Bytes(247, 0x00));  // 256 bytes, checksum right
    Bytes l255 = longFrame(0x08, 0x01, 0x72, Bytes(252, 0x00));  // 261 bytes, the longest long frame
    Bytes l255Short = l255;                                      // L 255 with one byte too few
    // The byte removed is a zero from the data, so the sum still fits and only the length is
    // wrong: 260 bytes where L 255 calls for 261.
    l255Short.erase(l255Short.begin() + 100);

    const std::string failed = "CHECK_UD2: MBus-Telegram received with errors";
    struct Case {
        const char* name;
        Bytes rx;
        std::vector<std::string> lines;
    } cases[] = {
        {"valid frame", good, {}},
        {"nothing received", {}, {"CHECK_UD2: MBus-Telegram dont received"}},
        {"C not RSP_UD", notRspUd, {"CHECK_UD2: Error in header\n", failed}},
        {"L 3, no fixed header", noFixedHeader, {"CHECK_UD2: Error in header\n", failed}},
        {"L 14, fixed header one byte short", elevenHeaderBytes, {"CHECK_UD2: Error in header\n", failed}},
        {"CI not 72", badCi, {"CHECK_UD2: Error in header\n", failed}},
        {"checksum", badSum, {"CHECK_UD2: Error in check sum\n", failed}},
        {"end byte", badEnd, {"CHECK_UD2: Error in end-byte (0x16)\n", failed}},
        {"one byte too many",
         tooLong,
         {"CHECK_UD2: Error in check sum\n", "CHECK_UD2: Error in telegram length\n", failed}},
        {"L = 250", l250, {}},
        {"L = 255", l255, {}},
        {"L = 255, a byte missing", l255Short, {"CHECK_UD2: Error in telegram length\n", failed}},
        {"a lone E5",
         {0xE5},
         {"CHECK_UD2: Error in header\n", "CHECK_UD2: Error in check sum\n", "CHECK_UD2: Error in end-byte (0x16)\n",
          "CHECK_UD2: Error in telegram length\n", failed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness harness;
        LinkTransaction t;
        std::copy(c.rx.begin(), c.rx.end(), t.rx);
        t.rxLength = static_cast<int>(c.rx.size());
        // An empty list of lines means both that the frame passes and that nothing is logged.
        EXPECT_EQ(checkUd2(harness.engine, t).passed(), c.lines.empty());
        EXPECT_EQ(harness.lines, c.lines);
    }
}

TEST(CheckUd2, AcdAndDfcBitsAndAnEmptyDataBlockAreStillAValidAnswer) {
    // RSP_UD with ACD (class 1 data waiting) and/or DFC (no more data taken);
    // L 15 is the fixed header with no records.
    struct Case {
        std::uint8_t c;
        // Twelve bytes give L 15, the smallest length that passes; 40 give L 43.
        std::size_t dataBytes;
    } cases[] = {{0x08, 12}, {0x18, 12}, {0x28, 12}, {0x38, 12}, {0x38, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c);
        const Bytes frame = longFrame(c.c, 0x01, 0x72, Bytes(c.dataBytes, 0x00));
        // judgeUd2 works on bare bytes and needs neither engine nor transaction; checkUd2 reaches
        // the same verdict and also writes the log lines.
        EXPECT_TRUE(judgeUd2(frame.data(), static_cast<int>(frame.size())).passed());
    }
}

// All failures are reported together, not just the first. An empty answer is the exception: it has
// NoTelegram alone, and the other checks are not added.
TEST(CheckUd2, ReturnsTheFailedChecksAsASet) {
    const Bytes good = rspUd();
    Bytes badSumAndEnd = good;
    badSumAndEnd[badSumAndEnd.size() - 2] ^= 0x01;
    badSumAndEnd.back() = 0x17;
    struct Case {
        const char* name;
        Bytes rx;
        std::vector<Ud2Check> failed;
    } cases[] = {
        {"valid frame", good, {}},
        {"nothing received", {}, {Ud2Check::NoTelegram}},
        {"checksum and end byte", badSumAndEnd, {Ud2Check::Checksum, Ud2Check::EndByte}},
        {"a lone E5", {0xE5}, {Ud2Check::Header, Ud2Check::Checksum, Ud2Check::EndByte, Ud2Check::Length}},
    };
    // The failed checks are gathered in this order, so the expected lists in the table have to
    // keep to it.
    const Ud2Check all[] = {Ud2Check::NoTelegram, Ud2Check::Header, Ud2Check::Checksum, Ud2Check::EndByte,
                            Ud2Check::Length};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ud2Checks checks = judgeUd2(c.rx.data(), static_cast<int>(c.rx.size()));
        std::vector<Ud2Check> failed;
        for (Ud2Check check : all)
            if (checks.has(check)) failed.push_back(check);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(checks.passed(), c.failed.empty());
        // The engine's judgement of the same bytes is the same set.
        EngineHarness harness;
        LinkTransaction t;
        std::copy(c.rx.begin(), c.rx.end(), t.rx);
        t.rxLength = static_cast<int>(c.rx.size());
        EXPECT_EQ(checkUd2(harness.engine, t).failed, checks.failed);
    }
}

TEST(CheckUd2, LengthsOutsideTheBufferAreClamped) {
    LinkTransaction t;
    const Bytes good = rspUd();
    std::copy(good.begin(), good.end(), t.rx);
    // A negative length counts as nothing received, even with a valid frame in the buffer.
    EXPECT_TRUE(judgeUd2(t.rx, -5).has(Ud2Check::NoTelegram));
    // A length beyond the buffer reads only the buffer: the frame no longer fits its L.
    EXPECT_TRUE(judgeUd2(t.rx, LinkTransaction::capacity + 100).has(Ud2Check::Length));
}

// The filter looks for the request at the start of what comes back and drops only those bytes: AF,
// echo, E5 leaves AF E5. Up to four noise bytes may come first. A fifth, or an E5, ends the hunt,
// and then even a complete echo is passed on as part of the answer.
TEST(EchoFilter, TakesTheEchoOffAlsoBehindANoiseByteAndPassesEverythingElse) {
    // The request is a selection (68 ... 16); what the line hands back, in
    // one read, and what of it is the answer once the answer ends.
    const std::vector<std::uint8_t> request = {0x68, 0x0B, 0x0B, 0x68, 0x53, 0xFD, 0x52, 0x78, 0x56,
                                               0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x5C, 0x16};
    const auto with = [&](std::vector<std::uint8_t> before, std::vector<std::uint8_t> after) {
        before.insert(before.end(), request.begin(), request.end());
        before.insert(before.end(), after.begin(), after.end());
        return before;
    };
    struct Row {
        const char* what;
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> answer;
        bool removed;
    } rows[] = {
        {"echo, then the acknowledge", with({}, {0xE5}), {0xE5}, true},
        {"a noise byte ahead of the echo", with({0xAF}, {0xE5}), {0xAF, 0xE5}, true},
        {"four noise bytes ahead", with({0x00, 0xAF, 0x3C, 0xFF}, {}), {0x00, 0xAF, 0x3C, 0xFF}, true},
        {"an acknowledge ahead is no noise: the hunt ends", with({0xE5}, {}), with({0xE5}, {}), false},
        {"no echo: the acknowledge", {0xE5}, {0xE5}, false},
        {"no echo: noise, then the acknowledge", {0xAF, 0xE5}, {0xAF, 0xE5}, false},
        {"five noise bytes are more than a byte ahead", with({1, 2, 3, 4, 5}, {}), with({1, 2, 3, 4, 5}, {}), false},
        {"a damaged echo", {0x28, 0x0B, 0x0B, 0x68}, {0x28, 0x0B, 0x0B, 0x68}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EchoFilter echo(request.data(), static_cast<int>(request.size()));
        // Larger than the input, so that the passed bytes and those released by held() both fit.
        std::vector<std::uint8_t> out(r.in.size() + request.size());
        int passed = echo.take(r.in.data(), static_cast<int>(r.in.size()), out.data());
        // Bytes still held as an echo's start are the answer's when it ends.
        passed += echo.held(out.data() + passed);
        out.resize(static_cast<std::size_t>(passed));
        EXPECT_EQ(out, r.answer);
        EXPECT_EQ(echo.removed(), r.removed);
    }
}
