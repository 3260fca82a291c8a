// The poller's configuration: a complete file as written in the README is
// read into its records; every faulty file is refused with its line and key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "poll/poll_config.h"

namespace {

const std::string goodConfig = R"([mqtt]
host = "127.0.0.1"
port = 1883
topic_prefix = "quorvel"
homeassistant_discovery = true

[output]
jsonl = "readings.jsonl"      # or "-" for standard output

[[bus]]
name = "house-a"
tcp = "192.168.1.50:10001"    # or device = "/dev/ttyUSB0"
baud = 2400

[[bus]]
name = "cellar"
device = "/dev/ttyUSB0"
timing = "classic"
latency = 40

[[meter]]
name = "heat-1"
bus = "house-a"
secondary = "71543210-HMX-20-4"   # or primary = 5
interval = "5m"

[[meter]]
name = "water-1"
bus = "cellar"
primary = 5
interval = "30s"
records = [{ description = "Volume" }, { storage = 1, tariff = 0 }]
)";

}  // namespace

TEST(PollConfig, TheDocumentedShapeReadsAsWritten) {
    PollConfig config;
    ConfigError error;
    ASSERT_TRUE(parsePollConfig(goodConfig, "/etc/quorvel/poll.toml", config, error)) << error.text();
    ASSERT_EQ(config.buses.size(), 2u);
    EXPECT_EQ(config.buses[0].tcp, "192.168.1.50:10001");
    EXPECT_EQ(config.buses[0].baud, 2400);
    EXPECT_EQ(config.buses[0].timing, TimingProfile::Fast);
    EXPECT_EQ(config.buses[0].latencyMs, -1);
    EXPECT_EQ(config.buses[1].device, "/dev/ttyUSB0");
    EXPECT_EQ(config.buses[1].timing, TimingProfile::Classic);
    EXPECT_EQ(config.buses[1].latencyMs, 40);
    ASSERT_EQ(config.meters.size(), 2u);
    EXPECT_EQ(config.meters[0].secondary, "71543210-HMX-20-4");
    EXPECT_EQ(config.meters[0].primary, bySecondaryAddress);
    EXPECT_EQ(config.meters[0].intervalMs, 300000);
    EXPECT_EQ(config.meters[0].line, 21);
    EXPECT_EQ(config.meters[1].primary, 5);
    EXPECT_EQ(config.meters[1].intervalMs, 30000);
    ASSERT_EQ(config.meters[1].records.size(), 2u);
    EXPECT_EQ(config.meters[1].records[0].description, "Volume");
    EXPECT_FALSE(config.meters[1].records[0].storage);
    EXPECT_EQ(config.meters[1].records[1].storage, 1u);
    EXPECT_EQ(config.meters[1].records[1].tariff, 0u);
    EXPECT_TRUE(config.mqtt.enabled);
    EXPECT_TRUE(config.mqtt.discovery);
    EXPECT_EQ(config.mqtt.topicPrefix, "quorvel");
    EXPECT_EQ(config.mqtt.spoolLimit, 10000);
    // Relative paths are taken from the configuration's folder.
    EXPECT_EQ(config.jsonl, (std::filesystem::path("/etc/quorvel") / "readings.jsonl").string());
    EXPECT_EQ(config.mqtt.spoolPath, (std::filesystem::path("/etc/quorvel") / "quorvel-poll.spool").string());
}

TEST(PollConfig, FaultsNameTheLineAndTheKey) {
    const std::string bus = "[[bus]]\nname = \"a\"\ntcp = \"127.0.0.1:5000\"\n";
    const std::string meter = "[[meter]]\nname = \"m\"\nbus = \"a\"\nprimary = 5\n";
    const std::string output = "[output]\njsonl = \"-\"\n";
    struct Case {
        const char* what;
        std::string text;
        int line;
        const char* key;
        const char* message;  // a part of the message
    } cases[] = {
        {"TOML syntax", output + bus + "baud = \n", 6, "", ""},
        {"unknown key", output + bus + "baudrate = 2400\n" + meter + "interval = \"1m\"\n", 6, "bus[1].baudrate",
         "unknown key"},
        {"unknown section", output + bus + meter + "interval = \"1m\"\n[outputs]\njsonl = \"-\"\n", 11, "outputs",
         "unknown key"},
        {"bad rate", output + bus + "baud = 2500\n" + meter + "interval = \"1m\"\n", 6, "bus[1].baud", "one of"},
        {"rate as text", output + bus + "baud = \"2400\"\n" + meter + "interval = \"1m\"\n", 6, "bus[1].baud",
         "whole number"},
        {"device and tcp", output + bus + "device = \"/dev/ttyS0\"\n" + meter + "interval = \"1m\"\n", 3,
         "bus[1].device", "either"},
        {"bad target", output + "[[bus]]\nname = \"a\"\ntcp = \"127.0.0.1\"\n" + meter + "interval = \"1m\"\n", 5,
         "bus[1].tcp", ""},
        {"bad timing", output + bus + "timing = \"quick\"\n" + meter + "interval = \"1m\"\n", 6, "bus[1].timing",
         "fast"},
        {"latency too high", output + bus + "latency = 20000\n" + meter + "interval = \"1m\"\n", 6, "bus[1].latency",
         "between 0 and 10000"},
        {"bad interval", output + bus + meter + "interval = \"5 minutes\"\n", 10, "meter[1].interval", "\"30s\""},
        {"interval of zero", output + bus + meter + "interval = \"0s\"\n", 10, "meter[1].interval",
         "must be at least 1 s"},
        {"interval missing", output + bus + meter, 6, "meter[1].interval", "missing"},
        {"unknown bus", output + bus + "[[meter]]\nname = \"m\"\nbus = \"b\"\nprimary = 5\ninterval = \"1m\"\n", 8,
         "meter[1].bus", "no [[bus]]"},
        {"primary out of range",
         output + bus + "[[meter]]\nname = \"m\"\nbus = \"a\"\nprimary = 251\ninterval = \"1m\"\n", 9,
         "meter[1].primary", "between 0 and 250"},
        {"bad secondary",
         output + bus + "[[meter]]\nname = \"m\"\nbus = \"a\"\nsecondary = \"7154321-HMX-20-4\"\ninterval = \"1m\"\n",
         9, "meter[1].secondary", "not a secondary address"},
        {"both addresses", output + bus + meter + "secondary = \"71543210-HMX-20-4\"\ninterval = \"1m\"\n", 6,
         "meter[1].secondary", "either"},
        {"name for a topic",
         output + bus + "[[meter]]\nname = \"heat/1\"\nbus = \"a\"\nprimary = 5\ninterval = \"1m\"\n", 7,
         "meter[1].name", "letters"},
        {"same name twice", output + bus + meter + "interval = \"1m\"\n" + meter + "interval = \"1m\"\n", 12,
         "meter[2].name", "another meter"},
        {"no meter", output + bus, 1, "meter", "no [[meter]]"},
        {"no output", bus + meter + "interval = \"1m\"\n", 1, "output", "no output"},
        {"records not an array", output + bus + meter + "interval = \"1m\"\nrecords = \"Energy\"\n", 11,
         "meter[1].records", "array"},
        {"empty selector", output + bus + meter + "interval = \"1m\"\nrecords = [{}]\n", 11, "meter[1].records[1]",
         "give description"},
        {"mqtt without host", output + "[mqtt]\nport = 1883\n" + bus + meter + "interval = \"1m\"\n", 3, "mqtt.host",
         "missing"},
        {"mqtt port", output + "[mqtt]\nhost = \"h\"\nport = 0\n" + bus + meter + "interval = \"1m\"\n", 5, "mqtt.port",
         "between 1 and 65535"},
        {"password in the file",
         output + "[mqtt]\nhost = \"h\"\npassword = \"secret\"\n" + bus + meter + "interval = \"1m\"\n", 5,
         "mqtt.password", "unknown key"},
        {"password file missing",
         output + "[mqtt]\nhost = \"h\"\npassword_file = \"/nonexistent/pw\"\n" + bus + meter + "interval = \"1m\"\n",
         5, "mqtt.password_file", "cannot be read"},
        {"wildcard in prefix",
         output + "[mqtt]\nhost = \"h\"\ntopic_prefix = \"a/#\"\n" + bus + meter + "interval = \"1m\"\n", 5,
         "mqtt.topic_prefix", "'+'"},
        {"blank in discovery prefix",
         output + "[mqtt]\nhost = \"h\"\ndiscovery_prefix = \"home assistant\"\n" + bus + meter + "interval = \"1m\"\n",
         5, "mqtt.discovery_prefix", "blanks"},
        {"discovery as text",
         output + "[mqtt]\nhost = \"h\"\nhomeassistant_discovery = \"yes\"\n" + bus + meter + "interval = \"1m\"\n", 5,
         "mqtt.homeassistant_discovery", "true or false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PollConfig config;
        ConfigError error;
        ASSERT_FALSE(parsePollConfig(c.text, "poll.toml", config, error));
        EXPECT_EQ(error.file, "poll.toml");
        EXPECT_EQ(error.line, c.line) << error.text();
        EXPECT_EQ(error.key, c.key) << error.text();
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.text();
        EXPECT_FALSE(error.message.empty());
        EXPECT_EQ(error.text().rfind("poll.toml:" + std::to_string(c.line) + ": ", 0), 0u) << error.text();
        EXPECT_TRUE(config.meters.empty());
        // One fault is named once, and draws no others after it.
        std::vector<ConfigError> all;
        ASSERT_FALSE(parsePollConfig(c.text, "poll.toml", config, all));
        ASSERT_EQ(all.size(), 1u) << all.back().text();
        EXPECT_EQ(all.front().text(), error.text());
    }
}

TEST(PollConfig, AFileThatCannotBeReadIsNamed) {
    PollConfig config;
    ConfigError error;
    EXPECT_FALSE(loadPollConfig("/nonexistent/poll.toml", config, error));
    EXPECT_EQ(error.text(), "/nonexistent/poll.toml: cannot read the file");
}

TEST(PollConfig, Intervals) {
    struct Row {
        const char* text;
        std::int64_t ms;  // -1: refused
    } rows[] = {{"30s", 30000}, {"5m", 300000}, {"1h", 3600000}, {"1s", 1000}, {"168h", 604800000},
                {"169h", -1},   {"0s", -1},     {"5", -1},       {"m", -1},    {"5min", -1},
                {"-5m", -1},    {"5 m", -1},    {"1.5m", -1},    {"5M", -1},   {"", -1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const auto ms = parseInterval(r.text);
        EXPECT_EQ(ms.value_or(-1), r.ms);
    }
}
