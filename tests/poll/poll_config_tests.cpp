// The poller's configuration: a complete file as written in the README is
// read into its records; every faulty file is refused with its line and key.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <stdlib.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Besides the keys written in the file, this checks the defaults of those left out: the first bus
// names no timing and no latency, and the [mqtt] table says nothing of the spool or the support
// address.
TEST(PollConfig, TheDocumentedShapeReadsAsWritten) {
    PollConfig config;
    ConfigError error;
    ASSERT_TRUE(parsePollConfig(goodConfig, "/etc/quorvel/poll.toml", config, error)) << error.text();
    ASSERT_EQ(config.buses.size(), 2u);
    EXPECT_EQ(config.buses[0].tcp, "192.168.1.50:10001");
    EXPECT_EQ(config.buses[0].baud, 2400);
    EXPECT_EQ(config.buses[0].timing, TimingProfile::Fast);
    // -1 means that the file gives no latency. It cannot be mixed up with a real value, as the key
    // accepts 0 to 10000.
    EXPECT_EQ(config.buses[0].latencyMs, -1);
    EXPECT_EQ(config.buses[1].device, "/dev/ttyUSB0");
    EXPECT_EQ(config.buses[1].timing, TimingProfile::Classic);
    EXPECT_EQ(config.buses[1].latencyMs, 40);
    ASSERT_EQ(config.meters.size(), 2u);
    EXPECT_EQ(config.meters[0].secondary, "71543210-HMX-20-4");
    // A meter has one kind of address. With a secondary address, the primary field holds this
    // marker instead of a number from 0 to 250.
    EXPECT_EQ(config.meters[0].primary, bySecondaryAddress);
    // Intervals are kept in milliseconds: 5 * 60 * 1000.
    EXPECT_EQ(config.meters[0].intervalMs, 300000);
    // Each meter remembers the line of its [[meter]] header, counted from 1.
    EXPECT_EQ(config.meters[0].line, 21);
    EXPECT_EQ(config.meters[1].primary, 5);
    EXPECT_EQ(config.meters[1].intervalMs, 30000);
    ASSERT_EQ(config.meters[1].records.size(), 2u);
    EXPECT_EQ(config.meters[1].records[0].description, "Volume");
    // A selector key that is left out stays unset. That differs from the tariff = 0 of the second
    // selector, which is a value like any other.
    EXPECT_FALSE(config.meters[1].records[0].storage);
    EXPECT_EQ(config.meters[1].records[1].storage, 1u);
    EXPECT_EQ(config.meters[1].records[1].tariff, 0u);
    EXPECT_TRUE(config.mqtt.enabled);
    EXPECT_TRUE(config.mqtt.discovery);
    EXPECT_EQ(config.mqtt.topicPrefix, "quorvel");
    EXPECT_EQ(config.mqtt.spoolLimit, 10000);
    EXPECT_EQ(config.mqtt.supportUrl, builtInSupportUrl());  // no support_url: the build's address, if any
    // Relative paths are taken from the configuration's folder.
    EXPECT_EQ(config.jsonl, (std::filesystem::path("/etc/quorvel") / "readings.jsonl").string());
    // The spool file has a default name and follows the same folder rule as the readings file. The
    // expected path is joined by std::filesystem because the separator differs between platforms.
    EXPECT_EQ(config.mqtt.spoolPath, (std::filesystem::path("/etc/quorvel") / "quorvel-poll.spool").string());
}

// A support_url in the file replaces the built-in address, also when it is empty, and is kept
// exactly as written.
TEST(PollConfig, TheSupportAddressIsTheFilesOrNone) {
    const std::string rest =
        "[[bus]]\nname = \"a\"\ntcp = \"127.0.0.1:5000\"\n[[meter]]\nname = \"m\"\nbus = \"a\"\n"
        "primary = 5\ninterval = \"1m\"\n";
    for (const char* url : {"", "https://quorvel.example.org/help", "http://192.0.2.7:8080/"}) {
        SCOPED_TRACE(url);
        PollConfig config;
        ConfigError error;
        ASSERT_TRUE(parsePollConfig(std::string("[mqtt]\nhost = \"h\"\nsupport_url = \"") + url + "\"\n" + rest,
                                    "poll.toml", config, error))
            << error.text();
        EXPECT_EQ(config.mqtt.supportUrl, url);
    }
    // Refused for, in turn: no host, an empty host before the path, a blank, a scheme other than
    // http or https, and bytes outside ASCII.
    for (const char* url :
         {"https://", "https:///path", "https://a b/", "mailto:x@example.org", "https://\xC3\xA9.org/"})
        EXPECT_FALSE(validSupportUrl(url)) << url;
}

// Each case has a single fault in an otherwise complete file, so the reported line, key and
// message can belong to nothing else.
TEST(PollConfig, FaultsNameTheLineAndTheKey) {
    const std::string bus = "[[bus]]\nname = \"a\"\ntcp = \"127.0.0.1:5000\"\n";
    const std::string meter = "[[meter]]\nname = \"m\"\nbus = \"a\"\nprimary = 5\n";
    const std::string output = "[output]\njsonl = \"-\"\n";
    struct Case {
        const char* what;
        std::string text;
        // A wrong value is reported on its own line. A missing key, or two keys that exclude each
        // other, is reported on the header of its table: 6 for a meter without interval, 3 for a
        // bus with both device and tcp. When a whole section is missing, the line is 1.
        int line;
        // Repeated tables are counted from 1, so the first bus is bus[1]. A syntax error belongs
        // to no key and leaves this empty.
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
        {"support address not a web address",
         output + "[mqtt]\nhost = \"h\"\nsupport_url = \"ftp://example.org/\"\n" + bus + meter + "interval = \"1m\"\n",
         5, "mqtt.support_url", "http://"},
        {"discovery as text",
         output + "[mqtt]\nhost = \"h\"\nhomeassistant_discovery = \"yes\"\n" + bus + meter + "interval = \"1m\"\n", 5,
         "mqtt.homeassistant_discovery", "true or false"},
    };
    // The trace adds the case's description to each failure, as the asserts themselves show only
    // the values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PollConfig config;
        ConfigError error;
        ASSERT_FALSE(parsePollConfig(c.text, "poll.toml", config, error));
        EXPECT_EQ(error.file, "poll.toml");
        EXPECT_EQ(error.line, c.line) << error.text();
        EXPECT_EQ(error.key, c.key) << error.text();
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.text();
        // An empty message part in the table is found in any text, so the check above proves
        // nothing for those cases; this one still demands a message.
        EXPECT_FALSE(error.message.empty());
        // rfind with position 0 can match only at the start, so this tests that the text begins
        // with file and line, the form editors and compilers use.
        EXPECT_EQ(error.text().rfind("poll.toml:" + std::to_string(c.line) + ": ", 0), 0u) << error.text();
        // A refused file must not hand out the meters read before the fault was found.
        EXPECT_TRUE(config.meters.empty());
        // One fault is named once, and draws no others after it.
        std::vector<ConfigError> all;
        // This overload collects all faults instead of giving one. A faulty part must not cause a
        // follow-up fault: a bus with a bad rate still counts as known, or the meter that names it
        // would be reported too.
        ASSERT_FALSE(parsePollConfig(c.text, "poll.toml", config, all));
        ASSERT_EQ(all.size(), 1u) << all.back().text();
        EXPECT_EQ(all.front().text(), error.text());
    }
}

// Faults in reading the file have no line, so the text goes straight from the path to the reason.
// The wording of the system's part comes from strerror, as it differs between platforms.
TEST(PollConfig, AFileThatCannotBeReadIsNamed) {
    PollConfig config;
    ConfigError error;
    EXPECT_FALSE(loadPollConfig("/nonexistent/poll.toml", config, error));
    EXPECT_EQ(error.text(), std::string("/nonexistent/poll.toml: cannot open the file: ") + std::strerror(ENOENT));
#ifndef _WIN32
    // A folder, and a file that never ends.
    EXPECT_FALSE(loadPollConfig("/", config, error));
    // A folder can be opened for reading on POSIX systems; it is the first read that fails, with
    // EISDIR. That is why the message says "read" and not "open".
    EXPECT_EQ(error.text(), std::string("/: cannot read the file: ") + std::strerror(EISDIR));
    // The device never reaches an end, so the limit has to be applied to the bytes read. A check
    // of the file size beforehand would not stop it.
    EXPECT_FALSE(loadPollConfig("/dev/zero", config, error));
    EXPECT_EQ(error.text(), "/dev/zero: the file is larger than 1 MB, no configuration");
#endif
}

// An interval is a whole number directly followed by one lower-case unit: s, m or h. The smallest
// is 1 s and the largest a week: 168 * 3600 * 1000 = 604800000 ms, with 169h already refused.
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
        // A refusal is an empty optional and is mapped to -1 here, which no accepted interval can
        // give.
        EXPECT_EQ(ms.value_or(-1), r.ms);
    }
}

#ifndef _WIN32
// File modes: POSIX only.
namespace {

// A folder of its own for the files a configuration names.
class ConfigFiles {
public:
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a literal. The folder it creates is new and open to its owner only.
    ConfigFiles() {
        char pattern[] = "/tmp/quorvel-poll-config-XXXXXX";
        dir_ = ::mkdtemp(pattern) ? pattern : "";
    }
    // Removes the folder with all it holds, so the object has to live until the last configuration
    // that names one of its files has been parsed.
    ~ConfigFiles() { std::filesystem::remove_all(dir_); }
    // The stream is a temporary and is closed at the end of its statement, before the mode is set.
    // Setting the mode afterwards makes it exact, whatever umask the tests run under.
    std::string file(const std::string& name, const std::string& text, std::filesystem::perms mode) const {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        std::filesystem::permissions(path, mode);
        return path;
    }
    // Gives a path that exists but is a folder, for the keys that expect a file.
    std::string folder(const std::string& name) const {
        std::filesystem::create_directories(dir_ + "/" + name);
        return dir_ + "/" + name;
    }

private:
    std::string dir_;
};

// A text in PEM form, which the ca_file check accepts; the password file given in its place is
// refused as holding no certificate.
const std::string testCertificate = "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIUQ==\n-----END CERTIFICATE-----\n";

// Surrounds the given keys with a complete configuration, so that only they can be at fault. It
// needs no [output] table, because an [mqtt] table with a host is output enough.
std::string configWithMqtt(const std::string& mqttKeys) {
    return "[mqtt]\nhost = \"h\"\n" + mqttKeys + "\n[[bus]]\nname = \"a\"\ntcp = \"127.0.0.1:5000\"\n\n" +
           "[[meter]]\nname = \"m\"\nbus = \"a\"\nprimary = 5\ninterval = \"1m\"\n";
}

}  // namespace

// Others who can read the password file cause at most a warning, while others who can write it
// cause a refusal. Mode 0640 passes silently, 0644 passes with a warning, 0620 and 0602 are
// refused. A file with only a line end counts as empty.
TEST(PollConfig, PasswordAndCertificateFilesThatCannotServeAreRefused) {
    using std::filesystem::perms;
    const ConfigFiles files;
    const perms owner = perms::owner_read | perms::owner_write;
    const std::string good = files.file("pw", "s3cret\n", owner);
    const std::string groupRead = files.file("pw-640", "s3cret\n", owner | perms::group_read);
    const std::string worldRead = files.file("pw-644", "s3cret\n", owner | perms::group_read | perms::others_read);
    // Mode 0644 on purpose: a CA certificate is public, so unlike the password file it must draw
    // no warning.
    const std::string ca = files.file("ca.pem", testCertificate, owner | perms::group_read | perms::others_read);
    struct Case {
        const char* what;
        std::string keys;
        // Together with the message this gives three outcomes: both empty, taken without a
        // warning; only the message set, taken with that warning; the key set, refused.
        const char* key;      // the refused key, "" when the configuration is taken
        const char* message;  // a part of the fault or of the one warning
    } cases[] = {
        {"password file", "username = \"u\"\npassword_file = \"" + good + "\"\n", "", ""},
        {"group may read", "username = \"u\"\npassword_file = \"" + groupRead + "\"\n", "", ""},
        {"every user may read", "username = \"u\"\npassword_file = \"" + worldRead + "\"\n", "",
         "can be read by every user of this machine (mode 0644)"},
        {"a folder", "username = \"u\"\npassword_file = \"" + files.folder("pwdir") + "\"\n", "mqtt.password_file",
         "is a folder"},
        {"an empty file", "username = \"u\"\npassword_file = \"" + files.file("empty", "", owner) + "\"\n",
         "mqtt.password_file", "is empty"},
        {"only a line end", "username = \"u\"\npassword_file = \"" + files.file("blank", "\n", owner) + "\"\n",
         "mqtt.password_file", "is empty"},
        {"group may write",
         "username = \"u\"\npassword_file = \"" + files.file("pw-620", "x\n", owner | perms::group_write) + "\"\n",
         "mqtt.password_file", "may be changed by other users (mode 0620)"},
        {"every user may write",
         "username = \"u\"\npassword_file = \"" + files.file("pw-602", "x\n", owner | perms::others_write) + "\"\n",
         "mqtt.password_file", "may be changed by other users (mode 0602)"},
        {"password without user", "password_file = \"" + good + "\"\n", "mqtt.password_file", "needs a username"},
        {"tls with a CA file", "tls = true\nca_file = \"" + ca + "\"\n", "", ""},
        {"CA file missing", "tls = true\nca_file = \"/nonexistent/ca.pem\"\n", "mqtt.ca_file", "cannot be read"},
        {"CA file a folder", "tls = true\nca_file = \"" + files.folder("cadir") + "\"\n", "mqtt.ca_file",
         "is a folder"},
        {"CA file no certificate", "tls = true\nca_file = \"" + good + "\"\n", "mqtt.ca_file", "holds no certificate"},
        {"CA file without tls", "ca_file = \"" + ca + "\"\n", "mqtt.ca_file", "tls is not true"},
    };
    // The cases about a missing username or missing tls use files that are accepted elsewhere in
    // the table, so the missing key alone can be the reason for the refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PollConfig config;
        ConfigError error;
        const bool taken = parsePollConfig(configWithMqtt(c.keys), "poll.toml", config, error);
        if (*c.key == '\0') {
            ASSERT_TRUE(taken) << error.text();
            if (*c.message == '\0') {
                EXPECT_TRUE(config.warnings.empty());
            } else {
                // Exactly one warning, so that the same file is not reported twice. The key is
                // fixed in the next check because the password file is the only one in the table
                // that draws a warning.
                ASSERT_EQ(config.warnings.size(), 1u);
                EXPECT_EQ(config.warnings[0].key, "mqtt.password_file");
                EXPECT_NE(config.warnings[0].text().find(c.message), std::string::npos) << config.warnings[0].text();
            }
        } else {
            ASSERT_FALSE(taken);
            EXPECT_EQ(error.key, c.key) << error.text();
            EXPECT_NE(error.message.find(c.message), std::string::npos) << error.text();
        }
    }
}

#endif

// Names are compared by the id made from them: upper case becomes lower case, and '-', '_' and '.'
// count as the same character. The separator is not dropped, so "heat1" and "heat_1" remain two
// ids.
TEST(PollConfig, NamesThatMapToTheSameIdAreRefused) {
    const std::string head = "[output]\njsonl = \"-\"\n[[bus]]\nname = \"a\"\ntcp = \"127.0.0.1:5000\"\n";
    // The two meters get different primary addresses, so only their names can collide.
    auto meter = [](const char* name, int primary) {
        return std::string("[[meter]]\nname = \"") + name + "\"\nbus = \"a\"\nprimary = " + std::to_string(primary) +
               "\ninterval = \"1m\"\n";
    };
    struct Case {
        const char* first;
        const char* second;
        bool refused;
    } cases[] = {{"heat-1", "heat_1", true},
                 {"heat.1", "heat-1", true},
                 {"Heat_1", "heat-1", true},
                 {"heat-1", "heat-2", false},
                 {"heat1", "heat_1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        PollConfig config;
        ConfigError error;
        const bool taken = parsePollConfig(head + meter(c.first, 1) + meter(c.second, 2), "poll.toml", config, error);
        // The error text is printed in both directions; it is of use when a pair that should be
        // accepted is refused.
        EXPECT_EQ(taken, !c.refused) << error.text();
        if (c.refused) {
            EXPECT_EQ(error.key, "meter[2].name");
            EXPECT_EQ(error.line, 12);
            EXPECT_NE(error.message.find("map to the same id"), std::string::npos) << error.text();
        }
    }
}
