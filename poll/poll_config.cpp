/*
 * Reads a TOML configuration into a PollConfig and gathers as many faults as it can in one run. A
 * check throws a Refusal with line and key; noted() catches it, stores it and lets the next check
 * go on. A Reader wraps one table and gives typed, range-checked access to its keys. readConfig()
 * takes the single sections first, then the buses, then the meters, because a meter must name a
 * bus already seen. parsePollConfig() sorts the faults by line and gives either a complete
 * configuration or an empty one with the errors.
 */
#include "poll/poll_config.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

// Must stand before the include: it makes the library compile as headers only.
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include "mbus/core/baud_rates.h"
#include "mbus/core/secondary_address.h"
#include "mbus/link/bus_line.h"
#include "mbus/link/setting_limits.h"
#include "poll/calendar.h"
#include "poll/secret_files.h"
#include "serial/serial_port_tcp.h"
#include "settings/key_file.h"

namespace {

// Why a text is no secondary address ("" when it is one).
std::string secondaryAddressFault(const std::string& text) {
    // The parsed address is thrown away, only success counts. c_str() ends at the first NUL, so
    // without the test for it a valid address followed by a NUL and more text would pass.
    SecondaryAddress address;
    // A text with a NUL inside is no address either.
    if (text.find('\0') == std::string::npos && parseSecondaryAddress(text.c_str(), address)) return "";
    return "not a secondary address: '" + text +
           "' (expected 8 digits, maker, version, medium as in 26120001-QLM-63-0)";
}

// A fault while walking the parsed tables; carries the line of the node.
struct Refusal {
    int line;
    std::string key;
    std::string message;
};

// Lines count from 1; ConfigError::text() leaves a line of 0 out.
int lineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// The refusals of one reading of a file, in the order they were found.
using Refusals = std::vector<Refusal>;

// Runs one check; its refusal is noted and the reading goes on, so one run
// names every fault of the file. True when the check passed.
template <typename Check>
bool noted(Refusals& faults, Check check) {
    // Only a Refusal is held back here; any other exception passes through to the caller.
    try {
        check();
        return true;
    } catch (const Refusal& refusal) {
        faults.push_back(refusal);
        return false;
    }
}

class Reader {
public:
    // With `faults` the reader notes what it can go on after (unknown keys,
    // checks run through check()); without, the first fault is thrown.
    Reader(const toml::table& table, std::string path, int line, Refusals* faults = nullptr)
        : table_(table), path_(std::move(path)), line_(line), faults_(faults) {}

    // Fails on a key the table does not know (a typo must not pass silently).
    void allowOnly(std::initializer_list<const char*> keys) const {
        // With a fault list every unknown key is noted; without one the first ends the reading of
        // the table.
        for (auto&& [key, node] : table_) {
            bool known = false;
            for (const char* k : keys) known = known || key.str() == k;
            if (known) continue;
            Refusal refusal{lineOf(node), keyPath(std::string(key.str())), "unknown key"};
            if (!faults_) throw refusal;
            faults_->push_back(std::move(refusal));
        }
    }

    // Runs one check of the table's keys; true when it passed. Without a
    // fault list the refusal goes on to the caller.
    template <typename Check>
    bool check(Check check) const {
        // Without a list the check is called bare, so its Refusal climbs to the nearest noted()
        // further out and the rest of this table is not read.
        if (!faults_) {
            check();
            return true;
        }
        return noted(*faults_, check);
    }

    // Null when the key is absent. The callers' *r.find(key) relies on the key having been found
    // before, for instance because text() returned a value.
    const toml::node* find(const char* key) const { return table_.get(key); }

    // An absent key gives no value, an empty string is a fault. A returned text therefore has at
    // least one character, and callers may use "" to mean "not given".
    std::optional<std::string> text(const char* key) const {
        const toml::node* node = find(key);
        if (!node) return std::nullopt;
        if (!node->is_string()) fail(*node, key, "must be a string");
        const std::string value = node->value<std::string>().value_or("");
        if (value.empty()) fail(*node, key, "must not be empty");
        return value;
    }

    // Both bounds are allowed values. Callers choose them so that the later cast to a smaller type
    // cannot lose anything: a baud of at most 1000000 fits 32 bits.
    std::optional<std::int64_t> integer(const char* key, std::int64_t low, std::int64_t high) const {
        const toml::node* node = find(key);
        if (!node) return std::nullopt;
        if (!node->is_integer()) fail(*node, key, "must be a whole number");
        const std::int64_t value = node->value<std::int64_t>().value_or(0);
        if (value < low || value > high)
            fail(*node, key, "must be between " + std::to_string(low) + " and " + std::to_string(high));
        return value;
    }

    std::optional<bool> flag(const char* key) const {
        const toml::node* node = find(key);
        if (!node) return std::nullopt;
        if (!node->is_boolean()) fail(*node, key, "must be true or false");
        return node->value<bool>().value_or(false);
    }

    // For a key that is there: the fault carries the line of its value.
    [[noreturn]] void fail(const toml::node& node, const std::string& key, const std::string& message) const {
        throw Refusal{lineOf(node), keyPath(key), message};
    }
    // For a key that is missing and so has no line of its own: the fault carries the table's line.
    [[noreturn]] void failHere(const std::string& key, const std::string& message) const {
        throw Refusal{line_, keyPath(key), message};
    }
    int line() const { return line_; }
    // In the table "bus[2]" the key "baud" becomes "bus[2].baud"; the top level has an empty path
    // and gives the bare key.
    std::string keyPath(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }

private:
    // Only a reference: the parsed root lives in parsePollConfig() until all reading is done.
    const toml::table& table_;
    std::string path_;
    int line_;
    // Null means that the first fault is thrown instead of noted.
    Refusals* faults_;
};

// A missing key means fast. The last line needs no return because fail() always throws.
TimingProfile readTiming(const Reader& r) {
    const std::optional<std::string> timing = r.text("timing");
    if (!timing || *timing == "fast") return TimingProfile::Fast;
    if (*timing == "classic") return TimingProfile::Classic;
    r.fail(*r.find("timing"), "timing", "must be \"fast\" or \"classic\"");
}

// Each key has its own check, so the bus returned may be only partly filled. The caller compares
// the number of faults before and after and keeps the bus only when none was added.
PollBus readBus(const Reader& r) {
    r.allowOnly({"name", "device", "tcp", "baud", "timing", "latency", "key_file"});
    PollBus bus;
    r.check([&] {
        const std::optional<std::string> name = r.text("name");
        if (!name) r.failHere("name", "is missing");
        if (!validPollName(*name)) r.fail(*r.find("name"), "name", "may hold only letters, digits, '-', '_' and '.'");
        bus.name = *name;
    });
    r.check([&] {
        bus.device = r.text("device").value_or("");
        bus.tcp = r.text("tcp").value_or("");
        // Equal emptiness covers both mistakes: neither key given (both empty) and both given
        // (neither empty).
        if (bus.device.empty() == bus.tcp.empty()) r.failHere("device", "give either device or tcp");
        if (!bus.tcp.empty()) {
            // The target is parsed only to find faults now; the bus keeps the text.
            TcpTarget target;
            std::string why;
            if (!parseTcpTarget(bus.tcp, target, why)) r.fail(*r.find("tcp"), "tcp", why);
        }
    });
    r.check([&] {
        if (const auto baud = r.integer("baud", 0, 1000000)) {
            // A negative position means that the rate is not in the table of known ones, so 9601
            // passes the range check above but is refused here.
            if (baudRatePosition(static_cast<std::int32_t>(*baud)) < 0)
                r.fail(*r.find("baud"), "baud", "must be one of 300, 600, 1200, 2400, 4800, 9600, 19200, 38400");
            bus.baud = static_cast<std::int32_t>(*baud);
        }
    });
    r.check([&] { bus.timing = readTiming(r); });
    r.check([&] {
        // An absent key leaves the field's default alone; busLatencyMs() takes a negative value as
        // "not set", so 0 is a real setting.
        if (const auto latency = r.integer("latency", 0, 10000)) bus.latencyMs = static_cast<std::int32_t>(*latency);
    });
    return bus;
}

// The item readers get no fault list, so the first bad selector ends the reading of this list, and
// the caller's check() notes that one fault.
std::vector<RecordSelector> readSelectors(const toml::node& node, const std::string& path) {
    const toml::array* array = node.as_array();
    if (!array) throw Refusal{lineOf(node), path, "must be an array of tables such as [{ description = \"Energy\" }]"};
    std::vector<RecordSelector> selectors;
    int index = 0;
    for (const toml::node& item : *array) {
        ++index;
        // Counted from 1, so the second selector of the first meter is named
        // "meter[1].records[2]".
        const std::string itemPath = path + "[" + std::to_string(index) + "]";
        const toml::table* table = item.as_table();
        if (!table) throw Refusal{lineOf(item), itemPath, "must be a table such as { description = \"Energy\" }"};
        Reader r(*table, itemPath, lineOf(item));
        r.allowOnly({"description", "storage", "tariff"});
        RecordSelector selector;
        selector.description = r.text("description");
        // The 1 must be 64 bits wide: shifting a 32-bit int by 41 is undefined. The largest value
        // accepted is 2199023255551.
        if (const auto storage = r.integer("storage", 0, (std::int64_t{1} << 41) - 1))
            selector.storage = static_cast<unsigned long long>(*storage);
        if (const auto tariff = r.integer("tariff", 0, (1 << 20) - 1))
            selector.tariff = static_cast<unsigned long long>(*tariff);
        // Tests whether a value was given, not what it is, so storage = 0 alone is a full selector
        // while {} is refused.
        if (!selector.description && !selector.storage && !selector.tariff)
            throw Refusal{lineOf(item), itemPath, "give description, storage or tariff"};
        selectors.push_back(std::move(selector));
    }
    return selectors;
}

// Why an interval text is refused ("" when it is a sound one).
std::string intervalFault(const std::string& text) {
    // parseInterval() decides; the rest only finds the reason. "5x" is no duration, "0s" gives 0
    // ms and is too short, and what is left, such as "169h", is over a week.
    if (parseInterval(text)) return "";
    const std::optional<std::int64_t> ms = parseDuration(text);
    if (!ms) return "must be a whole number and s, m or h, such as \"30s\" or \"5m\"";
    if (*ms < 1000) return "must be at least 1 s";
    return "must be at most a week (168h)";
}

// A duration key such as interval or min_gap, in milliseconds.
std::optional<std::int64_t> readDuration(const Reader& r, const char* key) {
    const std::optional<std::string> text = r.text(key);
    if (!text) return std::nullopt;
    const std::string why = intervalFault(*text);
    if (!why.empty()) r.fail(*r.find(key), key, why);
    // Has a value here, since an empty fault text means that parseInterval() accepted the text.
    return parseInterval(*text);
}

// at = "23:30" or at = ["06:00", "18:00"]: minutes after local midnight.
std::vector<int> readClockTimes(const Reader& r) {
    const toml::node* node = r.find("at");
    if (!node) return {};
    // A single value and a list are brought into one shape, so both go through the same checks
    // below.
    std::vector<const toml::node*> items;
    if (const toml::array* array = node->as_array()) {
        for (const toml::node& item : *array) items.push_back(&item);
        if (items.empty()) r.fail(*node, "at", "must hold at least one time such as \"23:30\"");
    } else {
        items.push_back(node);
    }
    std::vector<int> minutes;
    for (const toml::node* item : items) {
        // Gives no value for anything but a string, so at = 23 gets the same message as a
        // malformed time.
        const std::optional<std::string> text = item->value<std::string>();
        const std::optional<int> minute = text ? parseClockTime(*text) : std::nullopt;
        if (!minute) r.fail(*item, "at", "must be a time of day HH:MM (00:00 to 23:59) or a list of them");
        // Compared as minutes, not as text. The result keeps the order of the file and is not
        // sorted.
        for (int known : minutes)
            if (known == *minute) r.fail(*item, "at", *text + " is given twice");
        minutes.push_back(*minute);
    }
    return minutes;
}

// When a meter is read: every `interval`, or at the local times of `at`;
// never twice within `min_gap`.
void readMeterSchedule(const Reader& r, PollMeter& meter) {
    // Lives outside the checks so that the min_gap check can compare with it. It stays empty when
    // the interval is absent or refused, and that comparison is then skipped.
    std::optional<std::int64_t> interval;
    r.check([&] { interval = readDuration(r, "interval"); });
    r.check([&] { meter.atMinutes = readClockTimes(r); });
    r.check([&] {
        // Asks whether the keys are present, not whether they were read, so a malformed interval
        // is not reported as missing too.
        if (r.find("interval") && r.find("at")) r.fail(*r.find("at"), "at", "give either interval or at, not both");
        if (!r.find("interval") && !r.find("at")) r.failHere("interval", "is missing (or give at = \"HH:MM\")");
    });
    // 0 stands for no interval, as when the meter is read at the times of `at`.
    meter.intervalMs = interval.value_or(0);
    r.check([&] {
        const std::optional<std::int64_t> gap = readDuration(r, "min_gap");
        if (!gap) return;
        meter.minGapMs = *gap;
        // With interval = "30s" and min_gap = "1m" this compares 30000 with 60000 and refuses;
        // equal values pass.
        if (interval && *interval < *gap)
            r.fail(*r.find("min_gap"), "min_gap",
                   "is longer than the interval: the meter would never be read at its interval");
    });
}

// Like readBus(): the meter may be incomplete when faults were noted, and the caller then drops
// it. Whether its bus exists is checked there too, where all names are known.
PollMeter readMeter(const Reader& r) {
    r.allowOnly({"name", "bus", "secondary", "primary", "interval", "at", "min_gap", "records", "key_file"});
    PollMeter meter;
    meter.line = r.line();
    r.check([&] {
        const std::optional<std::string> name = r.text("name");
        if (!name) r.failHere("name", "is missing");
        if (!validPollName(*name)) r.fail(*r.find("name"), "name", "may hold only letters, digits, '-', '_' and '.'");
        meter.name = *name;
    });
    r.check([&] {
        const std::optional<std::string> bus = r.text("bus");
        if (!bus) r.failHere("bus", "is missing");
        meter.bus = *bus;
    });
    r.check([&] {
        const std::optional<std::string> secondary = r.text("secondary");
        const std::optional<std::int64_t> primary = r.integer("primary", 0, maxPrimaryAddress);
        // Refuses both or neither, so past this line exactly one has a value and the else branch
        // may read primary. Presence is compared, so primary = 0 counts as given.
        if (secondary.has_value() == primary.has_value()) r.failHere("secondary", "give either secondary or primary");
        if (secondary) {
            const std::string why = secondaryAddressFault(*secondary);
            if (!why.empty()) r.fail(*r.find("secondary"), "secondary", why);
            meter.secondary = *secondary;
        } else {
            meter.primary = static_cast<std::int32_t>(*primary);
        }
    });
    readMeterSchedule(r, meter);
    r.check([&] {
        if (const toml::node* records = r.find("records"))
            meter.records = readSelectors(*records, r.keyPath("records"));
    });
    return meter;
}

// Where the spool goes when the configuration names none: the service's
// state folder under systemd (StateDirectory= sets STATE_DIRECTORY; the
// configuration's folder in /etc is read-only there), else next to the
// configuration.
std::string defaultSpoolPath(const std::filesystem::path& folder) {
    const char* state = std::getenv("STATE_DIRECTORY");
    if (state && *state) {
        std::string first = state;
        // "/a:/b" gives "/a". Without a ':' find() returns npos and the whole text is kept; a text
        // that starts with ':' leaves nothing, and the configuration's folder is used.
        first = first.substr(0, first.find(':'));  // several folders are separated by ':'
        if (!first.empty()) return (std::filesystem::path(first) / "quorvel-poll.spool").string();
    }
    return (folder / "quorvel-poll.spool").string();
}

bool systemCertificatesPresent() {
#ifdef _WIN32
    return true;  // no MQTT in the Windows build
#else
    // Only asks whether the folder exists; when it does not, readMqttSecurity() demands a ca_file.
    return std::filesystem::is_directory(systemCertificateFolder);
#endif
}

// Two meters whose names differ only where their id does not (heat-1 and
// heat_1) would share discovery topics and entity ids: each overwrites the
// other's. `ids` holds the id of every meter read so far.
void refuseSameId(const Reader& r, const PollMeter& meter, std::map<std::string, std::string>& ids) {
    // Needs the meters in file order: emplace() leaves an existing entry alone, so `at` names the
    // earlier meter and the fault lands on the later one. Names that are equal letter for letter
    // are caught before this call.
    const std::string id = pollNameId(meter.name);
    const auto [at, fresh] = ids.emplace(id, meter.name);
    if (!fresh)
        r.fail(*r.find("name"), "name",
               meter.name + " and " + at->second + " map to the same id " + id +
                   " (MQTT discovery, Home Assistant entities): rename one");
}

// The login and TLS keys of [mqtt]: the password file and the CA file are
// checked here, so a secret that cannot be used or a TLS connection that
// cannot be made refuses the configuration instead of falling back.
void readMqttSecurity(const Reader& r, const std::filesystem::path& folder, MqttSettings& mqtt,
                      std::vector<ConfigError>& warnings) {
    // A relative path counts from the configuration's folder, so the result does not depend on
    // where the poller was started.
    auto resolve = [&folder](const std::string& file) {
        const std::filesystem::path p(file);
        return (p.is_relative() ? folder / p : p).string();
    };
    // Read before the password file, whose check asks whether there is a username.
    r.check([&] { mqtt.username = r.text("username").value_or(""); });
    r.check([&] {
        const auto file = r.text("password_file");
        if (!file) return;
        mqtt.passwordFile = resolve(*file);
        // A fault of the file refuses the configuration, a warning only goes along with it. The
        // first failing test ends this check, so an unusable file is reported ahead of a missing
        // username.
        const FileVerdict verdict = checkPasswordFile(mqtt.passwordFile);
        const toml::node& node = *r.find("password_file");
        if (!verdict.fault.empty()) r.fail(node, "password_file", mqtt.passwordFile + " " + verdict.fault);
        if (mqtt.username.empty()) r.fail(node, "password_file", "needs a username");
        // The file name stays empty here; parsePollConfig() fills it in when the configuration is
        // accepted.
        if (!verdict.warning.empty())
            warnings.push_back(
                {"", lineOf(node), r.keyPath("password_file"), mqtt.passwordFile + " " + verdict.warning});
    });
    r.check([&] {
        if (const auto ca = r.text("ca_file")) {
            mqtt.caFile = resolve(*ca);
            const toml::node& node = *r.find("ca_file");
            // Relies on readMqtt() having read tls before it calls this function.
            if (!mqtt.tls)
                r.fail(node, "ca_file", "is given, but tls is not true: the connection would not be encrypted");
            const FileVerdict verdict = checkCertificateFile(mqtt.caFile);
            if (!verdict.fault.empty()) r.fail(node, "ca_file", mqtt.caFile + " " + verdict.fault);
        } else if (mqtt.tls && !systemCertificatesPresent()) {
            r.fail(*r.find("tls"), "tls",
                   std::string("needs a ca_file: the system's certificate folder ") + systemCertificateFolder +
                       " is missing");
        }
    });
}

// The order matters: tls comes before the port and the security keys that depend on it, and the
// topic prefix before the client id built from it.
MqttSettings readMqtt(const Reader& r, const std::filesystem::path& folder, std::vector<ConfigError>& warnings) {
    r.allowOnly({"host", "port", "username", "password_file", "tls", "ca_file", "topic_prefix",
                 "homeassistant_discovery", "discovery_prefix", "support_url", "client_id", "spool", "spool_limit"});
    // Each key is checked on its own, so one run names every fault of the table.
    MqttSettings mqtt;
    mqtt.enabled = true;
    r.check([&] {
        const std::optional<std::string> host = r.text("host");
        if (!host) r.failHere("host", "is missing");
        mqtt.host = *host;
    });
    r.check([&] { mqtt.tls = r.flag("tls").value_or(false); });
    // The default follows tls: 8883 with it, 1883 without, the usual MQTT ports. A port in the
    // file overrides both.
    r.check([&] { mqtt.port = static_cast<int>(r.integer("port", 1, 65535).value_or(mqtt.tls ? 8883 : 1883)); });
    readMqttSecurity(r, folder, mqtt, warnings);
    // A prefix goes in front of every topic the poller publishes to: no
    // wildcards, no blanks, no empty level at its ends.
    auto topicPrefix = [&r](const char* key, std::string& target) {
        // The cast to unsigned matters: where char is signed, bytes of UTF-8 letters are negative
        // and would count as blanks. Everything below 0x21 is refused, the space and control
        // characters alike.
        const std::optional<std::string> prefix = r.text(key);
        if (!prefix) return;
        for (char c : *prefix)
            if (c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x21)
                r.fail(*r.find(key), key, "must not hold '+', '#' or blanks");
        // text() returns no empty string, so there is a first and a last character. A '/' inside,
        // as in "house/cellar", is allowed.
        if (prefix->front() == '/' || prefix->back() == '/')
            r.fail(*r.find(key), key, "must not start or end with '/'");
        target = *prefix;
    };
    r.check([&] { topicPrefix("topic_prefix", mqtt.topicPrefix); });
    r.check([&] { mqtt.discovery = r.flag("homeassistant_discovery").value_or(false); });
    r.check([&] { topicPrefix("discovery_prefix", mqtt.discoveryPrefix); });
    // The build's address unless the file names one; "" says: none at all.
    mqtt.supportUrl = builtInSupportUrl();
    r.check([&] {
        // Uses find() and not text(), because text() refuses the empty string, which has a meaning
        // for this key.
        const toml::node* node = r.find("support_url");
        if (!node) return;
        if (!node->is_string()) r.fail(*node, "support_url", "must be a string");
        mqtt.supportUrl = node->value<std::string>().value_or("");
        if (!mqtt.supportUrl.empty() && !validSupportUrl(mqtt.supportUrl))
            r.fail(*node, "support_url",
                   "must be an http:// or https:// address in plain ASCII (a host, no blanks or quotes), or \"\" for "
                   "none");
    });
    // The prefix "home" gives "quorvel-poll-home". A broker drops the older of two connections
    // with the same client id, so pollers that share a broker need different prefixes or ids of
    // their own.
    r.check([&] { mqtt.clientId = r.text("client_id").value_or("quorvel-poll-" + mqtt.topicPrefix); });
    // The default goes in first; only a spool key that is given replaces it.
    mqtt.spoolPath = defaultSpoolPath(folder);
    r.check([&] {
        if (const std::optional<std::string> spool = r.text("spool")) {
            const std::filesystem::path p(*spool);
            mqtt.spoolPath = (p.is_relative() ? folder / p : p).string();
        }
    });
    r.check([&] { mqtt.spoolLimit = r.integer("spool_limit", 1, 10000000).value_or(10000); });
    return mqtt;
}

// The tables of an array of tables such as [[bus]], each with its key path.
// [metrics] listen = "127.0.0.1:9477": the address of the metrics and
// health endpoint. It tells anyone who reaches it which meters there are
// and when they are read, so it serves the loopback interface only unless
// allow_remote = true says otherwise.
MetricsSettings readMetrics(const Reader& r) {
    // allow_remote is read before listen, because the loopback test on the address depends on it.
    r.allowOnly({"listen", "allow_remote"});
    MetricsSettings metrics;
    metrics.enabled = true;
    r.check([&] { metrics.allowRemote = r.flag("allow_remote").value_or(false); });
    r.check([&] {
        const std::optional<std::string> listen = r.text("listen");
        // The default goes through the same parsing as a given address, since that is what fills
        // host and port.
        metrics.listen = listen.value_or(defaultMetricsListen);
        std::string why;
        if (!parseListenAddress(metrics.listen, metrics.host, metrics.port, why))
            r.fail(*r.find("listen"), "listen", why);
        if (!metrics.allowRemote && !isLoopbackHost(metrics.host))
            r.fail(*r.find("listen"), "listen",
                   metrics.host +
                       " is not a loopback address; the metrics name every meter: give allow_remote = true "
                       "to serve them to other machines");
    });
    return metrics;
}

// A fault in one table is noted and the next table is read.
template <typename Read>
void readEach(const toml::table& root, const char* key, Refusals& faults, Read read) {
    // An absent key is no fault here; whether at least one table is needed is for the caller to
    // decide.
    const toml::node* node = root.get(key);
    if (!node) return;
    const toml::array* array = node->as_array();
    // Reached for [bus] in place of [[bus]]. This Refusal leaves the function and is noted by the
    // caller, as there are no items to go on with.
    if (!array) throw Refusal{lineOf(*node), key, std::string("must be written as [[") + key + "] tables"};
    int index = 0;
    for (const toml::node& item : *array) {
        ++index;
        const std::string path = std::string(key) + "[" + std::to_string(index) + "]";
        // One noted() for each item: a fault thrown past the reader's own checks ends this table
        // only, and the loop takes the next one.
        noted(faults, [&] {
            const toml::table* table = item.as_table();
            if (!table) throw Refusal{lineOf(item), path, "must be a table"};
            // The Reader is a temporary that lives until read() returns, so the callback must not
            // keep a reference to it.
            read(Reader(*table, path, lineOf(item), &faults));
        });
    }
}

// Null means that the section is absent, which callers take as "not configured"; a key of another
// kind, such as mqtt = 1, is refused.
const toml::table* section(const toml::table& root, const char* key) {
    const toml::node* node = root.get(key);
    if (!node) return nullptr;
    const toml::table* table = node->as_table();
    if (!table) throw Refusal{lineOf(*node), key, std::string("must be a [") + key + "] table"};
    return table;
}

// key_file of a bus or a meter: the keys of encrypted meters, a file that
// only its owner may read (as the command-line tool's --key-file); a file
// that cannot be used refuses the configuration. No key shows in a message.
void readKeyFile(const Reader& r, const std::filesystem::path& folder, std::string& file, MeterKeys& keys) {
    const std::optional<std::string> text = r.text("key_file");
    if (!text) return;
    const std::filesystem::path p(*text);
    // The path is stored before loading, so that the bus or meter and the fault message both carry
    // the resolved form.
    file = (p.is_relative() ? folder / p : p).string();
    const KeyFileResult result = loadKeyFile(file, keys);
    if (!result.ok()) r.fail(*r.find("key_file"), "key_file", keyFileProblemText(file, result));
}

// Every section runs in its own noted(), so a fault in one does not hide those of the next. Buses
// must be read before meters, because the meters look their bus up in busNames.
void readConfig(const toml::table& root, const std::string& path, PollConfig& config, Refusals& faults) {
    Reader top(root, "", 1, &faults);
    top.allowOnly({"mqtt", "output", "bus", "meter", "metrics"});
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    noted(faults, [&] {
        if (const toml::table* output = section(root, "output")) {
            Reader r(*output, "output", lineOf(*output));
            r.allowOnly({"jsonl"});
            config.jsonl = r.text("jsonl").value_or("");
            // "-" is passed on as it is; made into a path under the folder it would name a file.
            if (!config.jsonl.empty() && config.jsonl != "-") {
                std::filesystem::path p(config.jsonl);
                if (p.is_relative()) config.jsonl = (folder / p).string();
            }
        }
    });
    noted(faults, [&] {
        if (const toml::table* mqtt = section(root, "mqtt"))
            config.mqtt = readMqtt(Reader(*mqtt, "mqtt", lineOf(*mqtt), &faults), folder, config.warnings);
    });
    noted(faults, [&] {
        if (const toml::table* metrics = section(root, "metrics"))
            config.metrics = readMetrics(Reader(*metrics, "metrics", lineOf(*metrics), &faults));
    });

    // The names of every [[bus]], also of one refused for another key, so
    // its meters are not refused for naming it.
    std::set<std::string> busNames;
    noted(faults, [&] {
        readEach(root, "bus", faults, [&](const Reader& r) {
            // readBus() and check() note faults without throwing, so only a changed count tells
            // that this bus is not usable.
            const std::size_t before = faults.size();
            PollBus bus = readBus(r);
            r.check([&] { readKeyFile(r, folder, bus.keyFile, bus.keys); });
            // The name is entered before the bus is accepted, so its meters still find it. A
            // second bus of the same name throws here and leaves this callback before it is
            // stored.
            if (!bus.name.empty() && !busNames.insert(bus.name).second)
                r.fail(*r.find("name"), "name", "another bus has the name " + bus.name);
            if (faults.size() == before) config.buses.push_back(std::move(bus));
        });
    });
    std::set<std::string> names;
    std::map<std::string, std::string> ids;
    bool anyMeter = false;
    noted(faults, [&] {
        readEach(root, "meter", faults, [&](const Reader& r) {
            // Set before any check: a file whose only meter is faulty gets that meter's faults and
            // not also "no [[meter]] is given".
            anyMeter = true;
            const std::size_t before = faults.size();
            PollMeter meter = readMeter(r);
            r.check([&] { readKeyFile(r, folder, meter.keyFile, meter.keys); });
            r.check([&] {
                // A missing or malformed name was noted by readMeter() already and must not enter
                // the sets.
                if (meter.name.empty()) return;
                // Equal names are refused before the ids are compared, so two meters called "heat"
                // get one message and not two.
                if (!names.insert(meter.name).second)
                    r.fail(*r.find("name"), "name", "another meter has the name " + meter.name);
                refuseSameId(r, meter, ids);
            });
            r.check([&] {
                // Skipped for an empty bus, which is a fault noted before.
                if (!meter.bus.empty() && busNames.count(meter.bus) == 0)
                    r.fail(*r.find("bus"), "bus", "no [[bus]] has the name " + meter.bus);
            });
            if (faults.size() == before) config.meters.push_back(std::move(meter));
        });
    });
    if (!anyMeter) faults.push_back(Refusal{1, "meter", "no [[meter]] is given"});
    // Asks whether [mqtt] is present, not whether it was accepted, so a faulty section does not
    // bring a second message about a missing output.
    if (config.jsonl.empty() && !root.get("mqtt"))
        faults.push_back(Refusal{1, "output", "no output: give [output] jsonl or [mqtt]"});
}

}  // namespace

// Gives, for example, "poll.toml:12: bus[1].baud: must be a whole number"; a line of 0 and an
// empty key are left out with their separators.
std::string ConfigError::text() const {
    std::string out = file;
    if (line > 0) out += ":" + std::to_string(line);
    out += ": ";
    if (!key.empty()) out += key + ": ";
    return out + message;
}

// "5m" gives 5 * 60000 = 300000 ms. At most 10 characters means at most 9 digits, so even
// 999999999 hours, about 3.6e15 ms, fit 64 bits. "0s" gives 0, as limits are the caller's matter.
std::optional<std::int64_t> parseDuration(const std::string& text) {
    if (text.size() < 2 || text.size() > 10) return std::nullopt;
    std::int64_t number = 0;
    // Stops before the last character, which is the unit; a sign, a blank or a decimal point is no
    // digit and is refused.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    std::int64_t unitMs = 0;
    switch (text.back()) {
        case 's':
            unitMs = 1000;
            break;
        case 'm':
            unitMs = 60 * 1000;
            break;
        case 'h':
            unitMs = 3600 * 1000;
            break;
        default:
            return std::nullopt;
    }
    return number * unitMs;
}

std::optional<std::int64_t> parseInterval(const std::string& text) {
    // At least a second, at most a week.
    const std::optional<std::int64_t> ms = parseDuration(text);
    // Both ends are accepted: "1s" is 1000 ms, and "168h" is 604800000 ms, exactly the upper
    // bound.
    if (!ms || *ms < 1000 || *ms > std::int64_t{7} * 24 * 3600 * 1000) return std::nullopt;
    return ms;
}

// "[::1]:9477" gives the host "::1" and the port 9477. On failure host and port may already be
// changed, so callers must use them only after true.
bool parseListenAddress(const std::string& text, std::string& host, int& port, std::string& error) {
    // The last colon, because an IPv6 host has colons of its own. Nothing before it or nothing
    // after it is refused.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        error = "must be HOST:PORT such as \"127.0.0.1:9477\"";
        return false;
    }
    host = text.substr(0, colon);
    // Only a pair of brackets with something in it is removed; "[]" stays and fails the character
    // test below.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string digits = text.substr(colon + 1);
    port = 0;
    for (char c : digits) {
        // Testing the port before each digit keeps it from overflowing on long input: it is at
        // most 65535 when multiplied, so it never exceeds 655359.
        if (c < '0' || c > '9' || port > 65535) {
            error = "the port must be a number 0..65535 (0: any free one)";
            return false;
        }
        port = port * 10 + (c - '0');
    }
    // The length test also refuses leading zeros such as "000080", whose value alone would pass.
    if (port > 65535 || digits.size() > 5) {
        error = "the port must be a number 0..65535 (0: any free one)";
        return false;
    }
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':';
        if (!ok) {
            error = "the host must be an IP address or a host name";
            return false;
        }
    }
    return true;
}

// Compares text and looks nothing up: any other name counts as remote, even if it resolves to this
// machine.
bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// "Heat-1.A" becomes "heat_1_a". Several names can give one id, which is why refuseSameId()
// exists. For a name that passed validPollName() the id holds only small letters, digits and '_'.
std::string pollNameId(const std::string& name) {
    std::string id;
    for (char c : name)
        id += (c == '.' || c == '-') ? '_' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return id;
}

const char* builtInSupportUrl() { return QUORVEL_PROJECT_URL; }

bool validSupportUrl(const std::string& text) {
    // Becomes the position just after the scheme, 8 or 7 characters in. The scheme is matched in
    // small letters only.
    std::size_t host = 0;
    if (text.rfind("https://", 0) == 0)
        host = 8;
    else if (text.rfind("http://", 0) == 0)
        host = 7;
    else
        return false;
    if (text.size() == host || text[host] == '/' || text[host] == '?' || text[host] == '#') return false;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The unsigned value puts bytes from 0x80 up above 0x7F, so letters outside ASCII are
        // refused together with blanks and control characters.
        if (u <= 0x20 || u >= 0x7F || c == '"' || c == '\\' || c == '<' || c == '>' || c == '`') return false;
    }
    return true;
}

// The length is counted in bytes. Letters outside ASCII fail, as none of their UTF-8 bytes lies in
// the ranges below.
bool validPollName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool parsePollConfig(const std::string& text, const std::string& path, PollConfig& config,
                     std::vector<ConfigError>& errors) {
    // Cleared first, so nothing of an earlier call stays in a configuration that is reused.
    config = PollConfig{};
    config.path = path;
    errors.clear();
    Refusals faults;
    try {
        const toml::table root = toml::parse(text, path);
        // Catches what readConfig() throws outside its own sections. A syntax error skips this
        // step, so it is then the only error reported.
        noted(faults, [&] { readConfig(root, path, config, faults); });
    } catch (const toml::parse_error& e) {
        errors.push_back({path, static_cast<int>(e.source().begin.line), "", std::string(e.description())});
    }
    // In the order of the file; faults of one line in the order found.
    std::stable_sort(faults.begin(), faults.end(), [](const Refusal& a, const Refusal& b) { return a.line < b.line; });
    for (const Refusal& fault : faults) errors.push_back({path, fault.line, fault.key, fault.message});
    if (errors.empty()) {
        // Warnings are handed out only with an accepted configuration; the reset below drops them
        // when there are errors.
        for (ConfigError& warning : config.warnings) warning.file = path;
        return true;
    }
    // A refused configuration comes back empty, so a caller cannot go on with half of it.
    config = PollConfig{};
    return false;
}

bool parsePollConfig(const std::string& text, const std::string& path, PollConfig& config, ConfigError& error) {
    std::vector<ConfigError> errors;
    const bool ok = parsePollConfig(text, path, config, errors);
    // front() exists because false comes with at least one error; after the sort it is the one
    // nearest the top of the file.
    error = ok ? ConfigError{path, 0, "", ""} : errors.front();
    return ok;
}

bool loadPollConfig(const std::string& path, PollConfig& config, std::vector<ConfigError>& errors) {
    // Read whole, but no further than the 1 MB bound of every input (a
    // configuration is a few kB; /dev/zero never ends); a file that cannot
    // be read says the system's reason.
    constexpr std::size_t limit = 1024 * 1024;
    config = PollConfig{};
    // Cleared so that a value left by an earlier call does not show up as the reason.
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        errors = {ConfigError{path, 0, "", std::string("cannot open the file: ") + std::strerror(errno)}};
        return false;
    }
    // One byte more than allowed, to tell a file of exactly 1048576 bytes, which passes, from a
    // longer one, which fills the extra byte.
    std::string text(limit + 1, '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), file);
    const bool readFailed = std::ferror(file) != 0;
    // Kept before fclose(), which may change errno. On Linux a directory opens without an error
    // and fails only at the read, so this is where it is caught.
    const int readError = errno;
    std::fclose(file);
    if (readFailed) {
        errors = {ConfigError{path, 0, "", std::string("cannot read the file: ") + std::strerror(readError)}};
        return false;
    }
    if (got > limit) {
        errors = {ConfigError{path, 0, "", "the file is larger than 1 MB, no configuration"}};
        return false;
    }
    text.resize(got);
    return parsePollConfig(text, path, config, errors);
}

bool loadPollConfig(const std::string& path, PollConfig& config, ConfigError& error) {
    std::vector<ConfigError> errors;
    const bool ok = loadPollConfig(path, config, errors);
    // Every failing path of the call above leaves at least one error in the list, so front()
    // exists.
    error = ok ? ConfigError{path, 0, "", ""} : errors.front();
    return ok;
}

// A configured value wins, 0 included; a negative one means that none was set, and the default
// then depends on whether the bus is reached over TCP.
std::int32_t busLatencyMs(const PollBus& bus) {
    if (bus.latencyMs >= 0) return bus.latencyMs;
    return defaultLatencyMs(!bus.tcp.empty());
}
