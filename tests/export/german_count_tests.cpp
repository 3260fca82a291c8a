// Counts in the window's German texts.

#include <gtest/gtest.h>

#include "export/german_count.h"

namespace {

// Pins the singular for exactly 1, the plural from 2 on and the "kein" text for 0 and for a
// negative count, through devicesText and the general countedText.
TEST(GermanCount, DevicesInSingularPluralAndNone) {
    struct Case {
        int n;
        const char* text;
    } cases[] = {{0, "kein Gerät"}, {1, "1 Gerät"}, {2, "2 Geräte"}, {250, "250 Geräte"}, {-1, "kein Gerät"}};
    for (const Case& c : cases) EXPECT_EQ(devicesText(c.n), c.text) << c.n;
    EXPECT_EQ(countedText(1, "Durchgang", "Durchgänge", "kein Durchgang"), "1 Durchgang");
    EXPECT_EQ(countedText(3, "Durchgang", "Durchgänge", "kein Durchgang"), "3 Durchgänge");
}

}  // namespace
