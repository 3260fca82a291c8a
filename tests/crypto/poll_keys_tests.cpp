// The poller's key_file per bus and per meter: read and checked with the
// configuration (owner-only, else the configuration is refused without
// showing a key), and a reading of an encrypted meter on the simulated bus
// decrypted with the meter's keys, else its bus's; a wrong key is a reading
// that failed.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "crypto/platform_cipher.h"
#include "poll/meter_reading.h"
#include "poll/poll_config.h"
#include "tests/support/sim_fixture.h"

#ifndef _WIN32
namespace {

// Writes small key files into a temporary folder, names them in a generated configuration at the
// bus, the meter or both, and parses that. One test stops at the parsed or refused configuration;
// the other goes on to read the encrypted meter of the demo bus through the engine and checks
// whether the reading is complete. KeyFolder must outlive the parsing, as the files are opened
// then.
const char* const rightKey = "5165AE6B0E2A4C1D93F7B8C2D4E6A019";
// Well formed, so its file passes the configuration check and the failure comes later, when the
// telegram is decrypted.
const char* const wrongKey = "000102030405060708090A0B0C0D0E0F";

// The process id in the name keeps test processes that run at the same time apart. The destructor
// removes the folder with its files, so the next test in this process starts with an empty one.
struct KeyFolder {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quorvel-poll-keys-" + std::to_string(::getpid()));
    KeyFolder() { std::filesystem::create_directories(folder); }
    ~KeyFolder() { std::filesystem::remove_all(folder); }
    std::string write(const std::string& name, const std::string& key, mode_t mode) const {
        const std::filesystem::path path = folder / name;
        // The temporary stream closes at the end of this statement, so the line is written before
        // the mode changes. The explicit chmod makes the mode exact, whatever the umask.
        std::ofstream(path) << "71543301-ABC-1-7;" << key << "\n";
        ::chmod(path.c_str(), mode);
        return path.string();
    }
};

// In TOML a key belongs to the table opened last, so the bus's key_file has to be added before
// [[meter]] and the meter's after it. An empty argument leaves its line out.
std::string config(const std::string& busKeys, const std::string& meterKeys) {
    std::string text = "[output]\njsonl = \"-\"\n[[bus]]\nname = \"b\"\ndevice = \"/dev/null\"\nbaud = 9600\n";
    if (!busKeys.empty()) text += "key_file = \"" + busKeys + "\"\n";
    text += "[[meter]]\nname = \"m\"\nbus = \"b\"\nsecondary = \"71543301-ABC-1-7\"\ninterval = \"1m\"\n";
    if (!meterKeys.empty()) text += "key_file = \"" + meterKeys + "\"\n";
    return text;
}

TEST(PollKeys, KeyFilesAreCheckedWithTheConfiguration) {
    KeyFolder keys;
    const std::string good = keys.write("good.keys", rightKey, 0600);
    const std::string open = keys.write("open.keys", rightKey, 0644);
    PollConfig parsed;
    ConfigError error;
    // The configuration comes as text; the path beside it gives the folder for relative names, and
    // no poll.toml is written.
    ASSERT_TRUE(parsePollConfig(config(good, ""), (keys.folder / "poll.toml").string(), parsed, error)) << error.text();
    EXPECT_EQ(parsed.buses[0].keyFile, good);
    // Relative to the configuration's folder.
    ASSERT_TRUE(parsePollConfig(config("", "good.keys"), (keys.folder / "poll.toml").string(), parsed, error))
        << error.text();
    EXPECT_EQ(parsed.meters[0].keyFile, good);

    // A file that others can read is refused at the bus and at the meter alike, and so is a
    // missing one.
    for (const std::string& text : {config(open, ""), config("", open), config("", "missing.keys")}) {
        SCOPED_TRACE(text);
        PollConfig refused;
        EXPECT_FALSE(parsePollConfig(text, (keys.folder / "poll.toml").string(), refused, error));
        // Compares the last eight characters, the length of "key_file", so what stands in front of
        // the name does not matter.
        EXPECT_EQ(error.key.substr(error.key.size() - 8), "key_file");
        EXPECT_EQ(error.text().find("5165AE6B"), std::string::npos);
    }
}

TEST(PollKeys, ReadingsTakeTheMetersKeysElseTheBuses) {
    KeyFolder keys;
    const std::string good = keys.write("good.keys", rightKey, 0600);
    const std::string wrong = keys.write("wrong.keys", wrongKey, 0600);
    struct Case {
        std::string busKeys, meterKeys;
        bool complete;
    };
    // The third and fourth cases settle the precedence: the meter's file replaces the bus's, so a
    // right key at the meter wins over a wrong one at the bus, and a wrong one at the meter fails
    // although the bus has the right one.
    const Case cases[] = {
        {good, "", true}, {"", good, true}, {wrong, good, true}, {good, wrong, false}, {"", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busKeys + " / " + c.meterKeys);
        PollConfig parsed;
        ConfigError error;
        ASSERT_TRUE(
            parsePollConfig(config(c.busKeys, c.meterKeys), (keys.folder / "poll.toml").string(), parsed, error))
            << error.text();
        SimRun sim;
        std::string busError;
        ASSERT_TRUE(loadBusFile(QUORVEL_SOURCE_DIR "/sim/demo.bus", *sim.bus, busError)) << busError;
        // The simulated meter needs a cipher of its own to send its telegram encrypted; the keys
        // for reading it come from the parsed configuration.
        sim.bus->setCipher(&platformCipher());
        bool lost = false;
        const PollReading reading = readPollMeter(sim.engine, *sim.command, PortHandle::attach(sim.bus),
                                                  parsed.buses[0], parsed.meters[0], lost);
        EXPECT_EQ(reading.complete, c.complete) << reading.error;
        bool volume = false;
        // Volume lies in the encrypted part, so it must show up exactly when the reading is
        // complete.
        for (const PolledRecord& record : reading.records) volume = volume || record.description == "Volume";
        EXPECT_EQ(volume, c.complete);
        if (!c.complete) {
            // A key on either level means that decryption was tried and failed; with neither, the
            // error has to say that there was no key.
            const char* why = c.busKeys.empty() && c.meterKeys.empty() ? "no key" : "decryption failed";
            EXPECT_NE(reading.error.find(why), std::string::npos) << reading.error;
        }
    }
}

}  // namespace
#endif
