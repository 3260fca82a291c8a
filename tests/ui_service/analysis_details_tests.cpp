// The analysis window of a reading: every record's storage number, tariff
// and function, and every row with its telegram's header.

#include <gtest/gtest.h>

#include <string>

#include "resources/service_ids.h"
#include "tests/ui_service/service_window_fixture.h"
#include "tests/ui_service/window_picture.h"

namespace {

TEST_F(ServiceWindows, AnalysisWindowShowsStorageTariffFunctionAndTheHeader) {
    search();
    SendMessageA(mainWindow().window, WM_COMMAND, MAKEWPARAM(IDM_DATA_ANALYSIS, 0), 0);
    HWND list = mainWindow().analysisList;
    ASSERT_TRUE(list);
    runSearchContextCommand(IDM_DEVICE_READ, rowOf(bus->device(2)));  // the heat meter
    ASSERT_TRUE(idle());
    ASSERT_GT(rowCount(list), 18);
    // Telegram 1: record 15 the maximum power, 16 the energy of tariff 1,
    // 18 the energy of storage 3; every row carries its telegram's header.
    struct Expected {
        int row;
        const char* storage;
        const char* tariff;
        const char* function;
    };
    const Expected expected[] = {
        {0, "0", "0", "Momentanwert"},  {14, "0", "0", "Maximum"},      {15, "0", "1", "Momentanwert"},
        {17, "3", "0", "Momentanwert"}, {20, "1", "0", "Momentanwert"},
    };
    for (const Expected& e : expected) {
        EXPECT_EQ(cellText(list, e.row, 0), "1") << e.row;
        EXPECT_EQ(cellText(list, e.row, 1), std::to_string(e.row + 1)) << e.row;
        EXPECT_EQ(cellText(list, e.row, 5), e.storage) << e.row;
        EXPECT_EQ(cellText(list, e.row, 6), e.tariff) << e.row;
        EXPECT_EQ(cellText(list, e.row, 7), e.function) << e.row;
        EXPECT_EQ(cellText(list, e.row, 8), "HMX") << e.row;
        EXPECT_EQ(cellText(list, e.row, 9), "Wärme (Rücklauf)") << e.row;
        EXPECT_EQ(cellText(list, e.row, 10), "20") << e.row;
        EXPECT_EQ(cellText(list, e.row, 12), "00") << e.row;
    }
    // The second telegram has an access number of its own.
    const int last = rowCount(list) - 1;
    EXPECT_EQ(cellText(list, last, 0), "2");
    EXPECT_NE(cellText(list, last, 11), cellText(list, 0, 11));
    // The picture shows the new columns: scrolled to the right.
    SendMessageA(list, LVM_SCROLL, 330, 0);
    pumpUntil([] { return false; }, 300);
    savePicture(mainWindow().analysisWindow, "analysis-details");
}

}  // namespace
