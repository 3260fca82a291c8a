// The first poller configuration that quorvel-cli scan writes: read back by
// the poller's own configuration reader, it holds the bus and every device
// found, by the address the scan used, under names that are unique and
// valid, whatever letters the devices send.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli/first_poll_config.h"
#include "cli/poll_command.h"
#include "poll/poll_config.h"
#include "cli/scan_command.h"

namespace {

PollConfig readBack(const std::string& text) {
    PollConfig config;
    ConfigError error;
    EXPECT_TRUE(parsePollConfig(text, "/etc/quorvel/poll.toml", config, error)) << error.text() << "\n" << text;
    return config;
}

}  // namespace

TEST(FirstPollConfig, ScanOfTheDemoBusGivesAConfigurationThePollerTakes) {
    CommandIo io;
    ASSERT_EQ(runScanCommand({"--sim", "--poll-config", "-"}, io), 0) << io.err;
    // Standard output holds only the configuration; the table went to standard error.
    EXPECT_NE(io.err.find("4 devices found"), std::string::npos) << io.err;
    const PollConfig config = readBack(io.out);
    ASSERT_EQ(config.buses.size(), 1u);
    EXPECT_EQ(config.buses[0].device, "/tmp/ttyMBUS");
    EXPECT_EQ(config.buses[0].baud, 9600);
    EXPECT_EQ(config.jsonl, "-");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"other-26120001", "26120001-QLM-63-0"},
        {"other-26120002", "26120002-QLM-61-0"},
        {"heat-71543210", "71543210-HMX-20-4"},
        {"water-71543298", "71543298-WMX-2-7"},
    };
    ASSERT_EQ(config.meters.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(config.meters[i].name, expected[i].first);
        EXPECT_EQ(config.meters[i].secondary, expected[i].second);
        EXPECT_EQ(config.meters[i].bus, config.buses[0].name);
        EXPECT_EQ(config.meters[i].intervalMs, 15 * 60 * 1000);
    }
}

TEST(FirstPollConfig, PrimaryScanReadsTheMetersByTheirPrimaryAddresses) {
    CommandIo io;
    ASSERT_EQ(runScanCommand({"--sim", "--primary", "1-20", "--poll-config", "-"}, io), 0) << io.err;
    const PollConfig config = readBack(io.out);
    ASSERT_EQ(config.meters.size(), 4u);
    EXPECT_EQ(config.meters[0].primary, 1);
    EXPECT_EQ(config.meters[2].primary, 10);
    EXPECT_EQ(config.meters[2].name, "heat-71543210");
    EXPECT_TRUE(config.meters[2].secondary.empty());
}

TEST(FirstPollConfig, ExcludesTheDocumentForms) {
    CommandIo io;
    EXPECT_EQ(runScanCommand({"--sim", "--json", "--poll-config", "-"}, io), 2);
    EXPECT_NE(io.err.find("excludes --json and --csv"), std::string::npos) << io.err;
}

// Devices that share medium and id, manufacturer letters that TOML must
// escape (a backslash), an address no selection can use, a gateway with
// classic timing and its own allowance.
TEST(FirstPollConfig, AwkwardDevicesStayAValidConfiguration) {
    ScannedLine line;
    line.tcp = "gw-3.example:10001";
    line.baud = 2400;
    line.timing = TimingProfile::Classic;
    line.latencyMs = 200;
    const std::vector<ScannedDevice> devices = {
        {"71543210-HMX-20-4", 10},
        {"71543210-ABC-20-4", 11},
        {"000000AB-A\\]-1-7", 12},
        {"not an address", 13},
    };
    const std::string text = firstPollConfig(line, devices, false, false);
    EXPECT_NE(text.find("did not run through"), std::string::npos);
    const PollConfig config = readBack(text);
    ASSERT_EQ(config.buses.size(), 1u);
    EXPECT_EQ(config.buses[0].tcp, "gw-3.example:10001");
    EXPECT_EQ(config.buses[0].name, "gw-3.example-10001");
    EXPECT_EQ(config.buses[0].timing, TimingProfile::Classic);
    EXPECT_EQ(config.buses[0].latencyMs, 200);
    ASSERT_EQ(config.meters.size(), 3u);
    EXPECT_EQ(config.meters[0].name, "heat-71543210");
    EXPECT_EQ(config.meters[1].name, "heat-71543210-2");
    EXPECT_EQ(config.meters[1].secondary, "71543210-ABC-20-4");
    EXPECT_EQ(config.meters[2].name, "water-000000ab");
    EXPECT_EQ(config.meters[2].secondary, "000000AB-A\\]-1-7");
    EXPECT_NE(text.find("# Left out: the device \"not an address\""), std::string::npos) << text;

    // By primary address: 251 and above are no device addresses.
    const std::string byPrimary =
        firstPollConfig(line, {{"71543210-HMX-20-4", 5}, {"71543211-HMX-20-4", 253}}, true, true);
    const PollConfig primary = readBack(byPrimary);
    ASSERT_EQ(primary.meters.size(), 1u);
    EXPECT_EQ(primary.meters[0].primary, 5);
}

// The poll command's own words: --version, and what --help and --check say
// of MQTT in the build at hand.
TEST(PollCommand, VersionHelpAndTheMqttOfThisBuild) {
    CommandIo version;
    EXPECT_EQ(runPollCommand({"--version"}, version), 0);
    EXPECT_EQ(version.out, "quorvel-cli 1.0.0\n");

    CommandIo help;
    EXPECT_EQ(runPollCommand({"--help"}, help), 0);
    const std::string config = ::testing::TempDir() + "poll-mqtt.toml";
    std::ofstream(config) << "[mqtt]\nhost = \"127.0.0.1\"\n"
                             "[[bus]]\nname = \"a\"\ntcp = \"127.0.0.1:10001\"\nbaud = 2400\n"
                             "[[meter]]\nname = \"heat-1\"\nbus = \"a\"\nsecondary = \"12345678-ABC-1-4\"\n"
                             "interval = \"15m\"\n";
    CommandIo check;
    EXPECT_EQ(runPollCommand({config, "--check"}, check), 0) << check.err;
#ifdef _WIN32
    EXPECT_NE(help.out.find("This Windows build has no MQTT"), std::string::npos) << help.out;
    EXPECT_NE(check.err.find("[mqtt] is not used: this Windows build has no MQTT and writes JSON Lines only"),
              std::string::npos)
        << check.err;
#else
    EXPECT_NE(help.out.find("publishes it over MQTT"), std::string::npos) << help.out;
    EXPECT_EQ(check.err.find("[mqtt] is not used"), std::string::npos) << check.err;
#endif

    CommandIo twice;
    EXPECT_EQ(runPollCommand({config, config}, twice), 2);
    EXPECT_EQ(twice.err.rfind("quorvel-cli poll: unexpected argument '", 0), 0u) << twice.err;
}
