// The entry checks and presets of the parameter-change panels.
#include <gtest/gtest.h>

#include <utility>

#include "modules/panel_entries.h"
#include "modules/sensor_types.h"
#include "modules/temperature_offset.h"

// Comma and point both separate the tenths, and text behind the number, such as the unit, is
// ignored. A second decimal is cut off, not rounded: "6,45" gives 64.
TEST(TemperatureOffset, ValidEntriesGiveTenthsOfADegree) {
    struct Case {
        const char* text;
        std::int32_t tenths;
    };
    const Case cases[] = {
        {"-6,4", -64}, {"+6,4", 64}, {"1.5", 15}, {"-1.5 °C", -15}, {"-0,5", -5}, {"2,0", 20},
        {"2", 2},      {"6,45", 64}, {"5,9", 59}, {"6", 6},         {"-6", -6},   {"1,", 1},
        {",5", 5},     {"-,5", -5},  {"0", 0},    {"  6,4", 6},  // only the first four characters count
    };
    for (const Case& c : cases) {
        // No entry gives 999, so a call that leaves the output unset cannot pass.
        std::int32_t tenths = 999;
        EXPECT_TRUE(parseTemperatureOffset(c.text, tenths)) << c.text;
        EXPECT_EQ(tenths, c.tenths) << c.text;
    }
}

// The limit is 6.4 degrees either way, so 6,5 is the first refused value. A refused entry must
// leave the output as it was.
TEST(TemperatureOffset, EntriesOutsideTheRangeAreRefused) {
    const char* const refused[] = {"6,5", "-6,5", "7", "-7", "10,0", "6.9", "65", "99999999999", "-99999999999",
                                   // no number at all: nothing the engineer meant may be written
                                   "", "abc", "°C", "-", "+ 5", " ", ","};
    for (const char* text : refused) {
        std::int32_t tenths = 999;
        EXPECT_FALSE(parseTemperatureOffset(text, tenths)) << text;
        EXPECT_EQ(tenths, 999) << text;
    }
}

// The sign needs care of its own: -5 / 10 is 0 in whole numbers and would lose the minus of "-0,5
// °C".
TEST(TemperatureOffset, ShownWithADecimalComma) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {2, "0,2 °C"},    {-15, "-1,5 °C"}, {0, "0,0 °C"},  {64, "6,4 °C"},
        {-64, "-6,4 °C"}, {-5, "-0,5 °C"},  {20, "2,0 °C"},
    };
    for (const auto& [tenths, text] : cases) EXPECT_EQ(temperatureOffsetText(tenths), text) << tenths;
}

// Blanks and a plus sign before the number are accepted, as is text behind it. The range must be
// checked before the value is narrowed to 32 bits, or 4294967297 would pass as address 1.
TEST(PrimaryAddress, OnlyOneTo250IsSent) {
    struct Case {
        const char* text;
        bool valid;
        std::int32_t address;
    };
    const Case cases[] = {
        {"1", true, 1},   {"250", true, 250},       {"12abc", true, 12}, {" +7", true, 7},
        {"0", false, 0},  {"251", false, 0},        {"", false, 0},      {"abc", false, 0},
        {"-5", false, 0}, {"4294967297", false, 0},  // would wrap to 1 in 32 bits
    };
    for (const Case& c : cases) {
        std::int32_t address = -1;
        EXPECT_EQ(parsePrimaryAddress(c.text, address), c.valid) << c.text;
        // On refusal the caller's value stays, here the -1 set before the call.
        EXPECT_EQ(address, c.valid ? c.address : -1) << c.text;
    }
}

// The row text must equal a listed rate exactly; one trailing blank is enough to miss. Anything
// else gives position 0, which is also the position of 300.
TEST(BaudRatePanel, PresetPositionOfTheRowValue) {
    struct Case {
        const char* value;
        int position;
    };
    const Case cases[] = {{"300", 0}, {"2400", 3},  {"9600", 5},   {"19200", 6}, {"38400", 7},
                          {"", 0},    {"2400 ", 0}, {"1200.0", 0}, {"115200", 0}};
    for (const Case& c : cases) EXPECT_EQ(baudRatePresetPosition(c.value), c.position) << c.value;
}

// The calls build on each other through lastSent, so their order matters. A valid position sends
// its rate and stores it; -1 and 8, just outside the list of positions 0 to 7, repeat the stored
// one.
TEST(BaudRatePanel, NoSelectionSendsTheLastSentRate) {
    std::int32_t lastSent = 0;
    EXPECT_EQ(baudRateToSend(-1, lastSent), 0);  // nothing sent before
    EXPECT_EQ(baudRateToSend(3, lastSent), 2400);
    EXPECT_EQ(lastSent, 2400);
    EXPECT_EQ(baudRateToSend(-1, lastSent), 2400);
    EXPECT_EQ(baudRateToSend(7, lastSent), 38400);
    EXPECT_EQ(baudRateToSend(8, lastSent), 38400);
    EXPECT_EQ(baudRateToSend(0, lastSent), 300);
}

// A text that is no complete label falls back to position 0, the same as "Widerstandswert".
TEST(SensorTypePanel, PresetPositionIsTheCodeOfTheRowLabel) {
    EXPECT_EQ(sensorPresetPosition("NTC10k (-30...+130°C)"), 7);
    EXPECT_EQ(sensorPresetPosition("PT1000 (0...+400°C)"), 11);
    EXPECT_EQ(sensorPresetPosition("Widerstandswert"), 0);
    EXPECT_EQ(sensorPresetPosition(""), 0);  // code 12 leaves the row empty
    EXPECT_EQ(sensorPresetPosition("NTC10k"), 0);
}
