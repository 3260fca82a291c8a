// Where records lie in a frame: DIF part, VIF part with plain text, data
// lengths, special functions, moreRecords, and frames whose records run past
// their end.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frame_builder.h"
#include "mbus/core/fixed_text.h"
#include "mbus/decode/record_parser.h"

namespace {

struct Split {
    std::unique_ptr<RecordSpanList> list = std::make_unique<RecordSpanList>();
    Bytes frame;
};

Split split(const Bytes& frame) {
    Split s;
    s.frame = frame;
    splitRecords(s.frame.data(), static_cast<int>(s.frame.size()), *s.list);
    return s;
}

Split splitBlock(const std::string& hex) { return split(longFrame(hexBytes(hex))); }

// Every span lies inside the frame.
void expectInsideFrame(const Split& s) {
    const int length = static_cast<int>(s.frame.size());
    for (int i = 0; i < s.list->count; ++i) {
        const RecordSpan& span = s.list->spans[i];
        EXPECT_LT(span.difPos, length) << "record " << i;
        EXPECT_EQ(span.vifPos, span.difPos + span.difCount) << "record " << i;
        EXPECT_EQ(span.dataPos, span.vifPos + span.vifCount) << "record " << i;
        EXPECT_LE(span.dataPos + span.dataLen, length) << "record " << i;
    }
}

std::string spanText(const RecordSpan& s) {
    return std::to_string(s.difPos) + "," + std::to_string(s.difCount) + " " + std::to_string(s.vifPos) + "," +
           std::to_string(s.vifCount) + " " + std::to_string(s.dataPos) + "," + std::to_string(s.dataLen);
}

TEST(SplitRecords, EmptyBlockYieldsNoSpans) {
    Split s = splitBlock("");
    EXPECT_EQ(s.frame.size(), 21u);
    EXPECT_EQ(s.list->count, 0);
    EXPECT_FALSE(s.list->moreRecords);
}

TEST(SplitRecords, FramesTooShortForARecordYieldNoSpans) {
    // Every prefix of a frame up to the first record's checksum position,
    // down to nothing at all (L below 3 included).
    Bytes frame = longFrame(hexBytes("04 13 39 30 00 00"));
    for (std::size_t length = 0; length <= 21; ++length) {
        Split s = split(Bytes(frame.begin(), frame.begin() + static_cast<long>(length)));
        EXPECT_EQ(s.list->count, 0) << length;
    }
    EXPECT_EQ(split(Bytes(frame.begin(), frame.begin() + 22)).list->count, 1);
    RecordSpanList list{};
    splitRecords(nullptr, 40, list);
    EXPECT_EQ(list.count, 0);
}

TEST(SplitRecords, SpansOfTypicalRecords) {
    struct Case {
        const char* block;
        const char* firstSpan;  // difPos,difCount vifPos,vifCount dataPos,dataLen
        int count;
    };
    const Case cases[] = {
        {"04 13 39 30 00 00", "19,1 20,1 21,4", 1},
        {"84 80 40 13 39 30 00 00", "19,3 22,1 23,4", 1},
        {"04 93 A2 22 39 30 00 00", "19,1 20,3 23,4", 1},
        {"0D 13 03 63 62 61 01 13 05", "19,1 20,1 21,4", 2},
        {"0D 13 C2 34 12", "19,1 20,1 21,3", 1},
        {"0D 13 BF", "19,1 20,1 21,3", 1},  // LVAR BF asks for 192 bytes: cut at the frame end
        {"01 7C 03 63 62 61 05", "19,1 20,5 25,1", 1},
        {"01 7C 00 05", "19,1 20,2 22,1", 1},
        {"01 7C 01 E1 22 05", "19,1 20,3 23,1", 2},  // a text character with bit 7 is text: 7C has no VIFEs
        {"01 FC 01 61 A2 22 05", "19,1 20,5 25,1", 1},
        {"01 FC 00 20 05", "19,1 20,3 23,1", 1},
        {"2F 2F", "19,1 20,1 21,0", 1},
        {"08 13 01 13 05", "19,1 20,1 21,0", 2},
        {"0F 01 02 03", "19,1 20,1 21,2", 1},
        {"8F 00 01 02 03", "19,2 21,1 22,2", 1},
        {"3F 13 7F 13", "19,1 20,1 21,0", 2},
    };
    for (const Case& c : cases) {
        Split s = splitBlock(c.block);
        ASSERT_EQ(s.list->count, c.count) << c.block;
        EXPECT_EQ(spanText(s.list->spans[0]), c.firstSpan) << c.block;
        expectInsideFrame(s);
    }
}

TEST(SplitRecords, LvarLengthsAtEveryBoundary) {
    struct Case {
        int lvar;
        int dataLen;  // LVAR byte included
    };
    const Case cases[] = {
        {0x00, 1}, {0x05, 6},  {0xBF, 192}, {0xC0, 1},  {0xCF, 16}, {0xD0, 1},  {0xDF, 16},
        {0xE0, 1}, {0xEF, 16}, {0xF0, 17},  {0xF5, 37}, {0xFA, 57}, {0xFB, 12}, {0xFF, 16},
    };
    for (const Case& c : cases) {
        Bytes block(3 + 200, 0x11);
        block[0] = 0x0D;
        block[1] = 0x13;
        block[2] = static_cast<std::uint8_t>(c.lvar);
        Split s = split(longFrame(block));
        ASSERT_GE(s.list->count, 1) << c.lvar;
        EXPECT_EQ(s.list->spans[0].dataLen, c.dataLen) << std::hex << c.lvar;
        expectInsideFrame(s);
    }
}

TEST(SplitRecords, DataOfDif0FAnd1FRunsToTheChecksum) {
    Bytes block(255 - 21, 0x55);  // a full 255-byte frame
    block[0] = 0x0F;
    Split s = split(longFrame(block));
    ASSERT_EQ(s.frame.size(), 255u);
    ASSERT_EQ(s.list->count, 1);
    EXPECT_EQ(spanText(s.list->spans[0]), "19,1 20,1 21,232");
    EXPECT_FALSE(s.list->moreRecords);

    s = splitBlock("04 13 01 00 00 00 1F 01 02 03");
    ASSERT_EQ(s.list->count, 2);
    EXPECT_EQ(spanText(s.list->spans[1]), "25,1 26,1 27,2");
    EXPECT_TRUE(s.list->moreRecords);

    // Only the exact DIF 1F announces more records.
    EXPECT_FALSE(splitBlock("9F 00 13 01 02").list->moreRecords);
}

TEST(SplitRecords, ChainsEndAfterElevenBytes) {
    // Twelve DIF bytes with bit 7: the DIF part ends after eleven, the twelfth is the VIF.
    Split s = splitBlock("84 80 80 80 80 80 80 80 80 80 80 93 22 01 00 00 00");
    ASSERT_GE(s.list->count, 1);
    EXPECT_EQ(spanText(s.list->spans[0]), "19,11 30,2 32,4");
    auto rows = decodeFrame(s.frame);
    EXPECT_EQ(rows[0].description, "Volume");
    EXPECT_EQ(rows[0].value, "1");

    // Twelve VIFEs with bit 7: eleven tests end the VIF part (VIF plus ten VIFEs).
    s = splitBlock("01 93 A2 A2 A2 A2 A2 A2 A2 A2 A2 A2 A2 05");
    ASSERT_GE(s.list->count, 1);
    EXPECT_EQ(spanText(s.list->spans[0]), "19,1 20,11 31,1");
}

TEST(SplitRecords, RecordsThatAreNotWholeAreFaultsAndTheTelegramIsDamaged) {
    struct Case {
        const char* block;
        int record;  // from 0
        RecordFault fault;
    };
    const Case cases[] = {
        {"04 13 01 00 00 00 04 13 39 30 00 00", 1, RecordFault::None},
        {"04 13 01 00 00 00 04 13 39 30", 1, RecordFault::PastData},  // data reaches into the checksum
        {"04 13 01 00 00 00 84", 1, RecordFault::PastData},           // a DIFE would be the checksum
        {"01 7C 05 61 62", 0, RecordFault::PastData},                 // the text runs past the block
        // DIF and ten DIFEs, the tenth still with bit 7: an eleventh DIFE.
        {"84 80 80 80 80 80 80 80 80 80 80 93 22 01 00 00 00", 0, RecordFault::TooManyDifes},
        {"84 80 80 80 80 80 80 80 80 80 00 13 01 00 00 00", 0, RecordFault::None},  // ten DIFEs are allowed
        // VIF and ten VIFEs, the tenth still with bit 7: an eleventh VIFE.
        {"01 93 A2 A2 A2 A2 A2 A2 A2 A2 A2 A2 A2 05 01 13 05", 0, RecordFault::TooManyVifes},
        {"01 93 A2 A2 A2 A2 A2 A2 A2 A2 A2 22 05", 0, RecordFault::None},  // ten VIFEs are allowed
    };
    for (const Case& c : cases) {
        Split s = splitBlock(c.block);
        ASSERT_GT(s.list->count, c.record) << c.block;
        EXPECT_EQ(s.list->spans[c.record].fault, c.fault) << c.block;
        EXPECT_EQ(s.list->damaged, c.fault != RecordFault::None) << c.block;
        expectInsideFrame(s);
    }
}

TEST(SplitRecords, ChainsRunningIntoTheChecksumStayInsideTheFrame) {
    // The extension bit on the last block byte: checksum and stop byte are
    // taken as the walk finds them, nothing beyond the frame.
    for (const char* block :
         {"04 13 01 00 00 00 84", "04 13 01 00 00 00 04 93", "04 93 A2 A2 A2", "0D", "04 13 01 00 00 00 02 FD"}) {
        Split s = splitBlock(block);
        expectInsideFrame(s);
        auto rows = decodeFrame(s.frame);
        EXPECT_EQ(static_cast<int>(rows.size()), s.list->count) << block;
    }
}

TEST(SplitRecords, PlainTextLongerThanTheFrameIsCut) {
    // The text runs to the frame end: its characters are the block's three,
    // the checksum and the stop byte, shown last first.
    for (const char* block : {"01 7C 7F 63 62 61", "01 7C 80 63 62 61", "01 7C FF 63 62 61", "01 FC FF 63 62 61"}) {
        Split s = split(longFrame(hexBytes(block), 1));
        expectInsideFrame(s);
        ASSERT_EQ(s.list->count, 1) << block;
        EXPECT_EQ(s.list->spans[0].vifCount, s.frame.size() - 20) << block;
        EXPECT_EQ(s.list->spans[0].dataLen, 0) << block;
        const char checksum = static_cast<char>(s.frame[s.frame.size() - 2]);
        ASSERT_NE(checksum, 0);
        auto rows = decodeFrame(s.frame);
        EXPECT_EQ(rows[0].description, std::string("\x16") + checksum + "abc") << block;
        EXPECT_EQ(rows[0].value, "0") << block;
    }
    // An empty text: the length byte ends the VIF part.
    auto rows = decodeBlock("01 7C 00 05");
    EXPECT_EQ(rows[0].description, "");
}

TEST(SplitRecords, DataFieldCutByTheFrameEndShowsThePresentBytes) {
    // A 12-digit BCD field with only the block's two bytes and the checksum/stop byte.
    Bytes frame = longFrame(hexBytes("0E 13 34 12"));
    frame.pop_back();  // no stop byte: the field ends at the checksum
    Split s = split(frame);
    ASSERT_EQ(s.list->count, 1);
    EXPECT_EQ(s.list->spans[0].dataLen, 3);
    std::string value = decodeFrame(frame)[0].value;
    EXPECT_EQ(value.substr(2), "1234");

    // A 32-bit integer with two bytes: the missing high bytes read as zero.
    frame = longFrame(hexBytes("04 13 39 30"));
    frame.resize(frame.size() - 2);
    s = split(frame);
    ASSERT_EQ(s.list->count, 1);
    EXPECT_EQ(s.list->spans[0].dataLen, 2);
    EXPECT_EQ(decodeFrame(frame)[0].value, "12345");
}

TEST(SplitRecords, FramesLongerThanTheLongestLongFrameAreWalkedAsTheirFirst261Bytes) {
    Bytes block;
    for (int i = 0; i < 100; ++i) block.insert(block.end(), {0x01, 0x13, 0x07});
    Bytes frame = longFrame(block);  // 321 bytes; L does not fit, which is the point
    ASSERT_GT(frame.size(), 261u);
    Split s = split(frame);
    expectInsideFrame(s);
    ASSERT_GT(s.list->count, 0);
    const RecordSpan& last = s.list->spans[s.list->count - 1];
    EXPECT_LE(last.dataPos + last.dataLen, 261);
    EXPECT_EQ(s.list->count, 80);  // records at 19, 22, ... 256 (the walk ends before position 259)
}

TEST(SplitRecords, ALongFrameOfL255KeepsItsLastRecords) {
    // 40 volumes of six bytes: L = 255, positions up to 258.
    Bytes block;
    for (int i = 0; i < 40; ++i) block.insert(block.end(), {0x04, 0x13, static_cast<std::uint8_t>(i + 1), 0, 0, 0});
    const Bytes frame = longFrame(block);
    ASSERT_EQ(frame.size(), 261u);
    const auto rows = decodeFrame(frame);
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows[39].value, "40");
    EXPECT_EQ(rows[39].unit, "0.001 m3");
}

TEST(SplitRecords, LongTextsAreCutAt254Characters) {
    // Manufacturer-specific variable-length field of 191 bytes: 573 characters of dump.
    Bytes block(3 + 190, 0xAB);
    block[0] = 0x0D;
    block[1] = 0x7F;
    block[2] = 0xBE;
    auto rows = decodeFrame(longFrame(block));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].value.size(), 254u);
    EXPECT_EQ(rows[0].value.substr(0, 9), "be ab ab ");

    // Ten VIFEs with the longest texts.
    Bytes vifes = hexBytes("04 93 BC BC BC BC BC BC BC BC BC 3C 00 00 00 00");
    rows = decodeFrame(longFrame(vifes));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].info.size(), 254u);
    EXPECT_EQ(rows[0].info.substr(0, 50), "value actual / device 0 / tariff 0 / storage 0 / A");
}

TEST(SplitRecords, SeveralRecordsInFrameOrder) {
    auto rows = decodeBlock(
        "0C 78 78 56 34 12 "  // fabrication number
        "04 13 39 30 00 00 "  // volume
        "02 5A 2C 01 "        // flow temperature 30.0 grad C
        "42 6C 45 13 "        // storage 1 date
        "0F 01 02");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].description, "Fabrication No");
    EXPECT_EQ(rows[0].value, "12345678");
    EXPECT_EQ(rows[1].value, "12345");
    EXPECT_EQ(rows[2].description, "Flow Temperature");
    EXPECT_EQ(rows[2].value, "300");
    EXPECT_EQ(rows[2].unit, "0.1 grad C");
    EXPECT_EQ(rows[3].value, "5.03.10");
    EXPECT_EQ(rows[3].info, "value actual / device 0 / tariff 0 / storage 1");
    EXPECT_EQ(rows[4].description, "telegram end");
}

TEST(SplitRecords, DecodeRecordOutsideTheListLeavesEmptyTexts) {
    Split s = splitBlock("04 13 39 30 00 00");
    RecordRow row{};
    copyText(row.value, "stale");
    decodeRecord(1, *s.list, s.frame.data(), static_cast<int>(s.frame.size()), row);
    EXPECT_STREQ(row.value, "");
    decodeRecord(-1, *s.list, s.frame.data(), static_cast<int>(s.frame.size()), row);
    EXPECT_STREQ(row.description, "");
}

}  // namespace
