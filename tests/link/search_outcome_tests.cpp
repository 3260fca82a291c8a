// How a search and a primary scan end, as data: ran through to the end, ended
// by the user, or by a port that went away. While they run the outcome is
// Running.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/support/sim_fixture.h"

namespace {

// What happens on the line during the run: the nth master frame of a kind.
enum class Event { None, Abort, Vanish };

struct Case {
    const char* name;
    bool primary;  // primary scan 0..4 instead of the secondary search
    Event event;   // what happens at the nth frame the search sends of its stepping kind
    int atFrame;   // 1 = the first selection (search) or SND_NKE (scan)
    SearchOutcome outcome;
    int slavesFound;  // the devices found stay in the list
};

// Two meters: ids starting with 1 and 5 (secondary), primary addresses 1 and 3.
constexpr Case cases[] = {
    {"search runs through", false, Event::None, 0, SearchOutcome::Complete, 2},
    {"search aborted at the second mask", false, Event::Abort, 2, SearchOutcome::Aborted, 1},
    {"search aborted during its last mask", false, Event::Abort, 10, SearchOutcome::Complete, 2},
    {"search loses the port", false, Event::Vanish, 3, SearchOutcome::PortLost, 1},
    {"scan runs through", true, Event::None, 0, SearchOutcome::Complete, 2},
    {"scan aborted at address 1", true, Event::Abort, 2, SearchOutcome::Aborted, 1},
    {"scan aborted during its last address", true, Event::Abort, 5, SearchOutcome::Complete, 2},
    {"scan loses the port at address 2", true, Event::Vanish, 3, SearchOutcome::PortLost, 1},
};

}  // namespace

TEST(SearchOutcome, SaysHowTheSearchAndTheScanEnded) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRun sim;
        sim.bus->addDevice(plainMeter(0x12345678, 1));
        sim.bus->addDevice(plainMeter(0x52345678, 3));
        int frames = 0;
        int runningSeen = 0;
        int otherSeen = 0;
        sim.bus->setFrameObserver([&](const SimFrame& f) {
            if (!f.fromMaster) return;
            // Every published step before the end says Running.
            SearchProgress progress;
            auto table = std::make_unique<SearchResultTable>();
            readSearchSnapshot(*sim.command, progress, *table);
            ++(progress.outcome == SearchOutcome::Running ? runningSeen : otherSeen);
            if (!(c.primary ? isSndNke(f) : isSelection(f)) || ++frames != c.atFrame) return;
            if (c.event == Event::Abort) sim.engine.status().abortRequested = true;
            if (c.event == Event::Vanish) sim.bus->setVanished(true);
        });
        if (c.primary) {
            sim.command->port = PortHandle::attach(sim.bus);
            sim.command->baudRate = 9600;
            sim.engine.runPrimaryScan(*sim.command, {0, 4});
        } else {
            sim.run(CommandKind::SlaveSearch);
        }
        sim.bus->setFrameObserver({});

        SearchProgress progress;
        auto table = std::make_unique<SearchResultTable>();
        readSearchSnapshot(*sim.command, progress, *table);
        EXPECT_EQ(progress.searchState, SearchState::Ended);
        EXPECT_EQ(progress.outcome, c.outcome);
        EXPECT_EQ(progress.slavesFound, c.slavesFound);
        EXPECT_EQ(sim.command->portLost, c.outcome == SearchOutcome::PortLost);
        EXPECT_GT(runningSeen, 0);
        EXPECT_EQ(otherSeen, 0);
    }
}

TEST(SearchOutcome, AStaleAbortAndANewSearchStartRunning) {
    SimRun sim;
    sim.bus->addDevice(plainMeter(0x12345678, 1));
    sim.engine.status().abortRequested = true;
    sim.run(CommandKind::SlaveSearch);
    EXPECT_EQ(sim.command->search.outcome, SearchOutcome::Complete);
    // A second search on the same engine is Running again until it ends.
    bool running = false;
    sim.bus->setFrameObserver([&](const SimFrame& f) {
        if (f.fromMaster && isSelection(f) && !running) {
            SearchProgress progress;
            auto table = std::make_unique<SearchResultTable>();
            readSearchSnapshot(*sim.command, progress, *table);
            running = progress.outcome == SearchOutcome::Running;
            sim.engine.status().abortRequested = true;
        }
    });
    sim.run(CommandKind::SlaveSearch);
    sim.bus->setFrameObserver({});
    EXPECT_TRUE(running);
    EXPECT_EQ(sim.command->search.outcome, SearchOutcome::Aborted);
}
