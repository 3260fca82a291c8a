// quorvel-cli assign on the in-process simulated bus: the proposal from
// --from, a plan file (a swap, a device not on the bus), conflicts named with
// nothing sent, and the errors of its options.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/assign_command.h"
#include "tests/cli/cli_bus_fixture.h"

namespace {

// Settings frames (SND_UD with CI 51) the master sent.
int settingFrames(const SimulatedBus& bus) {
    return bus.countMasterFrames([](const SimFrame& f) { return frameCi(f) == 0x51; });
}

std::vector<int> primaryAddresses(const SimulatedBus& bus) {
    std::vector<int> addresses;
    for (int i = 0; i < bus.deviceCount(); ++i) addresses.push_back(bus.device(i).primaryAddress);
    return addresses;
}

}  // namespace

class AssignCommand : public CliBus {};

TEST_F(AssignCommand, ProposesFromTheGivenAddressInSearchOrder) {
    // The demo bus at 9600 Bd: converters at 1 and 2, meters at 10 and 11;
    // the 2400 Bd meter is not heard and keeps 20.
    const CliRun r = run(runAssignCommand, {"--sim", "--from", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Lines come in the order the devices were set: the S0/M-Converter has
    // to leave 2 before the T/M-Converter may take it.
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                                "26120002-QLM-61-0  2 -> 3  set and verified",
                                "26120001-QLM-63-0  1 -> 2  set and verified",
                                "71543210-HMX-20-4  10 -> 4  set and verified",
                                "71543298-WMX-2-7  11 -> 5  set and verified",
                                "every device set and verified",
                            }));
    ASSERT_TRUE(bus_);
    EXPECT_EQ(primaryAddresses(*bus_), (std::vector<int>{2, 3, 4, 5, 20}));
}

TEST_F(AssignCommand, PlanFileSwapsTwoDevicesAndReportsJson) {
    const std::string plan = busFile("swap.csv",
                                     "\xEF\xBB\xBF# the two converters change places\n"
                                     "26120001-QLM-63-0; 2\n"
                                     "\n"
                                     "26120002-QLM-61-0 ;1\n");
    const CliRun r = run(runAssignCommand, {"--sim", "--plan", plan, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"failed\": 0,\n \"devices\": [\n"
              "  {\"secondaryAddress\": \"26120001-QLM-63-0\", \"oldPrimaryAddress\": 1, \"newPrimaryAddress\": 2, "
              "\"result\": \"verified\"},\n"
              "  {\"secondaryAddress\": \"26120002-QLM-61-0\", \"oldPrimaryAddress\": 2, \"newPrimaryAddress\": 1, "
              "\"result\": \"verified\"}\n ]}\n");
    ASSERT_TRUE(bus_);
    EXPECT_EQ(primaryAddresses(*bus_), (std::vector<int>{2, 1, 10, 11, 20}));
}

TEST_F(AssignCommand, ADeviceThatFailsMakesExitCodeOne) {
    const std::string plan = busFile("absent.csv", "99999999-ABC-1-7; 30\n71543210-HMX-20-4; 31\n");
    const CliRun r = run(runAssignCommand, {"--sim", "--plan", plan});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("99999999-ABC-1-7 was not found by the search; it is tried all the same"), std::string::npos);
    EXPECT_NE(r.out.find("71543210-HMX-20-4  10 -> 31  set and verified\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("99999999-ABC-1-7  ? -> 30  no acknowledge to the selection or the new address\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("1 device failed\n"), std::string::npos);
}

TEST_F(AssignCommand, ConflictsAreNamedAndNothingIsSent) {
    // The heat meter to 1, which the T/M-Converter keeps; and --from 249
    // leaves no address for the last two devices.
    const std::string plan = busFile("clash.csv", "71543210-HMX-20-4; 1\n");
    const CliRun clash = run(runAssignCommand, {"--sim", "--plan", plan});
    EXPECT_EQ(clash.status, 2);
    EXPECT_EQ(lines(clash.err), (std::vector<std::string>{
                                    "quorvel-cli assign: 26120001-QLM-63-0 and 71543210-HMX-20-4 would both have "
                                    "primary address 1",
                                    "quorvel-cli assign: conflicts in the plan; nothing was sent",
                                }));
    ASSERT_TRUE(bus_);
    EXPECT_EQ(settingFrames(*bus_), 0);

    const CliRun full = run(runAssignCommand, {"--sim", "--from", "249"});
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find("71543210-HMX-20-4: no primary address 0..250 is left for it"), std::string::npos);
    ASSERT_TRUE(bus_);
    EXPECT_EQ(settingFrames(*bus_), 0);
}

TEST_F(AssignCommand, ADeviceNamedTwiceIsOneConflict) {
    const std::string plan = busFile("twice.csv", "71543210-HMX-20-4; 30\n71543210-HMX-20-4; 31\n");
    const CliRun r = run(runAssignCommand, {"--sim", "--plan", plan});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lines(r.err), (std::vector<std::string>{"quorvel-cli assign: 71543210-HMX-20-4 is named twice",
                                                      "quorvel-cli assign: conflicts in the plan; nothing was sent"}));
    ASSERT_TRUE(bus_);
    EXPECT_EQ(settingFrames(*bus_), 0);
}

TEST_F(AssignCommand, ALongPlanNamesAFewProblemsOfEachKindAndCountsTheRest) {
    // 20,000 devices the search does not find, on 251 addresses (four of
    // them held by the devices found, which the plan leaves alone): the
    // first few of each message, then a count.
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        char line[40];
        std::snprintf(line, sizeof line, "%08d-ABC-1-7; %d\n", 10000000 + i, i % 251);
        text += line;
    }
    const CliRun r = run(runAssignCommand, {"--sim", "--plan", busFile("long.csv", text)});
    EXPECT_EQ(r.status, 2);
    const std::vector<std::string> err = lines(r.err);
    EXPECT_EQ(err.size(), 13u) << r.err;
    EXPECT_NE(r.err.find("quorvel-cli assign: 19995 more devices were not found by the search"), std::string::npos);
    EXPECT_NE(
        r.err.find("quorvel-cli assign: 26120001-QLM-63-0 and 10000001-ABC-1-7 would both have primary address 1\n"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("quorvel-cli assign: 19748 more devices would share a primary address with another\n"),
              std::string::npos)
        << r.err;
    ASSERT_TRUE(bus_);
    EXPECT_EQ(settingFrames(*bus_), 0);
}

TEST_F(AssignCommand, BadOptionsAndPlanLinesAreUsageErrors) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--sim", "--from", "251"}, "--from '251' is no primary address 0..250"},
        {{"--sim", "--from"}, "--from needs a value"},
        {{"--sim", "--plan", busFile("bad1.csv", "26120001-QLM-63-0 2\n")},
         "plan line 1: expected 'secondary address; primary address'"},
        {{"--sim", "--plan", busFile("bad2.csv", "# x\n26120001-QLM-63-0; 300\n")},
         "plan line 2: '300' is no primary address 0..250"},
        {{"--sim", "--plan", ::testing::TempDir() + "missing.csv"}, "cannot open the plan file '"},
        {{"--sim", "--plan", busFile("plus.csv", "26120001-QLM-63-0; +5\n")},
         "plan line 1: '+5' is no primary address"},
        // A plan without an entry would move every device: refused.
        {{"--sim", "--plan", busFile("empty.csv", "")}, "names no device; nothing was sent"},
        {{"--sim", "--plan", busFile("comments.csv", "# only\n\n  # comments\n")}, "names no device"},
        {{"--sim", "--plan", ::testing::TempDir()}, "the plan file '"},  // a folder: the system's reason
#ifndef _WIN32
        {{"--sim", "--plan", "/dev/zero"}, "the plan file '/dev/zero' is larger than 1 MB"},
#endif
    };
    for (const auto& c : cases) {
        const CliRun r = run(runAssignCommand, c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (bus_) {
            EXPECT_EQ(settingFrames(*bus_), 0) << c.message;
        }
    }
}
