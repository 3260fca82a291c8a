// The window memory's values in Quorvel.ini: the main window's position and
// the secondary windows' sizes as text, and whether a stored place can be
// used on the screens there are today.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "settings/window_memory.h"

namespace {

// Checks the path from a stored text to a window's place: text is parsed into a position or a
// size, which is then tested against the screens. The parsers give an empty optional for bad text,
// and usableWindowSize takes such an optional directly. Reachability is tried against the shared
// twoMonitors list, while sizes are tried against a single work area.
TEST(WindowMemory, PositionsAndSizesReadBackAndCorruptTextsAreNone) {
    EXPECT_EQ(parseWindowPosition(formatWindowPosition({120, 80})), (ScreenPoint{120, 80}));
    // Negative coordinates must survive, since a monitor left of or above the primary one has
    // them.
    EXPECT_EQ(parseWindowPosition(formatWindowPosition({-1700, -20})), (ScreenPoint{-1700, -20}));
    EXPECT_EQ(parseWindowSize(formatWindowSize({640, 300})), (WindowSize{640, 300}));
    EXPECT_EQ(formatWindowPosition({120, 80}), "120,80");
    EXPECT_EQ(parseWindowPosition(" 12 , 34 "), (ScreenPoint{12, 34}));

    // The two flags differ where zero or a negative number is fine as a coordinate but not as an
    // extent: "0,80" and "640,-300" are positions only. Six digits pass and seven do not, so
    // "999999,1" is read and "1234567,5" is refused.
    struct Case {
        const char* text;
        bool position;  // a position
        bool size;      // a size
    } cases[] = {
        {"", false, false},       {"120", false, false},          {"120,", false, false},
        {",80", false, false},    {"120,80,5", false, false},     {"12a,80", false, false},
        {"0x10,5", false, false}, {"1e3,5", false, false},        {"1234567,5", false, false},
        {"--5,5", false, false},  {"- 5,5", false, false},        {"5;5", false, false},
        {"120,80", true, true},   {"-5,80", true, false},         {"0,80", true, false},
        {"999999,1", true, true}, {"2147483648,1", false, false}, {"640,-300", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseWindowPosition(c.text).has_value(), c.position) << '"' << c.text << '"';
        EXPECT_EQ(parseWindowSize(c.text).has_value(), c.size) << '"' << c.text << '"';
    }
}

// Two monitors side by side, the left one the primary, with a task bar at
// the bottom of the left one.
const std::vector<ScreenArea> twoMonitors = {{0, 0, 1280, 984}, {1280, 0, 3200, 1080}};

// Areas are given as left, top, right and bottom edges. With a width of 800, x = -680 leaves -680
// + 800 = 120 pixels visible and passes, while x = -700 leaves 100 and fails; at x = 3150 only
// 3200 - 3150 = 50 remain.
TEST(WindowMemory, APositionCountsWhereItsTitleBarCanBeTaken) {
    const WindowSize main{800, 650};
    struct Case {
        ScreenPoint position;
        bool reachable;
        const char* why;
    } cases[] = {
        {{100, 80}, true, "on the primary monitor"},
        {{2000, 300}, true, "on the second monitor"},
        {{1000, 100}, true, "across both"},
        {{-680, 100}, true, "mostly off to the left, 120 pixels of it on the screen"},
        {{-700, 100}, false, "only 100 pixels on the screen"},
        {{3150, 100}, false, "50 pixels on the far right"},
        {{100, -5}, false, "title bar above the top"},
        {{100, 970}, false, "title bar under the task bar"},
        {{100, 1000}, false, "on no monitor (below the left one)"},
        {{-3000, 200}, false, "where a monitor that is gone stood"},
        {{5000, 5000}, false, "far away"},
    };
    for (const Case& c : cases) EXPECT_EQ(positionIsReachable(c.position, main, twoMonitors), c.reachable) << c.why;
    EXPECT_FALSE(positionIsReachable({100, 80}, main, {})) << "no monitor at all";
    // The same position passes above with 800 by 650, so the empty size alone decides here.
    EXPECT_FALSE(positionIsReachable({100, 80}, {0, 0}, twoMonitors)) << "a window of no size";
}

// Both limits are inclusive: exactly 430 by 180 and exactly 1280 by 984 are accepted.
TEST(WindowMemory, AStoredSizeIsUsedOnlyBetweenTheTemplateAndTheWorkArea) {
    const WindowSize smallest{430, 180};
    const ScreenArea area{0, 0, 1280, 984};
    EXPECT_EQ(usableWindowSize(WindowSize{900, 500}, smallest, area), (WindowSize{900, 500}));
    EXPECT_EQ(usableWindowSize(WindowSize{430, 180}, smallest, area), smallest);
    EXPECT_EQ(usableWindowSize(WindowSize{1280, 984}, smallest, area), (WindowSize{1280, 984}));
    EXPECT_FALSE(usableWindowSize(std::nullopt, smallest, area));
    // One bad dimension rejects the whole size; nothing is clamped to the nearest limit.
    EXPECT_FALSE(usableWindowSize(WindowSize{429, 500}, smallest, area)) << "narrower than its controls";
    EXPECT_FALSE(usableWindowSize(WindowSize{900, 100}, smallest, area)) << "lower than its controls";
    EXPECT_FALSE(usableWindowSize(WindowSize{1281, 500}, smallest, area)) << "wider than the screen";
    EXPECT_FALSE(usableWindowSize(WindowSize{900, 985}, smallest, area)) << "higher than the screen";
}

}  // namespace
