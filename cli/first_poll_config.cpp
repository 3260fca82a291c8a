/*
 * Builds the text of a poll configuration from the result of a scan. firstPollConfig writes the
 * head comment and the output section, then the bus table, then one meter table per device that
 * can be addressed the chosen way. The meters refer to the bus by name, so the name is worked out
 * once and used in both places. Texts that become TOML values pass through tomlString, and device
 * addresses are turned from CP1252 into UTF-8 before that.
 */
#include "cli/first_poll_config.h"

#include <cstdio>
#include <set>

#include "cli/bus_options.h"
#include "export/utf8_text.h"
#include "mbus/core/secondary_address.h"

namespace {

// Short names of the media (EN 13757-3 medium codes) for meter names.
struct MediumNameRow {
    int code;
    const char* name;
};

// Codes without a row, such as 0x0F, get the name "meter". The names become part of the meter
// names in the written file, so they keep to lower-case letters and hyphens.
constexpr MediumNameRow mediumNames[] = {
    {0x00, "other"},       {0x01, "oil"},
    {0x02, "electricity"}, {0x03, "gas"},
    {0x04, "heat"},        {0x05, "steam"},
    {0x06, "warm-water"},  {0x07, "water"},
    {0x08, "heat-cost"},   {0x09, "compressed-air"},
    {0x0A, "cooling"},     {0x0B, "cooling-inlet"},
    {0x0C, "heat-inlet"},  {0x0D, "heat-cooling"},
    {0x0E, "bus-system"},  {0x15, "hot-water"},
    {0x16, "cold-water"},  {0x17, "dual-water"},
    {0x18, "pressure"},    {0x19, "converter"},
};

const char* mediumName(int medium) {
    for (const MediumNameRow& row : mediumNames)
        if (row.code == medium) return row.name;
    return "meter";
}

// A TOML basic string: quotes, backslashes and control bytes escaped.
std::string tomlString(const std::string& utf8) {
    // Expects UTF-8: bytes from 0x80 up are copied as they are, which keeps characters of several
    // bytes whole.
    std::string out = "\"";
    for (char c : utf8) {
        // Where char is signed, a byte such as 0xC3 would be negative, count as less than 0x20 and
        // be escaped by mistake.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A bus name from the line: the letters, digits, '.', '-' and '_' of its
// device's last path part or of the gateway's address ("ttyUSB0",
// "192.168.1.50-10001"); every other character becomes '-'.
std::string busNameFor(const ScannedLine& line) {
    // The order is simulated, then TCP, then device. busTable and the head comment decide in the
    // same order, so the name fits the line that is written.
    std::string source = line.tcp;
    if (line.simulated) {
        source = "sim";
    } else if (source.empty()) {
        source = line.device;
        // Both kinds of slash count. A name without any, such as COM3, is taken whole.
        const std::size_t slash = source.find_last_of("/\\");
        if (slash != std::string::npos) source = source.substr(slash + 1);
    }
    std::string name;
    for (char c : source) {
        // Spelled out as ASCII ranges, so the result does not depend on the locale. It works byte
        // by byte: "gw:10001" becomes "gw-10001", and a character of two bytes becomes two
        // hyphens.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        name += ok ? c : '-';
    }
    // After the replacement each byte is one ASCII character, so the cut cannot split one.
    if (name.size() > 64) name.resize(64);
    // Empty when there is no source text or when the device path ends in a slash.
    return name.empty() ? "bus" : name;
}

// The device path a simulated bus gets when mbus-sim serves it.
constexpr const char* simulatedLinkPath = "/tmp/ttyMBUS";

std::string busTable(const ScannedLine& line, const std::string& name) {
    std::string text = "[[bus]]\nname = " + tomlString(name) + "\n";
    // A simulated line has no port that poll could open, so the table names the path of a
    // pseudo-terminal, and the comment above it tells how to serve that path.
    if (line.simulated) {
        text += std::string("# The simulated bus of --sim: serve it on a pseudo-terminal with\n") +
                "#   mbus-sim --link " + simulatedLinkPath +
                (line.busFile.empty() ? "" : " --bus " + cp1252ToUtf8(line.busFile)) + "\n";
        text += std::string("device = ") + tomlString(simulatedLinkPath) + "\n";
    } else if (!line.tcp.empty()) {
        text += "tcp = " + tomlString(line.tcp) + "\n";
    } else {
        text += "device = " + tomlString(line.device) + "\n";
    }
    text += "baud = " + std::to_string(line.baud) + "\n";
    // Timing and latency are written just where they differ from the defaults. A latency of 0 is a
    // real setting and is written, as -1 alone stands for the default.
    if (line.timing == TimingProfile::Classic) text += "timing = \"classic\"\n";
    if (line.latencyMs >= 0) text += "latency = " + std::to_string(line.latencyMs) + "\n";
    return text;
}

}  // namespace

std::string meterNameFor(const std::string& secondaryAddress) {
    SecondaryAddress address;
    parseSecondaryAddress(secondaryAddress.c_str(), address);
    char id[9];
    // Printed in hexadecimal because the number holds one digit per four bits: 0x00123456 gives
    // "00123456". Eight digits and the closing zero fill the buffer exactly.
    std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(address.identification));
    return std::string(mediumName(address.medium)) + "-" + id;
}

// The order of devices is kept. Devices left out still count in the head comment's number, which
// tells what the scan found and not how many meters follow.
std::string firstPollConfig(const ScannedLine& line, const std::vector<ScannedDevice>& devices, bool byPrimary,
                            bool complete) {
    const std::string bus = busNameFor(line);
    const std::string where = line.simulated ? "the simulated bus" : line.tcp.empty() ? line.device : line.tcp;
    std::string text =
        "# quorvel-cli poll configuration, written by quorvel-cli scan: " + std::to_string(devices.size()) +
        (devices.size() == 1 ? " device" : " devices") + " on " + cp1252ToUtf8(where) + " at " +
        std::to_string(line.baud) + " Bd.\n";
    if (!complete) text += "# The scan did not run through: devices may be missing.\n";
    text += std::string("# Check it with `quorvel-cli poll FILE --check`, run it with `quorvel-cli poll FILE`.\n") +
            "# Every meter has interval = \"" + defaultPollInterval +
            "\"; change it per meter (\"30s\", \"5m\", \"1h\").\n"
            "# The readings go to standard output as JSON Lines; for MQTT and Home Assistant\n"
            "# add an [mqtt] section (packaging/poll.example.toml shows every key).\n\n"
            "[output]\n"
            "jsonl = \"-\"\n\n";
    text += busTable(line, bus);

    std::set<std::string> names;
    for (const ScannedDevice& device : devices) {
        const std::string secondary = cp1252ToUtf8(device.secondaryAddress);
        std::string why;
        // Checks the address as the scan delivered it, not the UTF-8 copy. The reason in why is
        // not used; the result alone decides.
        const bool secondaryUsable = checkSecondaryAddress(device.secondaryAddress, why);
        const bool primaryUsable = device.primaryAddress >= 0 && device.primaryAddress <= maxPrimaryAddress;
        text += "\n";
        // Only the kind of address that the meters are read by matters: with byPrimary a device
        // with an unusable secondary address is still written. One left out stays visible as a
        // comment.
        if (byPrimary ? !primaryUsable : !secondaryUsable) {
            text += "# Left out: the device " + tomlString(secondary) + " at primary address " +
                    std::to_string(device.primaryAddress) + " cannot be addressed this way.\n";
            continue;
        }
        const std::string base = meterNameFor(device.secondaryAddress);
        std::string name = base;
        // insert fails for a name already taken, and the loop tries the next number: a second
        // "water-71543298" becomes "water-71543298-2", a third ends in "-3". Two devices can share
        // medium and number while the rest of their addresses differs.
        for (int n = 2; !names.insert(name).second; ++n) name = base + "-" + std::to_string(n);
        text += "[[meter]]\nname = " + tomlString(name) + "\nbus = " + tomlString(bus) + "\n";
        // The secondary address goes along as a comment, since a bare primary address does not
        // tell which device is meant.
        if (byPrimary)
            text += "primary = " + std::to_string(device.primaryAddress) + "  # " + secondary + "\n";
        else
            text += "secondary = " + tomlString(secondary) + "\n";
        text += std::string("interval = \"") + defaultPollInterval + "\"\n";
    }
    return text;
}
