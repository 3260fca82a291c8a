// The search snapshot is read by the main window's timer on another thread
// while the worker publishes it; every copy must show one whole step. Run
// under the thread sanitizer as well (tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/sim_fixture.h"

TEST(SearchPublication, ReaderSeesOnlyWholeSteps) {
    SimRun sim;
    const std::uint32_t ids[] = {0x12345678, 0x12345679, 0x12340000, 0x52345678, 0x99999999};
    for (std::uint32_t id : ids) sim.bus->addDevice(plainMeter(id, 1));

    std::atomic<bool> searching{true};
    int copies = 0;
    int torn = 0;
    int sawFinished = 0;
    int lastFound = 0;
    bool wentBackwards = false;
    std::thread reader([&] {
        auto progress = std::make_unique<SearchProgress>();
        auto table = std::make_unique<SearchResultTable>();
        while (searching.load() || copies == 0) {
            readSearchSnapshot(*sim.command, *progress, *table);
            ++copies;
            int entries = 0;
            while (entries < searchTableSize && table->entries[entries].secondaryAddress[0] != '\0') ++entries;
            // A whole step: as many entries as devices counted, and a device
            // of this step is the last entry.
            if (entries != progress->slavesFound) ++torn;
            if (progress->lastSecondaryAddress[0] != '\0' &&
                (entries == 0 ||
                 std::strcmp(progress->lastSecondaryAddress, table->entries[entries - 1].secondaryAddress) != 0))
                ++torn;
            if (static_cast<int>(progress->searchState) < 0 || static_cast<int>(progress->searchState) > 2) ++torn;
            if (progress->slavesFound < lastFound) wentBackwards = true;
            lastFound = progress->slavesFound;
            if (progress->searchState == SearchState::Ended) ++sawFinished;
            std::this_thread::yield();
        }
    });
    sim.run(CommandKind::SlaveSearch);
    searching = false;
    reader.join();

    EXPECT_GT(copies, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_FALSE(wentBackwards);
    SearchProgress progress;
    auto table = std::make_unique<SearchResultTable>();
    readSearchSnapshot(*sim.command, progress, *table);
    EXPECT_EQ(progress.slavesFound, 5);
    EXPECT_EQ(progress.searchState, SearchState::Ended);
}

// The search-step sink is called once for every published step and once at
// the end, each time after the snapshot holds that step: what the window
// turns into its searchStepped events.
TEST(SearchPublication, StepSinkFollowsEveryPublication) {
    SimRun sim;
    for (std::uint32_t id : {0x12345678u, 0x12345679u}) sim.bus->addDevice(plainMeter(id, 1));
    std::vector<int> found;  // devices in the snapshot at each call
    std::vector<SearchState> states;
    auto progress = std::make_unique<SearchProgress>();
    auto table = std::make_unique<SearchResultTable>();
    sim.engine.setSearchStepSink([&] {
        readSearchSnapshot(*sim.command, *progress, *table);
        found.push_back(progress->slavesFound);
        states.push_back(progress->searchState);
    });
    sim.run(CommandKind::SlaveSearch);
    EXPECT_EQ(sim.count("SLAVE_SEARCH: finished"), 1) << "the search ran to its end";
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.back(), SearchState::Ended);
    for (std::size_t i = 0; i + 1 < states.size(); ++i) EXPECT_EQ(states[i], SearchState::Searching) << i;
    EXPECT_EQ(found.back(), 2);
    for (std::size_t i = 1; i < found.size(); ++i) EXPECT_GE(found[i], found[i - 1]);

    // A reading or a connection test reports no step.
    states.clear();
    sim.run(CommandKind::Hallo);
    EXPECT_TRUE(states.empty());
}
