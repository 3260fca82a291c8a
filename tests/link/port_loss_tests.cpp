// A port that is gone (converter pulled out, connection closed) ends the
// running command after the exchange that found it so; the record says so as
// data and the debug protocol names the error. Other port errors do not.
#include <gtest/gtest.h>

#include <memory>

#include "mbus/core/fixed_text.h"
#include "mbus/link/command_catalogue.h"
#include "tests/support/scripted_port.h"
#include "tests/support/sim_fixture.h"

namespace {

const char* const meterAddress = "12345678-ABC-1-7";
constexpr int noSuchDevice = 19;  // the system's number for a device that is gone (ENODEV)
const std::string portLine = "PORT: connection to the port lost (error 19), command ended\n";

int countLines(const std::vector<std::string>& lines, const std::string& line) {
    int n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
}

std::unique_ptr<BusCommand> commandOn(const EngineHarness& harness, CommandKind kind, const char* secondaryAddress) {
    auto command = std::make_unique<BusCommand>();
    resetBusCommand(*command);
    command->port = harness.port();
    command->baudRate = 9600;
    command->kind = kind;
    copyText(command->secondaryAddress, secondaryAddress);
    command->parameter = 5;
    return command;
}

}  // namespace

TEST(PortLoss, EveryCommandEndsAfterTheFailedExchange) {
    struct Case {
        const char* name;
        CommandKind command;
        const char* secondaryAddress;
        PortFailure kind;
        int failingWrite;  // the write from which the port fails
        int writes;        // writes the command attempts in all
    } cases[] = {
        {"search", CommandKind::SlaveSearch, "", PortFailure::Gone, 3, 3},
        {"reading at the link reset", CommandKind::GetData, meterAddress, PortFailure::Gone, 1, 1},
        {"reading at the selection", CommandKind::GetData, meterAddress, PortFailure::Gone, 2, 2},
        {"reading at the first data request", CommandKind::GetData, meterAddress, PortFailure::Gone, 3, 3},
        {"setting at the selection", CommandKind::SetPrimaryAddress, meterAddress, PortFailure::Gone, 1, 1},
        // An error the next call may not have keeps today's path: the search
        // walks its ten masks; the reading's first data request (and its
        // two repeats) fails as an invalid telegram.
        {"search, other error", CommandKind::SlaveSearch, "", PortFailure::Other, 3, 10},
        {"reading, other error", CommandKind::GetData, meterAddress, PortFailure::Other, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness harness;
        harness.device->failFromWrite(c.failingWrite, {c.kind, noSuchDevice});
        std::unique_ptr<BusCommand> command = commandOn(harness, c.command, c.secondaryAddress);
        harness.engine.run(*command);
        const bool gone = c.kind == PortFailure::Gone;
        EXPECT_EQ(harness.device->writeAttempts, c.writes);
        EXPECT_EQ(command->portLost, gone);
        EXPECT_EQ(command->portError, gone ? noSuchDevice : 0);
        EXPECT_EQ(countLines(harness.lines, portLine), gone ? 1 : 0);
        if (c.command == CommandKind::GetData) {
            // Not read is not complete; the telegram was never judged.
            EXPECT_EQ(command->store.failedTelegram, 1);
            EXPECT_EQ(countLines(harness.lines, "GET_DATA: data-telegram 1 from slave 12345678-ABC-1-7 invalid"),
                      gone ? 0 : 1);
        }
    }
}

TEST(PortLoss, TheConnectionTestDoesNotWakeAPortThatIsGone) {
    EngineHarness harness;
    harness.device->failFromWrite(1, {PortFailure::Gone, noSuchDevice});
    std::unique_ptr<BusCommand> command = commandOn(harness, CommandKind::Hallo, "");
    harness.engine.runConnectionTest(*command);
    EXPECT_EQ(harness.device->writeAttempts, 1);
    EXPECT_TRUE(command->portLost);
    EXPECT_EQ(command->response, CommandResponse::NoAnswer);
    // The next command on a working port starts clean.
    EngineHarness working;
    command->port = working.port();
    harness.engine.run(*command);
    EXPECT_FALSE(command->portLost);
    EXPECT_EQ(command->portError, 0);
}

TEST(PortLoss, SearchKeepsTheDevicesFoundBeforeTheConverterWasPulled) {
    SimRun sim;
    sim.bus->addDevice(plainMeter(0x12345678, 1));
    sim.bus->addDevice(plainMeter(0x52345678, 2));
    // The port goes while the third mask (2F ...) is on the line.
    int selections = 0;
    sim.bus->setFrameObserver([&](const SimFrame& f) {
        if (f.fromMaster && isSelection(f) && ++selections == 3) sim.bus->setVanished(true);
    });
    sim.run(CommandKind::SlaveSearch);
    EXPECT_EQ(sim.bus->selectionCount(), 3);
    EXPECT_EQ(sim.bus->reqUd2Count(), 1);
    SearchProgress progress;
    auto table = std::make_unique<SearchResultTable>();
    readSearchSnapshot(*sim.command, progress, *table);
    EXPECT_EQ(progress.searchState, SearchState::Ended);
    EXPECT_EQ(progress.slavesFound, 1);
    EXPECT_STREQ(table->entries[0].secondaryAddress, "12345678-ABC-1-7");
    EXPECT_STREQ(table->entries[1].secondaryAddress, "");
    EXPECT_STREQ(progress.searchMask, "2F FF FF FF FF FF FF FF");
    EXPECT_TRUE(sim.command->portLost);
    EXPECT_EQ(sim.count("PORT: connection to the port lost (error 0), command ended\n"), 1);
    EXPECT_EQ(sim.count("SLAVE_SEARCH: finished"), 1);
}

TEST(PortLoss, ReadingKeepsTheTelegramsReadBeforeThePortWent) {
    SimRun sim;
    sim.bus->addDevice(plainMeter(0x12345678, 5, "ABC", {{{0x01, 0x13, 0x01}, {}}, {{0x01, 0x13, 0x02}, {}}}));
    sim.bus->device(0).faults.endlessRecords = true;
    int requests = 0;
    sim.bus->setFrameObserver([&](const SimFrame& f) {
        if (f.fromMaster && isReqUd2(f) && ++requests == 2) sim.bus->setVanished(true);
    });
    sim.run(CommandKind::GetData, meterAddress);
    EXPECT_EQ(sim.bus->reqUd2Count(), 2);
    const TelegramStore& store = sim.command->store;
    EXPECT_EQ(store.rows[0].telegramNo, 1);
    EXPECT_EQ(store.rows[2].telegramNo, 0);  // the record and the 1F of telegram 1
    EXPECT_EQ(store.failedTelegram, 2);
    EXPECT_TRUE(sim.command->portLost);
    EXPECT_EQ(sim.count("GET_DATA: data-telegram 2 from slave 12345678-ABC-1-7 invalid"), 0);
}
