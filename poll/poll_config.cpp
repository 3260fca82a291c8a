#include "poll/poll_config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include "mbus/core/baud_rates.h"
#include "mbus/core/secondary_address.h"
#include "mbus/link/link_transaction.h"
#include "mbus/link/setting_limits.h"
#include "poll/secret_files.h"
#include "serial/serial_port_tcp.h"

namespace {

// Why a text is no secondary address ("" when it is one).
std::string secondaryAddressFault(const std::string& text) {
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

int lineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

class Reader {
public:
    Reader(const toml::table& table, std::string path, int line) : table_(table), path_(std::move(path)), line_(line) {}

    // Fails on a key the table does not know (a typo must not pass silently).
    void allowOnly(std::initializer_list<const char*> keys) const {
        for (auto&& [key, node] : table_) {
            bool known = false;
            for (const char* k : keys) known = known || key.str() == k;
            if (!known) throw Refusal{lineOf(node), keyPath(std::string(key.str())), "unknown key"};
        }
    }

    const toml::node* find(const char* key) const { return table_.get(key); }

    std::optional<std::string> text(const char* key) const {
        const toml::node* node = find(key);
        if (!node) return std::nullopt;
        if (!node->is_string()) fail(*node, key, "must be a string");
        const std::string value = node->value<std::string>().value_or("");
        if (value.empty()) fail(*node, key, "must not be empty");
        return value;
    }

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

    [[noreturn]] void fail(const toml::node& node, const std::string& key, const std::string& message) const {
        throw Refusal{lineOf(node), keyPath(key), message};
    }
    [[noreturn]] void failHere(const std::string& key, const std::string& message) const {
        throw Refusal{line_, keyPath(key), message};
    }
    int line() const { return line_; }
    std::string keyPath(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }

private:
    const toml::table& table_;
    std::string path_;
    int line_;
};

TimingProfile readTiming(const Reader& r) {
    const std::optional<std::string> timing = r.text("timing");
    if (!timing || *timing == "fast") return TimingProfile::Fast;
    if (*timing == "classic") return TimingProfile::Classic;
    r.fail(*r.find("timing"), "timing", "must be \"fast\" or \"classic\"");
}

PollBus readBus(const Reader& r) {
    r.allowOnly({"name", "device", "tcp", "baud", "timing", "latency"});
    PollBus bus;
    const std::optional<std::string> name = r.text("name");
    if (!name) r.failHere("name", "is missing");
    if (!validPollName(*name)) r.fail(*r.find("name"), "name", "may hold only letters, digits, '-', '_' and '.'");
    bus.name = *name;
    bus.device = r.text("device").value_or("");
    bus.tcp = r.text("tcp").value_or("");
    if (bus.device.empty() == bus.tcp.empty()) r.failHere("device", "give either device or tcp");
    if (!bus.tcp.empty()) {
        TcpTarget target;
        std::string why;
        if (!parseTcpTarget(bus.tcp, target, why)) r.fail(*r.find("tcp"), "tcp", why);
    }
    if (const auto baud = r.integer("baud", 0, 1000000)) {
        if (baudRatePosition(static_cast<std::int32_t>(*baud)) < 0)
            r.fail(*r.find("baud"), "baud", "must be one of 300, 600, 1200, 2400, 4800, 9600, 19200, 38400");
        bus.baud = static_cast<std::int32_t>(*baud);
    }
    bus.timing = readTiming(r);
    if (const auto latency = r.integer("latency", 0, 10000)) bus.latencyMs = static_cast<std::int32_t>(*latency);
    return bus;
}

std::vector<RecordSelector> readSelectors(const toml::node& node, const std::string& path) {
    const toml::array* array = node.as_array();
    if (!array) throw Refusal{lineOf(node), path, "must be an array of tables such as [{ description = \"Energy\" }]"};
    std::vector<RecordSelector> selectors;
    int index = 0;
    for (const toml::node& item : *array) {
        ++index;
        const std::string itemPath = path + "[" + std::to_string(index) + "]";
        const toml::table* table = item.as_table();
        if (!table) throw Refusal{lineOf(item), itemPath, "must be a table such as { description = \"Energy\" }"};
        Reader r(*table, itemPath, lineOf(item));
        r.allowOnly({"description", "storage", "tariff"});
        RecordSelector selector;
        selector.description = r.text("description");
        if (const auto storage = r.integer("storage", 0, (std::int64_t{1} << 41) - 1))
            selector.storage = static_cast<unsigned long long>(*storage);
        if (const auto tariff = r.integer("tariff", 0, (1 << 20) - 1))
            selector.tariff = static_cast<unsigned long long>(*tariff);
        if (!selector.description && !selector.storage && !selector.tariff)
            throw Refusal{lineOf(item), itemPath, "give description, storage or tariff"};
        selectors.push_back(std::move(selector));
    }
    return selectors;
}

PollMeter readMeter(const Reader& r) {
    r.allowOnly({"name", "bus", "secondary", "primary", "interval", "records"});
    PollMeter meter;
    meter.line = r.line();
    const std::optional<std::string> name = r.text("name");
    if (!name) r.failHere("name", "is missing");
    if (!validPollName(*name)) r.fail(*r.find("name"), "name", "may hold only letters, digits, '-', '_' and '.'");
    meter.name = *name;
    const std::optional<std::string> bus = r.text("bus");
    if (!bus) r.failHere("bus", "is missing");
    meter.bus = *bus;
    const std::optional<std::string> secondary = r.text("secondary");
    const std::optional<std::int64_t> primary = r.integer("primary", 0, maxPrimaryAddress);
    if (secondary.has_value() == primary.has_value()) r.failHere("secondary", "give either secondary or primary");
    if (secondary) {
        const std::string why = secondaryAddressFault(*secondary);
        if (!why.empty()) r.fail(*r.find("secondary"), "secondary", why);
        meter.secondary = *secondary;
    } else {
        meter.primary = static_cast<std::int32_t>(*primary);
    }
    const std::optional<std::string> interval = r.text("interval");
    if (!interval) r.failHere("interval", "is missing");
    const std::optional<std::int64_t> ms = parseInterval(*interval);
    if (!ms) r.fail(*r.find("interval"), "interval", "must be a whole number and s, m or h, such as \"30s\" or \"5m\"");
    meter.intervalMs = *ms;
    if (const toml::node* records = r.find("records")) meter.records = readSelectors(*records, r.keyPath("records"));
    return meter;
}

bool systemCertificatesPresent() {
#ifdef _WIN32
    return true;  // no MQTT in the Windows build
#else
    return std::filesystem::is_directory(systemCertificateFolder);
#endif
}

// Two meters whose names differ only where their id does not (heat-1 and
// heat_1) would share discovery topics and entity ids: each overwrites the
// other's. `ids` holds the id of every meter read so far.
void refuseSameId(const Reader& r, const PollMeter& meter, std::map<std::string, std::string>& ids) {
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
    auto resolve = [&folder](const std::string& file) {
        const std::filesystem::path p(file);
        return (p.is_relative() ? folder / p : p).string();
    };
    mqtt.username = r.text("username").value_or("");
    if (const auto file = r.text("password_file")) {
        mqtt.passwordFile = resolve(*file);
        const FileVerdict verdict = checkPasswordFile(mqtt.passwordFile);
        const toml::node& node = *r.find("password_file");
        if (!verdict.fault.empty()) r.fail(node, "password_file", mqtt.passwordFile + " " + verdict.fault);
        if (mqtt.username.empty()) r.fail(node, "password_file", "needs a username");
        if (!verdict.warning.empty())
            warnings.push_back(
                {"", lineOf(node), r.keyPath("password_file"), mqtt.passwordFile + " " + verdict.warning});
    }
    if (const auto ca = r.text("ca_file")) {
        mqtt.caFile = resolve(*ca);
        const toml::node& node = *r.find("ca_file");
        if (!mqtt.tls) r.fail(node, "ca_file", "is given, but tls is not true: the connection would not be encrypted");
        const FileVerdict verdict = checkCertificateFile(mqtt.caFile);
        if (!verdict.fault.empty()) r.fail(node, "ca_file", mqtt.caFile + " " + verdict.fault);
    } else if (mqtt.tls && !systemCertificatesPresent()) {
        r.fail(
            *r.find("tls"), "tls",
            std::string("needs a ca_file: the system's certificate folder ") + systemCertificateFolder + " is missing");
    }
}

MqttSettings readMqtt(const Reader& r, const std::filesystem::path& folder, std::vector<ConfigError>& warnings) {
    r.allowOnly({"host", "port", "username", "password_file", "tls", "ca_file", "topic_prefix",
                 "homeassistant_discovery", "discovery_prefix", "client_id", "spool", "spool_limit"});
    MqttSettings mqtt;
    mqtt.enabled = true;
    const std::optional<std::string> host = r.text("host");
    if (!host) r.failHere("host", "is missing");
    mqtt.host = *host;
    mqtt.tls = r.flag("tls").value_or(false);
    mqtt.port = static_cast<int>(r.integer("port", 1, 65535).value_or(mqtt.tls ? 8883 : 1883));
    readMqttSecurity(r, folder, mqtt, warnings);
    // A prefix goes in front of every topic the poller publishes to: no
    // wildcards, no blanks, no empty level at its ends.
    auto topicPrefix = [&r](const char* key, std::string& target) {
        const std::optional<std::string> prefix = r.text(key);
        if (!prefix) return;
        for (char c : *prefix)
            if (c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x21)
                r.fail(*r.find(key), key, "must not hold '+', '#' or blanks");
        if (prefix->front() == '/' || prefix->back() == '/')
            r.fail(*r.find(key), key, "must not start or end with '/'");
        target = *prefix;
    };
    topicPrefix("topic_prefix", mqtt.topicPrefix);
    mqtt.discovery = r.flag("homeassistant_discovery").value_or(false);
    topicPrefix("discovery_prefix", mqtt.discoveryPrefix);
    mqtt.clientId = r.text("client_id").value_or("quorvel-poll-" + mqtt.topicPrefix);
    const std::filesystem::path spool(r.text("spool").value_or("quorvel-poll.spool"));
    mqtt.spoolPath = (spool.is_relative() ? folder / spool : spool).string();
    mqtt.spoolLimit = r.integer("spool_limit", 1, 10000000).value_or(10000);
    return mqtt;
}

// The tables of an array of tables such as [[bus]], each with its key path.
template <typename Read>
void readEach(const toml::table& root, const char* key, Read read) {
    const toml::node* node = root.get(key);
    if (!node) return;
    const toml::array* array = node->as_array();
    if (!array) throw Refusal{lineOf(*node), key, std::string("must be written as [[") + key + "] tables"};
    int index = 0;
    for (const toml::node& item : *array) {
        ++index;
        const std::string path = std::string(key) + "[" + std::to_string(index) + "]";
        const toml::table* table = item.as_table();
        if (!table) throw Refusal{lineOf(item), path, "must be a table"};
        read(Reader(*table, path, lineOf(item)));
    }
}

const toml::table* section(const toml::table& root, const char* key) {
    const toml::node* node = root.get(key);
    if (!node) return nullptr;
    const toml::table* table = node->as_table();
    if (!table) throw Refusal{lineOf(*node), key, std::string("must be a [") + key + "] table"};
    return table;
}

void readConfig(const toml::table& root, const std::string& path, PollConfig& config) {
    Reader top(root, "", 1);
    top.allowOnly({"mqtt", "output", "bus", "meter"});
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (const toml::table* output = section(root, "output")) {
        Reader r(*output, "output", lineOf(*output));
        r.allowOnly({"jsonl"});
        config.jsonl = r.text("jsonl").value_or("");
        if (!config.jsonl.empty() && config.jsonl != "-") {
            std::filesystem::path p(config.jsonl);
            if (p.is_relative()) config.jsonl = (folder / p).string();
        }
    }
    if (const toml::table* mqtt = section(root, "mqtt"))
        config.mqtt = readMqtt(Reader(*mqtt, "mqtt", lineOf(*mqtt)), folder, config.warnings);

    std::set<std::string> names;
    readEach(root, "bus", [&](const Reader& r) {
        PollBus bus = readBus(r);
        if (!names.insert(bus.name).second) r.fail(*r.find("name"), "name", "another bus has the name " + bus.name);
        config.buses.push_back(std::move(bus));
    });
    names.clear();
    std::map<std::string, std::string> ids;
    readEach(root, "meter", [&](const Reader& r) {
        PollMeter meter = readMeter(r);
        if (!names.insert(meter.name).second)
            r.fail(*r.find("name"), "name", "another meter has the name " + meter.name);
        refuseSameId(r, meter, ids);
        bool known = false;
        for (const PollBus& bus : config.buses) known = known || bus.name == meter.bus;
        if (!known) r.fail(*r.find("bus"), "bus", "no [[bus]] has the name " + meter.bus);
        config.meters.push_back(std::move(meter));
    });
    if (config.meters.empty()) throw Refusal{1, "meter", "no [[meter]] is given"};
    if (config.jsonl.empty() && !config.mqtt.enabled)
        throw Refusal{1, "output", "no output: give [output] jsonl or [mqtt]"};
}

}  // namespace

std::string ConfigError::text() const {
    std::string out = file;
    if (line > 0) out += ":" + std::to_string(line);
    out += ": ";
    if (!key.empty()) out += key + ": ";
    return out + message;
}

std::optional<std::int64_t> parseInterval(const std::string& text) {
    if (text.size() < 2 || text.size() > 10) return std::nullopt;
    std::int64_t number = 0;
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
    // At least a second, at most a week.
    const std::int64_t ms = number * unitMs;
    if (ms < 1000 || ms > std::int64_t{7} * 24 * 3600 * 1000) return std::nullopt;
    return ms;
}

std::string pollNameId(const std::string& name) {
    std::string id;
    for (char c : name)
        id += (c == '.' || c == '-') ? '_' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return id;
}

bool validPollName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool parsePollConfig(const std::string& text, const std::string& path, PollConfig& config, ConfigError& error) {
    config = PollConfig{};
    config.path = path;
    error = ConfigError{path, 0, "", ""};
    try {
        const toml::table root = toml::parse(text, path);
        readConfig(root, path, config);
        for (ConfigError& warning : config.warnings) warning.file = path;
        return true;
    } catch (const toml::parse_error& e) {
        error.line = static_cast<int>(e.source().begin.line);
        error.message = std::string(e.description());
    } catch (const Refusal& r) {
        error.line = r.line;
        error.key = r.key;
        error.message = r.message;
    }
    config = PollConfig{};
    return false;
}

bool loadPollConfig(const std::string& path, PollConfig& config, ConfigError& error) {
    // Read whole, but no further than the 1 MB bound of every input (a
    // configuration is a few kB; /dev/zero never ends); a file that cannot
    // be read says the system's reason.
    constexpr std::size_t limit = 1024 * 1024;
    config = PollConfig{};
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = ConfigError{path, 0, "", std::string("cannot open the file: ") + std::strerror(errno)};
        return false;
    }
    std::string text(limit + 1, '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), file);
    const int readError = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (readError != 0) {
        error = ConfigError{path, 0, "", std::string("cannot read the file: ") + std::strerror(readError)};
        return false;
    }
    if (got > limit) {
        error = ConfigError{path, 0, "", "the file is larger than 1 MB, no configuration"};
        return false;
    }
    text.resize(got);
    return parsePollConfig(text, path, config, error);
}

std::int32_t busLatencyMs(const PollBus& bus) {
    if (bus.latencyMs >= 0) return bus.latencyMs;
    return bus.tcp.empty() ? serialLatencyMs : tcpLatencyMs;
}
