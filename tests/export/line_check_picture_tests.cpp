// The line check's picture: which verdict each device gets, and where its
// bars and the limit mark go in a cell.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "export/line_check_picture.h"

namespace {

DeviceCheck device(const char* address, int damaged, int missed, std::vector<int> answerMs) {
    DeviceCheck d;
    d.secondaryAddress = address;
    d.answered = static_cast<int>(answerMs.size());
    d.damaged = damaged;
    d.missed = missed;
    d.requests = d.answered + damaged + missed;
    d.answerMs = std::move(answerMs);
    return d;
}

// A complete check at 9600 Bd: the limit is 85 ms, late from 77 ms on.
LineCheck check9600(std::vector<DeviceCheck> devices) {
    LineCheck c;
    c.listenMs = 1000;
    c.answerLimitMs = 85;
    c.searchOutcome = SearchOutcome::Complete;
    c.devices = std::move(devices);
    return c;
}

const char* wordOf(DeviceVerdict verdict) { return verdictLook(verdict).word; }

}  // namespace

TEST(LineCheckPicture, EachDeviceGetsTheWorstOfItsFindings) {
    struct Case {
        DeviceCheck device;
        DeviceVerdict verdict;
    };
    const Case cases[] = {
        {device("10000001-ABC-1-7", 0, 0, {10, 12, 11}), DeviceVerdict::Fine},
        {device("10000002-ABC-1-7", 0, 0, {70, 76, 75}), DeviceVerdict::Fine},  // just before late
        {device("10000003-ABC-1-7", 0, 0, {70, 77, 75}), DeviceVerdict::Late},
        {device("10000004-ABC-1-7", 0, 0, {300}), DeviceVerdict::Late},  // past the limit
        {device("10000005-ABC-1-7", 0, 3, {10, 11, 12}), DeviceVerdict::Weak},
        {device("10000006-ABC-1-7", 0, 3, {}), DeviceVerdict::Weak},  // never answered
        {device("10000007-ABC-1-7", 1, 0, {10, 11, 12}), DeviceVerdict::Damaged},
        {device("10000008-ABC-1-7", 2, 2, {10}), DeviceVerdict::Damaged},      // damaged beats missed
        {device("10000009-ABC-1-7", 0, 1, {80, 82}), DeviceVerdict::Weak},     // weak beats late
        {device("10000010-ABC-1-7", 1, 0, {80, 82}), DeviceVerdict::Damaged},  // damaged beats late
    };
    std::vector<DeviceCheck> devices;
    for (const Case& c : cases) devices.push_back(c.device);
    LineCheck check = check9600(devices);
    check.silentDevices = {"20000001"};

    const LinePicture picture = linePicture(check);
    EXPECT_EQ(picture.answerLimitMs, 85);
    ASSERT_EQ(picture.devices.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(picture.devices[i].secondaryAddress, cases[i].device.secondaryAddress);
        EXPECT_EQ(wordOf(picture.devices[i].verdict), std::string(wordOf(cases[i].verdict)))
            << cases[i].device.secondaryAddress;
        EXPECT_EQ(picture.devices[i].answerMs, cases[i].device.answerMs);
    }
    // A device that takes its selection but sends no telegram comes last,
    // weak, without answers.
    EXPECT_EQ(picture.devices.back().secondaryAddress, "20000001");
    EXPECT_EQ(picture.devices.back().verdict, DeviceVerdict::Weak);
    EXPECT_TRUE(picture.devices.back().answerMs.empty());
}

TEST(LineCheckPicture, TheScaleHoldsTheLimitAndTheSlowestAnswer) {
    // rate limit (ms), slowest answer, scale
    const std::tuple<int, int, int> cases[] = {
        {85, 12, 130},    // 9600 Bd: the limit at two thirds
        {188, 150, 290},  // 2400 Bd
        {85, 120, 140},   // an answer past the limit with a tenth of room after it
        {85, 345, 380},   // an answer long past it
        {0, 0, 10},       // nothing known: still a scale to divide by
    };
    for (const auto& [limit, slowest, scale] : cases) {
        LineCheck check = check9600({device("10000001-ABC-1-7", 0, 0, {1, slowest})});
        check.answerLimitMs = limit;
        EXPECT_EQ(linePicture(check).scaleMs, scale) << limit << " " << slowest;
    }
}

TEST(LineCheckPicture, BarsAndTheLimitMarkInACell) {
    DevicePicture d;
    d.answerMs = {40, 13, 26};
    // 85 ms limit on a 130 ms scale, a cell of 260 pixels: 2 pixels a ms.
    AnswerBars bars = answerBars(d, 85, 130, 260);
    EXPECT_TRUE(bars.any);
    EXPECT_EQ(bars.limitX, 170);
    EXPECT_EQ(bars.spanFromX, 26);
    EXPECT_EQ(bars.spanToX, 80);
    EXPECT_EQ(bars.ticksX, (std::vector<int>{80, 26, 52}));

    // Past the scale (a cell laid out for another picture): kept in the cell.
    d.answerMs = {500, -3};
    bars = answerBars(d, 85, 130, 260);
    EXPECT_EQ(bars.spanFromX, 0);
    EXPECT_EQ(bars.spanToX, 260);

    // No answer: no bar, the limit mark still stands.
    d.answerMs.clear();
    bars = answerBars(d, 85, 130, 260);
    EXPECT_FALSE(bars.any);
    EXPECT_TRUE(bars.ticksX.empty());
    EXPECT_EQ(bars.limitX, 170);

    // A cell with no room or no scale draws nothing.
    d.answerMs = {10};
    EXPECT_FALSE(answerBars(d, 85, 130, 0).any);
    EXPECT_FALSE(answerBars(d, 85, 0, 260).any);
}

TEST(LineCheckPicture, AnswerTimesAsTheReportGivesThem) {
    DevicePicture d;
    d.answerMs = {40, 12, 13};
    EXPECT_EQ(answerTimesText(d), "12/13/40 ms");
    d.answerMs = {20, 10, 40, 30};  // the lower of the two middle ones
    EXPECT_EQ(answerTimesText(d), "10/20/40 ms");
    d.answerMs.clear();
    EXPECT_EQ(answerTimesText(d), "keine g\xFCltige Antwort");  // CP1252 ü
}

TEST(LineCheckPicture, EveryVerdictHasItsOwnWordAndColour) {
    int count = 0;
    const VerdictLook* looks = verdictLooks(count);
    ASSERT_EQ(count, 4);
    std::set<std::string> words;
    std::set<std::tuple<int, int, int>> colours;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(static_cast<int>(looks[i].verdict), i);
        EXPECT_EQ(&verdictLook(looks[i].verdict), &looks[i]);
        words.insert(looks[i].word);
        colours.insert({looks[i].red, looks[i].green, looks[i].blue});
    }
    EXPECT_EQ(words.size(), 4u);
    EXPECT_EQ(colours.size(), 4u);
    EXPECT_STREQ(verdictLook(DeviceVerdict::Late).word, "sp\xE4t");
    EXPECT_STREQ(verdictLook(DeviceVerdict::Damaged).word,
                 "besch\xE4"
                 "digt");
}
