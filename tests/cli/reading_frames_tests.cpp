// The frames of a reading and the record data of its stored rows: each row
// gets the data of its own record, or none, never another row's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/reading_frames.h"
#include "mbus/link/bus_engine.h"
#include "tests/support/scripted_port.h"

namespace {

// Value initialization zeroes every other field, so the tests show that the telegram and record
// numbers alone are enough to find a row's data.
RecordRow row(int telegramNo, int recordNo) {
    RecordRow r{};
    r.telegramNo = telegramNo;
    r.recordNo = recordNo;
    return r;
}

// isRecord is tested before hasNumber so that a row without a record ("no data") stays distinct
// from a record whose value is not numeric, such as a date ("no number").
std::string numberOf(const RecordData& data) {
    if (!data.isRecord) return "no data";
    if (!data.hasNumber) return "no number";
    char text[256];
    formatDecimal(data.number, text, sizeof text);
    return std::string(text) + " " + data.baseUnit;
}

}  // namespace

TEST(ReadingFrames, EachRowGetsTheDataOfItsOwnRecord) {
    BusEngine engine;
    ReadingFrames frames(engine);
    // Telegram 3 never arrived (the reading stopped at 2, or its rows were
    // dropped); telegram 4 came by the engine's sink.
    const Bytes first = rspUd({0x01, 0x13, 0x0B, 0x01, 0x13, 0x0C});  // volumes 11 l, 12 l
    // Three parts: 01 13 15 is 0x15 = 21 litres, or 0.021 m3; 02 6C 54 3C is a date whose year
    // bits give 2 + 24 = 26, so 2026; 0F starts manufacturer data, which ends the records.
    const Bytes second = rspUd({0x01, 0x13, 0x15, 0x02, 0x6C, 0x54, 0x3C, 0x0F});
    // The value is little-endian: 2C 01 is 0x012C = 300 tenths of a degree. The expected text is
    // "30" because no trailing zero is printed.
    const Bytes fourth = rspUd({0x02, 0x5A, 0x2C, 0x01});  // flow temperature 30.0 °C
    // Telegram 2 is kept before telegram 1, so a lookup that relied on arrival order instead of
    // the number would fail here.
    frames.keep(2, second.data(), static_cast<int>(second.size()));
    frames.keep(1, first.data(), static_cast<int>(first.size()));
    engine.telegram(4, fourth.data(), static_cast<int>(fourth.size()));
    frames.keep(0, first.data(), static_cast<int>(first.size()));  // no telegram number: ignored

    struct Case {
        int telegramNo;
        int recordNo;
        const char* number;
    };
    const Case cases[] = {
        {1, 2, "0.012 m3"},
        {1, 1, "0.011 m3"},
        {2, 1, "0.021 m3"},
        {2, 2, "no number"},  // a date
        {2, 3, "no data"},    // manufacturer data: no record
        {2, 4, "no data"},    // beyond the records of the frame
        {1, 3, "no data"},
        {3, 1, "no data"},  // no frame
        {4, 1,
         "30 \xB0"
         "C"},
        {5, 1, "no data"},
        {0, 1, "no data"},
        {1, 0, "no data"},
        {1, -1, "no data"},
    };
    std::vector<RecordRow> rowStore;
    for (const Case& c : cases) rowStore.push_back(row(c.telegramNo, c.recordNo));
    // The pointers are taken only once rowStore is complete; a push_back after that could
    // reallocate it and leave them dangling.
    std::vector<const RecordRow*> rows;
    for (const RecordRow& r : rowStore) rows.push_back(&r);

    const std::vector<RecordData> data = frames.rowData(rows);
    // The results run parallel to the rows, with an entry even where there is no data; the loop
    // below indexes both by the same i.
    ASSERT_EQ(data.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(numberOf(data[i]), cases[i].number) << cases[i].telegramNo << "/" << cases[i].recordNo;
    // Index 3 is the case {2, 2}, the date record.
    EXPECT_TRUE(data[3].hasTime);
    EXPECT_EQ(data[3].time.year, 2026);
}

TEST(ReadingFrames, ALaterFrameReplacesOneOfTheSameNumberAndTheSinkGoesWithTheFrames) {
    BusEngine engine;
    const Bytes old = rspUd({0x01, 0x13, 0x0B});
    const Bytes current = rspUd({0x01, 0x13, 0x63});
    RecordRow only = row(1, 1);
    {
        // The inner block destroys frames while engine lives on, so the sink can be checked
        // afterwards.
        ReadingFrames frames(engine);
        engine.telegram(1, old.data(), static_cast<int>(old.size()));
        engine.telegram(1, current.data(), static_cast<int>(current.size()));
        // 0x63 = 99 litres from the later frame; the replaced one would give 0.011 m3.
        EXPECT_EQ(numberOf(frames.rowData({&only})[0]), "0.099 m3");
    }
    // A sink left behind would call into the destroyed frames at the next telegram.
    EXPECT_FALSE(engine.sinks().telegram);
}

TEST(ReadingFrames, TheFirstTelegramWithoutRecordsNamesWhatItHolds) {
    struct Case {
        std::vector<Bytes> frames;
        int telegramNo;
        const char* text;
        bool refused;
    };
    // Telegram number 0 with an empty text means nothing to report. An alarm is named but does not
    // count as refused, unlike an application error or encryption without a key.
    const Case cases[] = {
        {{rspUd()}, 0, "", false},
        {{longFrame(0x08, 1, 0x78, {0x01, 0x13, 0x0B})}, 0, "", false},
        {{longFrame(0x08, 1, 0x70, {0x08})},
         1,
         "application error 8: application too busy for handling readout request",
         true},
        {{rspUd({0x01, 0x13, 0x0B, 0x1F}), longFrame(0x08, 1, 0x7A, {0x2A, 0x00, 0x10, 0x05, 0x2F, 0x2F})},
         2,
         "encrypted, no key",
         true},
        {{longFrame(0x08, 1, 0x71, {0x03})}, 1, "alarm status 3", false},
    };
    for (const Case& c : cases) {
        BusEngine engine;
        ReadingFrames frames(engine);
        // Numbering starts at 1, since keep ignores telegram 0.
        for (std::size_t i = 0; i < c.frames.size(); ++i)
            frames.keep(static_cast<int>(i) + 1, c.frames[i].data(), static_cast<int>(c.frames[i].size()));
        const ReadingFrames::HeaderResult result = frames.headerResult();
        EXPECT_EQ(result.telegramNo, c.telegramNo) << c.text;
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.refused, c.refused) << c.text;
    }
}
