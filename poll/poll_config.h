#pragma once
// The configuration of `quorvel-cli poll`: the buses, the meters on them and
// where the readings go, read from a TOML file. Every value is checked
// before anything is opened; a fault names the file, the line and the key.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mbus/core/meter_keys.h"
#include "mbus/link/bus_command.h"

// One line: a serial port or a transparent M-Bus/Ethernet gateway.
struct PollBus {
    std::string name;
    std::string device;  // a tty path (COM1..COM32 on Windows); empty over TCP
    std::string tcp;     // "HOST:PORT"; empty on a serial port
    std::int32_t baud = 2400;
    TimingProfile timing = TimingProfile::Fast;
    std::int32_t latencyMs = -1;  // -1: the default of the transport
    // key_file: the AES keys of the bus's encrypted meters, read and checked
    // (owner-only) with the configuration; empty when none.
    std::string keyFile;
    MeterKeys keys;
};

// The bus's transport allowance: the configured one, else the serial or
// the gateway default.
std::int32_t busLatencyMs(const PollBus& bus);

// Which records of a reading are published: all given fields must match.
struct RecordSelector {
    std::optional<std::string> description;  // the record's description text, UTF-8
    std::optional<unsigned long long> storage;
    std::optional<unsigned long long> tariff;
};

struct PollMeter {
    std::string name;
    std::string bus;
    std::string secondary;                      // empty when read by primary address
    std::int32_t primary = bySecondaryAddress;  // 0..250, or bySecondaryAddress
    std::int64_t intervalMs = 0;                // 0 when read at clock times
    std::vector<int> atMinutes;           // the local clock times of `at`, minutes after midnight; empty: by interval
    std::int64_t minGapMs = 0;            // never read again sooner than this after a reading began (0: no limit)
    std::vector<RecordSelector> records;  // empty: every record with a number
    int line = 0;                         // where the meter's table starts in the file
    // key_file of the meter itself, taken instead of its bus's; empty when none.
    std::string keyFile;
    MeterKeys keys;
};

struct MqttSettings {
    bool enabled = false;
    std::string host;
    int port = 1883;
    std::string username;
    std::string passwordFile;  // the password is read from this file, never from the config itself
    bool tls = false;
    std::string caFile;  // empty: the system's certificate store (systemCertificateFolder)
    std::string topicPrefix = "quorvel";
    bool discovery = false;
    std::string discoveryPrefix = "homeassistant";
    std::string clientId;  // empty: "quorvel-poll-" and the topic prefix
    // The support address of the discovery's origin: support_url, else the
    // one the build names (builtInSupportUrl); empty: none is announced.
    std::string supportUrl;
    std::string spoolPath;  // the on-disk spool of unsent messages
    std::int64_t spoolLimit = 10000;

    bool operator==(const MqttSettings&) const = default;
};

// The metrics and health endpoint (optional [metrics] table).
inline constexpr const char* defaultMetricsListen = "127.0.0.1:9477";
struct MetricsSettings {
    bool enabled = false;
    std::string listen;  // as written, "127.0.0.1:9477"
    std::string host;    // "127.0.0.1", "::1", "localhost", ...
    int port = 9477;     // 0: any free port (the log names it)
    bool allowRemote = false;

    bool operator==(const MetricsSettings&) const = default;
};

// A refused configuration: "FILE:LINE: KEY: what is wrong".
struct ConfigError {
    std::string file;
    int line = 0;  // 0 when the fault has no line (an unreadable file)
    std::string key;
    std::string message;

    std::string text() const;
};

// Where TLS finds the certificate authorities when no ca_file is given.
inline constexpr const char* systemCertificateFolder = "/etc/ssl/certs";

struct PollConfig {
    std::string path;
    std::vector<PollBus> buses;
    std::vector<PollMeter> meters;
    std::string jsonl;  // a file path, "-" for standard output, empty for none
    MqttSettings mqtt;
    MetricsSettings metrics;
    std::vector<ConfigError> warnings;  // weaknesses that do not refuse the configuration
};

// "30s", "5m", "1h" (a whole number of seconds, minutes or hours, at least
// one second) in milliseconds; nullopt for anything else.
std::optional<std::int64_t> parseInterval(const std::string& text);

// A whole number and s, m or h in milliseconds, whatever its size; nullopt
// for any other text.
std::optional<std::int64_t> parseDuration(const std::string& text);

// Reads and checks a configuration given as text (`path` names it in the
// messages and places a relative spool next to it). Every fault of the file
// is named, in the order of its lines.
bool parsePollConfig(const std::string& text, const std::string& path, PollConfig& config,
                     std::vector<ConfigError>& errors);
// The same with the first fault only.
bool parsePollConfig(const std::string& text, const std::string& path, PollConfig& config, ConfigError& error);

// Reads the file and parses it.
bool loadPollConfig(const std::string& path, PollConfig& config, std::vector<ConfigError>& errors);
bool loadPollConfig(const std::string& path, PollConfig& config, ConfigError& error);

// "HOST:PORT" of a listening socket ("127.0.0.1:9477", "[::1]:9477",
// "localhost:0"); false with the reason for anything else.
bool parseListenAddress(const std::string& text, std::string& host, int& port, std::string& error);
// 127.0.0.0/8, ::1 and localhost.
bool isLoopbackHost(const std::string& host);

// The project's web address this build names (CMake's QUORVEL_PROJECT_URL),
// "" when it names none.
const char* builtInSupportUrl();
// An http:// or https:// address with a host and no blanks, quotes or
// control bytes: what Home Assistant takes as a support URL.
bool validSupportUrl(const std::string& text);

// A meter or bus name that can stand in an MQTT topic and a file: 1..64 of
// letters, digits, '-', '_' and '.'.
bool validPollName(const std::string& name);

// The id a meter's name stands for where names must be ids (Home Assistant's
// entity ids, discovery nodes): lower case, '-' and '.' as '_'.
std::string pollNameId(const std::string& name);
