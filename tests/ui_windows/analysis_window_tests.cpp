// The data analysis window: columns, filling from a telegram store, clearing,
// keyboard closing and which list a reading writes to.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/analysis_window.h"
#include "mbus/core/fixed_text.h"
#include "resources/resource.h"
#include "tests/support/ui_helpers.h"

namespace {

// A reading of three telegrams with 10, 10 and 4 records, as the readout
// numbers them: telegrams from 1, records from 1 within each telegram.
std::unique_ptr<TelegramStore> threeTelegramReading() {
    auto store = std::make_unique<TelegramStore>();
    const int recordsPerTelegram[] = {10, 10, 4};
    // Counts on across the telegrams while the record number restarts at 1, so telegram 3, record
    // 1 lands in row 10 + 10 = 20 and the last record in row 23.
    int row = 0;
    for (int telegram = 1; telegram <= 3; ++telegram) {
        for (int record = 1; record <= recordsPerTelegram[telegram - 1]; ++record, ++row) {
            RecordRow& r = store->rows[row];
            r.telegramNo = telegram;
            r.recordNo = record;
            formatText(r.description, "Energy %d.%d", telegram, record);
            // Unit and value carry the row index, so a swapped column or a shifted row shows up in
            // the comparison: row 20 holds "kWh/20" and "200.5".
            formatText(r.unit, "kWh/%d", row);
            formatText(r.value, "%d.5", row * 10);
            copyText(r.info, "not shown");
        }
    }
    // Behind the first empty row: never shown.
    store->rows[row + 1].telegramNo = 9;
    // After the loops row is 24. Row 24 stays unwritten as the end mark and the stray entry sits
    // in row 25, so a fill that skips empty rows instead of stopping would list 25 rows, not 24.
    copyText(store->rows[row + 1].description, "stray");
    return store;
}

class AnalysisWindow : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so the owner exists before the test body runs and
    // is destroyed after it.
    StandInMainWindow owner;
};

TEST_F(AnalysisWindow, OpensEmptyWithGermanCaptionAndFiveColumns) {
    // A reading before the opening is not shown.
    fillAnalysisList(*threeTelegramReading());
    HWND window = openAnalysisWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(mainWindow().analysisWindow, window);
    EXPECT_EQ(mainWindow().analysisList, GetDlgItem(window, IDC_ANALYSIS_LIST));
    EXPECT_EQ(GetWindow(window, GW_OWNER), mainWindow().window);
    EXPECT_EQ(windowText(window), "M-Bus Datenanalyse");
    // The reading passed in before the opening must not be kept and shown later.
    EXPECT_EQ(rowCount(mainWindow().analysisList), 0);

    struct Column {
        const char* title;
        int width;
    } expected[] = {{"Telegr.", 60}, {"Record", 60}, {"Beschreibung", 150}, {"Einheit", 150}, {"Wert", 110}};
    for (int i = 0; i < 5; ++i) {
        // The list view copies the title into this buffer, at most cchTextMax characters with the
        // terminating null.
        char title[64] = {};
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = title;
        column.cchTextMax = sizeof title;
        ASSERT_TRUE(SendMessageA(mainWindow().analysisList, LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(&column)));
        EXPECT_STREQ(title, expected[i].title);
        EXPECT_EQ(column.cx, expected[i].width) << title;
    }
    char title[64] = {};
    LVCOLUMNA sixth{};
    sixth.mask = LVCF_TEXT;
    sixth.pszText = title;
    sixth.cchTextMax = sizeof title;
    // Column indexes start at 0, so 5 asks for a sixth column. The message returns FALSE when
    // there is none, which proves that the list ends after five.
    EXPECT_FALSE(SendMessageA(mainWindow().analysisList, LVM_GETCOLUMNA, 5, reinterpret_cast<LPARAM>(&sixth)));
}

TEST_F(AnalysisWindow, ThreeTelegramsGiveTwentyFourNumberedRowsUnitBeforeValue) {
    openAnalysisWindow();
    HWND list = mainWindow().analysisList;
    auto store = threeTelegramReading();
    // The reading's end (the worker's readingFinished event) fills the list.
    fillAnalysisList(*store);

    // Stops the test on a wrong count, because the loop below reads 24 rows.
    ASSERT_EQ(rowCount(list), 24);
    for (int row = 0; row < 24; ++row) {
        const RecordRow& r = store->rows[row];
        EXPECT_EQ(cellText(list, row, 0), std::to_string(r.telegramNo)) << row;
        EXPECT_EQ(cellText(list, row, 1), std::to_string(r.recordNo)) << row;
        EXPECT_EQ(cellText(list, row, 2), r.description) << row;
        EXPECT_EQ(cellText(list, row, 3), r.unit) << row;
        EXPECT_EQ(cellText(list, row, 4), r.value) << row;
    }
    // Fixed values beside the comparison with the store: row 20 starts the third telegram and row
    // 23 is its fourth record.
    EXPECT_EQ(cellText(list, 20, 0), "3");
    EXPECT_EQ(cellText(list, 20, 1), "1");
    EXPECT_EQ(cellText(list, 23, 1), "4");

    clearAnalysisList();
    EXPECT_EQ(rowCount(list), 0);
}

TEST_F(AnalysisWindow, AFullStoreFillsAllItsRows) {
    openAnalysisWindow();
    auto store = std::make_unique<TelegramStore>();
    for (int i = 0; i < telegramStoreRows; ++i) {
        // Ten records per telegram: row 9 is telegram 1, record 10, and row 10 is telegram 2,
        // record 1. The "25" expected in the last row holds only while telegramStoreRows is
        // between 241 and 250.
        store->rows[i].telegramNo = 1 + i / 10;
        store->rows[i].recordNo = 1 + i % 10;
    }
    copyText(store->rows[telegramStoreRows - 1].value, "last");
    fillAnalysisList(*store);
    HWND list = mainWindow().analysisList;
    // No empty row ends this reading, so the fill has to stop at the end of the array.
    ASSERT_EQ(rowCount(list), telegramStoreRows);
    EXPECT_EQ(cellText(list, telegramStoreRows - 1, 0), "25");
    EXPECT_EQ(cellText(list, telegramStoreRows - 1, 4), "last");
}

TEST_F(AnalysisWindow, EnterEscapeAndCloseButtonCloseTheWindow) {
    // 0 is no key here but selects the pass that posts WM_CLOSE.
    for (WPARAM key : {WPARAM{VK_RETURN}, WPARAM{VK_ESCAPE}, WPARAM{0}}) {
        HWND window = openAnalysisWindow();
        fillAnalysisList(*threeTelegramReading());
        HWND list = mainWindow().analysisList;
        // The keys go to the list, not to the window itself, so closing must also work while the
        // child has the focus.
        SetFocus(list);
        if (key) {
            pressKey(list, key);
        } else {
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        // A posted message takes effect only once the queue is pumped, hence the wait instead of
        // an immediate check.
        EXPECT_TRUE(pumpUntil([&] { return !IsWindow(window); })) << "key " << key;
        EXPECT_EQ(mainWindow().analysisWindow, nullptr);
        EXPECT_EQ(mainWindow().analysisList, nullptr);
        // Reached with a live window only if closing failed; removing it keeps the next pass
        // independent.
        if (IsWindow(window)) DestroyWindow(window);
    }
}

TEST_F(AnalysisWindow, OnlyTheNewestListIsEmptiedAndFilledAndNoneAfterItsClose) {
    openAnalysisWindow();
    // Kept here because the second opening replaces the handle in mainWindow().
    HWND olderList = mainWindow().analysisList;
    fillAnalysisList(*threeTelegramReading());
    HWND newer = openAnalysisWindow();
    HWND newerList = mainWindow().analysisList;
    ASSERT_NE(olderList, newerList);

    clearAnalysisList();
    EXPECT_EQ(rowCount(olderList), 24) << "the older window keeps its rows";
    fillAnalysisList(*threeTelegramReading());
    EXPECT_EQ(rowCount(newerList), 24);

    // The user closes the newer window while a reading runs; its end then
    // writes to no window at all.
    SendMessageA(newer, WM_COMMAND, IDCANCEL, 0);
    // SendMessageA returns after the command is handled, so no pumping is needed before this
    // check.
    EXPECT_FALSE(IsWindow(newer));
    clearAnalysisList();
    fillAnalysisList(*threeTelegramReading());
    showAnalysisStatus("Gerätestatus: kein Fehler");
    EXPECT_EQ(rowCount(olderList), 24);
    // Closing the newer window leaves no current list; the older one, though still open, does not
    // take its place.
    EXPECT_EQ(mainWindow().analysisList, nullptr);
}

}  // namespace
