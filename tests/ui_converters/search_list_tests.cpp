// The search list of the main window: filled row by row while the search
// runs, empty when no device answers, and the arrow keys select a device as
// a click does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui_converters/module_window_fixture.h"

TEST_F(ModuleWindows, SearchFillsTheListRowByRowWhileItRuns) {
    MainWindow& ui = mainWindow();
    realMsPerBusSecond = 1000;  // the bus at real speed

    struct Sample {
        int rows;
        std::string status;
    };
    std::vector<Sample> samples;
    bool clickedDuringSearch = false;
    const std::string addressBefore = controlText(ui.window, IDC_DEVICE_ADDRESS);
    const std::string selectedBefore = ui.selectedSecondaryAddress;

    SendMessageA(ui.window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0);
    ASSERT_TRUE(ui.commandRunning);
    EXPECT_EQ(rowCount(ui.searchList), 0);  // a new search starts with empty lists
    EXPECT_EQ(rowCount(ui.parameterList), 0);

    ASSERT_TRUE(pumpUntil([] { return !workerActive(); }, 120000,
                          [&] {
                              const int rows = rowCount(ui.searchList);
                              samples.push_back({rows, controlText(ui.window, IDC_SEARCH_STATUS)});
                              // A click on a device while the search runs selects nothing.
                              if (rows > 0 && !clickedDuringSearch) {
                                  clickRow(ui.searchList, 0);
                                  clickedDuringSearch = true;
                              }
                          }));
    realMsPerBusSecond = 0;
    ASSERT_TRUE(waitForIdle());

    // While the search ran the list grew by the timer's refreshes: some
    // samples show the search running with part of the devices.
    bool partlyFilledWhileRunning = false;
    for (const Sample& sample : samples) {
        if (sample.status == "Suche läuft ... " && sample.rows > 0 && sample.rows < 3) partlyFilledWhileRunning = true;
    }
    EXPECT_TRUE(partlyFilledWhileRunning);
    for (std::size_t i = 1; i < samples.size(); ++i) EXPECT_GE(samples[i].rows, samples[i - 1].rows);

    EXPECT_EQ(controlText(ui.window, IDC_SEARCH_STATUS), "Suche beendet: 3 Geräte");
    SearchProgress progress;
    static SearchResultTable table;
    readSearchSnapshot(*currentCommand(), progress, table);
    EXPECT_EQ(controlText(ui.window, IDC_SEARCH_MASK), progress.searchMask);
    EXPECT_FALSE(controlText(ui.window, IDC_SEARCH_MASK).empty());

    ASSERT_EQ(rowCount(ui.searchList), 3);
    std::vector<std::string> types;
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(cellText(ui.searchList, row, 0), table.entries[row].secondaryAddress);
        EXPECT_EQ(cellText(ui.searchList, row, 1), std::to_string(table.entries[row].primaryAddress));
        types.emplace_back(moduleTypeText(classifyModule(cellText(ui.searchList, row, 0).c_str())));
    }
    EXPECT_EQ(types, (std::vector<std::string>{"T/M-Converter", "S0/M-Converter", "Fremdgerät"}));

    ASSERT_TRUE(clickedDuringSearch);
    EXPECT_EQ(controlText(ui.window, IDC_DEVICE_ADDRESS), addressBefore);
    EXPECT_EQ(std::string(ui.selectedSecondaryAddress), selectedBefore);
    EXPECT_EQ(rowCount(ui.parameterList), 0);

    // The row that got the focus during the search keeps it; clicking it
    // again changes no focus state and so selects nothing either.
    setRowState(ui.searchList, 0, LVIS_FOCUSED | LVIS_SELECTED);
    pumpUntil([] { return false; }, 100);
    EXPECT_FALSE(workerActive());
    EXPECT_EQ(std::string(ui.selectedSecondaryAddress), selectedBefore);
}

TEST_F(ModuleWindows, SearchWithoutAnswersEndsWithAnEmptyList) {
    MainWindow& ui = mainWindow();
    SimulatedBus& bus = *program().bus;
    for (int i = 0; i < bus.deviceCount(); ++i) bus.device(i).faults.silent = true;

    SendMessageA(ui.window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0);
    const bool ended = waitForIdle();
    for (int i = 0; i < bus.deviceCount(); ++i) bus.device(i).faults.silent = false;
    ASSERT_TRUE(ended);

    EXPECT_EQ(rowCount(ui.searchList), 0);
    EXPECT_EQ(controlText(ui.window, IDC_SEARCH_STATUS), "Suche beendet: kein Gerät");
    SearchProgress progress;
    static SearchResultTable table;
    readSearchSnapshot(*currentCommand(), progress, table);
    EXPECT_FALSE(controlText(ui.window, IDC_SEARCH_MASK).empty());
    EXPECT_EQ(controlText(ui.window, IDC_SEARCH_MASK), progress.searchMask);
}

TEST_F(ModuleWindows, ArrowKeysSelectDevicesLikeAClick) {
    MainWindow& ui = mainWindow();
    selectDevice("T/M-Converter");
    const int first = rowOf(ui.searchList, "T/M-Converter");
    ASSERT_EQ(first, 0);

    SetFocus(ui.searchList);
    SendMessageA(ui.searchList, WM_KEYDOWN, VK_DOWN, 1);
    SendMessageA(ui.searchList, WM_KEYUP, VK_DOWN, 0xC0000001);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(std::string(ui.selectedSecondaryAddress), cellText(ui.searchList, 1, 0));
    EXPECT_EQ(controlText(ui.window, IDC_DEVICE_TYPE), "S0/M-Converter");
    EXPECT_EQ(rowCount(ui.parameterList), 5);
    EXPECT_EQ(cellText(ui.parameterList, 1, 1), "2");  // read from the device
}
