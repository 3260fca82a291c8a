// The search snapshot is read by the main window's timer on another thread
// while the worker publishes it; every copy must show one whole step. Run
// under the thread sanitizer as well (tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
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

namespace {

// The entries of a table up to the first empty one.
std::vector<std::string> tableEntries(const SearchResultTable& table) {
    std::vector<std::string> entries;
    for (const SearchEntry& entry : table.entries) {
        if (entry.secondaryAddress[0] == '\0') break;
        entries.push_back(std::string(entry.secondaryAddress) + " " + std::to_string(entry.primaryAddress));
    }
    return entries;
}

// What one call of the search-step sink handed over, and whether the
// snapshot already held that same step.
struct ReportedStep {
    SearchState state;
    SearchOutcome outcome;
    int found;
    int scannedAddress;
    std::vector<std::string> entries;
    bool snapshotAgrees;
};

void recordSteps(SimRun& sim, std::vector<ReportedStep>& steps) {
    sim.engine.setSearchStepSink([&sim, &steps](const SearchProgress& progress, const SearchResultTable& table) {
        auto published = std::make_unique<SearchProgress>();
        auto publishedTable = std::make_unique<SearchResultTable>();
        readSearchSnapshot(*sim.command, *published, *publishedTable);
        const std::vector<std::string> entries = tableEntries(table);
        const bool agrees =
            published->slavesFound == progress.slavesFound && published->searchState == progress.searchState &&
            published->outcome == progress.outcome && published->scannedAddress == progress.scannedAddress &&
            std::strcmp(published->searchMask, progress.searchMask) == 0 && tableEntries(*publishedTable) == entries;
        steps.push_back({progress.searchState, progress.outcome, progress.slavesFound,
                         static_cast<int>(progress.scannedAddress), entries, agrees});
    });
}

}  // namespace

// The search-step sink is called once for every published step and once at
// the end, each time after the snapshot holds that step, and hands over that
// step: what the window turns into its searchStepped events and what
// quorvel-cli scan prints from.
TEST(SearchPublication, StepSinkFollowsEveryPublication) {
    SimRun sim;
    for (std::uint32_t id : {0x12345678u, 0x12345679u}) sim.bus->addDevice(plainMeter(id, 1));
    std::vector<ReportedStep> steps;
    recordSteps(sim, steps);
    sim.run(CommandKind::SlaveSearch);
    EXPECT_EQ(sim.count("SLAVE_SEARCH: finished"), 1) << "the search ran to its end";
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps.back().state, SearchState::Ended);
    EXPECT_EQ(steps.back().outcome, SearchOutcome::Complete);
    EXPECT_EQ(steps.back().entries, (std::vector<std::string>{"12345678-ABC-1-7 1", "12345679-ABC-1-7 1"}));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_TRUE(steps[i].snapshotAgrees) << i;
        EXPECT_EQ(static_cast<int>(steps[i].entries.size()), steps[i].found) << i;
        if (i + 1 < steps.size()) {
            EXPECT_EQ(steps[i].state, SearchState::Searching) << i;
        }
        if (i > 0) {
            EXPECT_GE(steps[i].found, steps[i - 1].found) << i;
        }
    }

    // A reading or a connection test reports no step.
    steps.clear();
    sim.run(CommandKind::Hallo);
    EXPECT_TRUE(steps.empty());
}

// The primary scan reports through the same sink: one step per address
// polled, then its end, the devices in address order.
TEST(SearchPublication, PrimaryScanReportsEveryAddressThroughTheStepSink) {
    struct Case {
        PrimaryRange range;
        std::vector<int> scanned;  // the address of each step before the end
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {{2, 6}, {2, 3, 4, 5, 6}, {"12345678-ABC-1-7 3", "22222222-ABC-1-7 5"}},
        {{4, 4}, {4}, {}},
        {{248, 250}, {248, 249, 250}, {"33333333-ABC-1-7 250"}},
    };
    for (const Case& c : cases) {
        SimRun sim;
        sim.bus->addDevice(plainMeter(0x12345678, 3));
        sim.bus->addDevice(plainMeter(0x22222222, 5));
        sim.bus->addDevice(plainMeter(0x33333333, 250));
        std::vector<ReportedStep> steps;
        recordSteps(sim, steps);
        sim.command->port = PortHandle::attach(sim.bus);
        sim.command->baudRate = sim.bus->lineBaudRate();
        sim.engine.runPrimaryScan(*sim.command, c.range);

        const std::string name = std::to_string(c.range.first) + "-" + std::to_string(c.range.last);
        ASSERT_EQ(steps.size(), c.scanned.size() + 1) << name;
        for (std::size_t i = 0; i < c.scanned.size(); ++i) {
            EXPECT_EQ(steps[i].state, SearchState::Searching) << name << " " << i;
            EXPECT_EQ(steps[i].scannedAddress, c.scanned[i]) << name << " " << i;
        }
        for (const ReportedStep& step : steps) EXPECT_TRUE(step.snapshotAgrees) << name;
        EXPECT_EQ(steps.back().state, SearchState::Ended) << name;
        EXPECT_EQ(steps.back().outcome, SearchOutcome::Complete) << name;
        EXPECT_EQ(steps.back().entries, c.found) << name;
    }
}
