// A new primary address for any device, checked at the new address, and the
// commissioning of a bus (the plan, its conflicts, carrying it out) against
// the simulated bus in virtual time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mbus/link/address_assignment.h"
#include "tests/support/sim_fixture.h"

namespace {

// Gives each test or case a simulated bus of its own, so devices, addresses and recorded frames
// never carry over. line() reads the simulator's rate when it is called: after setLineBaudRate it
// has to be called again, because an earlier BusLine still holds the old rate.
struct ServiceBus {
    SimRun sim;
    BusLine line() const {
        BusLine l;
        l.port = PortHandle::attach(sim.bus);
        l.baudRate = sim.bus->lineBaudRate();
        return l;
    }
};

// A target of -1 stands for "no address yet". For a kept row the target does not count: checkPlan
// goes by its current address.
AssignmentRow row(const char* secondary, std::int32_t current, std::int32_t target, bool keep = false) {
    AssignmentRow r;
    copyText(r.secondaryAddress, secondary);
    r.currentAddress = current;
    r.newAddress = target;
    r.keep = keep;
    return r;
}

std::vector<std::int32_t> newAddresses(const std::vector<AssignmentRow>& rows) {
    std::vector<std::int32_t> all;
    for (const AssignmentRow& r : rows) all.push_back(r.newAddress);
    return all;
}

}  // namespace

// Five master frames make up a clean run: SND_NKE to the new address, selection, the setting
// telegram, then SND_NKE and REQ_UD2 at the new address. Target 0 is valid here, although the
// catalogue's SetPrimaryAddress row accepts only 1 to 250.
TEST(SetPrimaryAddress, SelectsSetsAndReadsBackAtTheNewAddress) {
    ServiceBus bus;
    bus.sim.bus->addDevice(plainMeter(0x12345678, 5));
    const AssignResult result = setAndVerifyPrimaryAddress(bus.sim.engine, bus.line(), "12345678-ABC-1-7", 0);
    EXPECT_EQ(result.outcome, AssignOutcome::Verified);
    EXPECT_EQ(bus.sim.bus->device(0).primaryAddress, 0);

    const auto frames = bus.sim.bus->masterFrames();
    // An assertion rather than an expectation, since the lines below index up to frames[4].
    ASSERT_EQ(frames.size(), 5u);
    // Nobody at the new address yet.
    EXPECT_TRUE(isSndNke(frames[0]));
    EXPECT_EQ(frameAddress(frames[0]), 0);
    EXPECT_TRUE(isSelection(frames[1]));
    // SND_UD to 253 with DIF 01 VIF 7A and the address.
    EXPECT_EQ(frameAddress(frames[2]), 253);
    EXPECT_EQ(frameCi(frames[2]), 0x51);
    // A long frame closes with checksum and end byte. Leaving those two off and going back three
    // more cuts out exactly the record: 01 7A 00.
    const std::vector<std::uint8_t> record(frames[2].bytes.end() - 5, frames[2].bytes.end() - 2);
    EXPECT_EQ(record, (std::vector<std::uint8_t>{0x01, 0x7A, 0x00}));
    // The check goes to the new address itself, not to 253, so an answer proves the address and
    // not merely that the device is still selected.
    EXPECT_TRUE(isSndNke(frames[3]));
    EXPECT_EQ(frameAddress(frames[3]), 0);
    EXPECT_TRUE(isReqUd2(frames[4]));
    EXPECT_EQ(frameAddress(frames[4]), 0);
}

// Each case stops the sequence at another step, and settingFrames shows how far it got: an
// occupied target or a failed selection must end it before anything is written to the device, a
// bad read-back only afterwards.
TEST(SetPrimaryAddress, FailuresAreNamed) {
    struct Case {
        const char* name;
        std::int32_t otherAt;  // a second device already at the new address; -1: none
        bool badTelegrams;     // the device's data answers fail their checksum
        const char* target;
        AssignOutcome expected;
        int settingFrames;  // SND_UD with CI 51 sent
    };
    const Case cases[] = {
        {"device absent", -1, false, "87654321-ABC-1-7", AssignOutcome::NotAcknowledged, 0},
        {"new address taken by a device the list may not know", 9, false, "12345678-ABC-1-7",
         AssignOutcome::AddressInUse, 0},
        {"set, but no valid telegram at the new address", -1, true, "12345678-ABC-1-7",
         AssignOutcome::NoAnswerAtNewAddress, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceBus bus;
        SimDevice meter = plainMeter(0x12345678, 5);
        // Only data answers are spoilt. Selection and setting are still acknowledged, so the
        // failure first shows at the closing read.
        meter.faults.badChecksum = c.badTelegrams;
        bus.sim.bus->addDevice(meter);
        // The other device sits at 9, the address requested below, under an id the call knows
        // nothing about.
        if (c.otherAt >= 0) bus.sim.bus->addDevice(plainMeter(0x11111111, static_cast<std::uint8_t>(c.otherAt)));
        EXPECT_EQ(setAndVerifyPrimaryAddress(bus.sim.engine, bus.line(), c.target, 9).outcome, c.expected);
        EXPECT_EQ(bus.sim.bus->countMasterFrames([](const SimFrame& f) { return frameCi(f) == 0x51; }),
                  c.settingFrames);
    }
    ServiceBus gone;
    gone.sim.bus->addDevice(plainMeter(0x12345678, 5));
    // Taken while the port still exists, so the loss hits a line that was already attached.
    const BusLine line = gone.line();
    gone.sim.bus->setVanished(true);
    EXPECT_EQ(setAndVerifyPrimaryAddress(gone.sim.engine, line, "12345678-ABC-1-7", 9).outcome,
              AssignOutcome::PortLost);
}

// The meter is present and correctly addressed throughout; only the rate differs. Silence at 9600
// therefore means the wrong rate, not a missing device.
TEST(RateCheck, FindsTheDeviceOnlyAtItsOwnRate) {
    ServiceBus bus;
    SimDevice meter = plainMeter(0x12345678, 5);
    meter.baudRate = 2400;
    bus.sim.bus->addDevice(meter);
    EXPECT_EQ(checkDeviceAtRate(bus.sim.engine, bus.line(), "12345678-ABC-1-7", 9600), RateCheck::NoAnswer);
    bus.sim.bus->setLineBaudRate(2400);
    EXPECT_EQ(checkDeviceAtRate(bus.sim.engine, bus.line(), "12345678-ABC-1-7", 2400), RateCheck::Answers);
}

// Traced with address 2 kept and a start at 1: the first row gets 1, 2 is passed over, the third
// row gets 3, and the kept row's own new address stays -1. Starting at 249, the third row stays at
// -1 because the count ends at 250 and does not wrap round to the free low addresses.
TEST(AssignmentPlan, ProposalCountsUpAroundKeptAddresses) {
    struct Case {
        const char* name;
        std::vector<AssignmentRow> rows;
        std::int32_t from;
        std::vector<std::int32_t> expected;
    };
    const Case cases[] = {
        {"all at 0", {row("1-A-1-1", 0, -1), row("2-A-1-1", 0, -1), row("3-A-1-1", 0, -1)}, 1, {1, 2, 3}},
        {"kept 2 is skipped",
         {row("1-A-1-1", 0, -1), row("2-A-1-1", 2, -1, true), row("3-A-1-1", 0, -1)},
         1,
         {1, -1, 3}},
        {"from 249: the third finds none",
         {row("1-A-1-1", 0, -1), row("2-A-1-1", 0, -1), row("3-A-1-1", 0, -1)},
         249,
         {249, 250, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // proposeAddresses changes the rows in place, so it works on a copy of the const case.
        std::vector<AssignmentRow> rows = c.rows;
        proposeAddresses(rows, c.from);
        EXPECT_EQ(newAddresses(rows), c.expected);
    }
}

// Problems come in the order of their first row, here 0, 0, 2, 3. The positions checked below
// depend on that order.
TEST(AssignmentPlan, ConflictsAreNamedWithTheirRows) {
    const std::vector<AssignmentRow> rows = {
        row("1111111A-ABC-1-7", 3, 4),        // 0
        row("22222222-ABC-1-7", 4, 0, true),  // 1 keeps 4: clashes with row 0
        row("33333333-ABC-1-7", 0, 251),      // 2 out of range
        row("1111111a-ABC-1-7", 9, 10),       // 3 the device of row 0 again, its id digit in lower case
        row("44444444-ABC-1-7", 0, 10),       // 4 clashes with row 3
    };
    const std::vector<PlanProblem> problems = checkPlan(rows);
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0].kind, PlanProblemKind::SharedAddress);
    EXPECT_EQ(problems[0].first, 0);
    EXPECT_EQ(problems[0].second, 1);
    EXPECT_EQ(problems[0].address, 4);
    EXPECT_EQ(problems[1].kind, PlanProblemKind::SameDevice);
    EXPECT_EQ(problems[1].second, 3);
    EXPECT_EQ(problems[2].kind, PlanProblemKind::OutOfRange);
    EXPECT_EQ(problems[2].first, 2);
    EXPECT_EQ(problems[3].kind, PlanProblemKind::SharedAddress);
    EXPECT_EQ(problems[3].first, 3);
    EXPECT_EQ(problems[3].second, 4);
    // A swap is no conflict: the plan is judged by where the devices end up, not by who holds an
    // address now. Finding a workable order is left to carryOutPlan.
    EXPECT_TRUE(checkPlan({row("11111111-ABC-1-7", 0, 1), row("22222222-ABC-1-7", 1, 0)}).empty());
}

// Three factory-fresh meters at 0, and rings of devices that swap
// addresses: each ends where the plan says, checked alone at its address.
TEST(AssignmentPlan, CarriedOutWithoutEverSharingAnAddress) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> current;
        std::vector<std::int32_t> target;
    };
    // Devices that all sit at 0 can only be told apart by secondary address. In a swap or ring no
    // device can move first, since each target is still occupied, so one has to step aside to a
    // free address in between.
    const Case cases[] = {
        {"commissioning", {0, 0, 0}, {1, 2, 3}},
        {"swap", {1, 2}, {2, 1}},
        {"ring of three and one unchanged", {1, 2, 3, 7}, {2, 3, 1, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceBus bus;
        std::vector<AssignmentRow> rows;
        for (std::size_t i = 0; i < c.current.size(); ++i) {
            // The ids run 10000001, 10000002 and so on, and the same number goes into the device
            // and into its row's secondary address, which is what ties the two together.
            const auto id = static_cast<std::uint32_t>(0x10000001 + i);
            bus.sim.bus->addDevice(plainMeter(id, c.current[i]));
            char secondary[32];
            formatText(secondary, "%08X-ABC-1-7", id);
            rows.push_back(row(secondary, c.current[i], c.target[i]));
        }
        std::vector<int> done;
        EXPECT_TRUE(carryOutPlan(bus.sim.engine, bus.line(), rows, [&](int i) { done.push_back(i); }));
        // The callback also comes for a device that needs no change: the ring case expects four
        // calls for four rows. Their order is not checked.
        EXPECT_EQ(done.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(bus.sim.bus->device(static_cast<int>(i)).primaryAddress, c.target[i]);
            // Verified means a clean telegram from the new address: a second
            // device there would have garbled it.
            EXPECT_EQ(rows[i].result.outcome,
                      c.current[i] == c.target[i] ? AssignOutcome::Unchanged : AssignOutcome::Verified)
                << i;
        }
    }
}

TEST(AssignmentPlan, AFailedDeviceBlocksOnlyTheDeviceWaitingForItsAddress) {
    ServiceBus bus;
    bus.sim.bus->addDevice(plainMeter(0x11111111, 1));  // 1 -> 2, waits for the other
    SimDevice deaf = plainMeter(0x22222222, 2);         // 2 -> 3, hears nothing
    // The line stays at its own rate, so this device never acknowledges its selection and keeps
    // address 2.
    deaf.baudRate = 2400;
    bus.sim.bus->addDevice(deaf);
    bus.sim.bus->addDevice(plainMeter(0x33333333, 0));  // 0 -> 4
    std::vector<AssignmentRow> rows = {row("11111111-ABC-1-7", 1, 2), row("22222222-ABC-1-7", 2, 3),
                                       row("33333333-ABC-1-7", 0, 4)};
    // One failed row makes the whole run return false, even though the third device was set and
    // verified.
    EXPECT_FALSE(carryOutPlan(bus.sim.engine, bus.line(), rows));
    // The device at 2 never left, so setting this one would put two devices on one address. It is
    // not written to and stays at 1, as checked below.
    EXPECT_EQ(rows[0].result.outcome, AssignOutcome::AddressBlocked);
    EXPECT_EQ(rows[1].result.outcome, AssignOutcome::NotAcknowledged);
    EXPECT_EQ(rows[2].result.outcome, AssignOutcome::Verified);
    EXPECT_EQ(bus.sim.bus->device(0).primaryAddress, 1);
    EXPECT_EQ(bus.sim.bus->device(2).primaryAddress, 4);
}

TEST(AssignmentPlan, ALostPortEndsTheRunForEveryDeviceLeft) {
    ServiceBus bus;
    bus.sim.bus->addDevice(plainMeter(0x11111111, 0));
    bus.sim.bus->addDevice(plainMeter(0x22222222, 0));
    std::vector<AssignmentRow> rows = {row("11111111-ABC-1-7", 0, 1), row("22222222-ABC-1-7", 0, 2)};
    const BusLine line = bus.line();
    bus.sim.bus->setVanished(true);
    EXPECT_FALSE(carryOutPlan(bus.sim.engine, line, rows));
    EXPECT_EQ(rows[0].result.outcome, AssignOutcome::PortLost);
    // The second device's turn can no longer succeed, yet its row still gets a definite outcome.
    EXPECT_EQ(rows[1].result.outcome, AssignOutcome::PortLost);
}

TEST(RateCheck, ADeviceSwitchedByCiBbAnswersAtTheNewRate) {
    ServiceBus bus;
    bus.sim.bus->addDevice(plainMeter(0x12345678, 5));
    bus.sim.run(CommandKind::SetBaudRate, "12345678-ABC-1-7", 2400);
    // Without the acknowledged switch the rate checks below would say nothing.
    ASSERT_EQ(bus.sim.command->response, CommandResponse::Ok);
    EXPECT_EQ(bus.sim.bus->device(0).baudRate, 2400);
    EXPECT_EQ(checkDeviceAtRate(bus.sim.engine, bus.line(), "12345678-ABC-1-7", 9600), RateCheck::NoAnswer);
    // The command changes the device only. The line has to follow separately before the device can
    // be heard again.
    bus.sim.bus->setLineBaudRate(2400);
    EXPECT_EQ(checkDeviceAtRate(bus.sim.engine, bus.line(), "12345678-ABC-1-7", 2400), RateCheck::Answers);
}
