// The simulator's encrypted meters: the telegram it sends is byte for byte
// the one the openssl command made for the same meter (so the simulator and
// the decoder are each checked against an outside implementation), and the
// readout through the engine decrypts it with the key and keeps only the
// plain trailer with a wrong key or none; the key never reaches the debug
// protocol.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/platform_cipher.h"
#include "sim/telegrams.h"
#include "tests/crypto/vectors.h"
#include "tests/support/sim_fixture.h"

namespace {

std::vector<std::uint8_t> bytes(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The encrypted frame of one vector of vectors.txt.
std::vector<std::uint8_t> vectorFrame(const std::string& name) {
    std::istringstream in(encryptedTelegramVectors);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + "|", 0) == 0) {
            std::vector<std::string> f;
            std::stringstream fields(line);
            for (std::string field; std::getline(fields, field, '|');) f.push_back(field);
            return bytes(f[3]);
        }
    return {};
}

Aes128Key testKey(const char* hex = "000102030405060708090A0B0C0D0E0F") {
    Aes128Key key;
    parseKeyHex(hex, 32, key);
    return key;
}

// The meter of the vectors: 87654321-ABC-17-7 at primary address 5.
SimDevice encryptedMeter(int mode, const std::vector<std::uint8_t>& records, int plainTail) {
    SimDevice d = plainMeter(0x87654321, 5, "ABC", {SimTelegram{records, {}}});
    d.version = 0x11;
    d.encryption.mode = mode;
    d.encryption.key = testKey();
    d.encryption.plainTail = plainTail;
    d.encryption.cipher = &platformCipher();
    return d;
}

const std::vector<std::uint8_t> volumeAndFlow = bytes("041339300000025A1001");
const std::vector<std::uint8_t> trailer = bytes("02FD170400");

TEST(SimEncryption, FramesAreTheOpensslOnes) {
    std::vector<std::uint8_t> records = volumeAndFlow;
    records.insert(records.end(), trailer.begin(), trailer.end());
    SimDevice mode5 = encryptedMeter(5, records, 5);
    mode5.accessNumber = 0x2A;
    EXPECT_EQ(buildDataTelegram(mode5, 0, 0), vectorFrame("mode5_long_trailer"));

    std::vector<std::uint8_t> twoBlocks = volumeAndFlow;
    for (std::uint8_t b : bytes("0C7812345678426C5F1C")) twoBlocks.push_back(b);
    twoBlocks.insert(twoBlocks.end(), trailer.begin(), trailer.end());
    SimDevice mode7 = encryptedMeter(7, twoBlocks, 5);
    mode7.accessNumber = 0x2A;
    mode7.encryption.counter = 7u - 0x2Au;  // the counter 7 at this access number
    EXPECT_EQ(buildDataTelegram(mode7, 0, 0), vectorFrame("mode7_long_mac_trailer"));

    SimDevice shortHeader = encryptedMeter(7, volumeAndFlow, 0);
    shortHeader.encryption.shortHeader = true;
    shortHeader.accessNumber = 0x2A;
    shortHeader.encryption.counter = 0x01020304u - 0x2Au;
    EXPECT_EQ(buildDataTelegram(shortHeader, 0, 0), vectorFrame("mode7_short"));
}

struct ReadCase {
    const char* name;
    int mode;
    bool shortHeader;
    const char* key;  // nullptr: none
    bool decrypted;
};

TEST(SimEncryption, ReadingsWithRightWrongAndNoKey) {
    const ReadCase cases[] = {
        {"mode 5 long", 5, false, "000102030405060708090A0B0C0D0E0F", true},
        {"mode 5 short", 5, true, "000102030405060708090A0B0C0D0E0F", true},
        {"mode 7 long", 7, false, "000102030405060708090A0B0C0D0E0F", true},
        {"mode 7 short", 7, true, "000102030405060708090A0B0C0D0E0F", true},
        {"mode 5 wrong key", 5, false, "0F0E0D0C0B0A09080706050403020100", false},
        {"mode 7 wrong key", 7, true, "0F0E0D0C0B0A09080706050403020100", false},
        {"mode 7 no key", 7, false, nullptr, false},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimRun sim;
        std::vector<std::uint8_t> records = volumeAndFlow;
        records.insert(records.end(), trailer.begin(), trailer.end());
        SimDevice meter = encryptedMeter(c.mode, records, 5);
        meter.encryption.shortHeader = c.shortHeader;
        meter.encryption.counter = 1000;
        sim.bus->addDevice(meter);
        MeterKeys keys;
        if (c.key) {
            SecondaryAddress address;
            ASSERT_TRUE(parseSecondaryAddress("87654321-ABC-17-7", address));
            keys.addSecondary(address, testKey(c.key));
        }
        sim.engine.setDecryption(&keys, &platformCipher());
        sim.run(CommandKind::GetData, "87654321-ABC-17-7");
        const TelegramStore& store = sim.command->store;
        EXPECT_EQ(store.failedTelegram, 0);
        std::vector<std::string> descriptions;
        for (const RecordRow& row : store.rows)
            if (row.telegramNo != 0) descriptions.push_back(row.description);
        if (c.decrypted) {
            EXPECT_EQ(store.decryptedMode, c.mode);
            EXPECT_EQ(store.undecryptedTelegram, 0);
            // The encrypted records and the plain trailer, no filler rows.
            EXPECT_EQ(descriptions, (std::vector<std::string>{"Volume", "Flow Temperature", "Error Flags"}));
            EXPECT_STREQ(store.rows[0].value, "12345");
            EXPECT_EQ(sim.count("GET_DATA: data-telegram 1 (security mode " + std::to_string(c.mode) +
                                ") decrypted with the key of slave 87654321-ABC-17-7"),
                      1);
        } else {
            EXPECT_EQ(store.decryptedMode, 0);
            EXPECT_EQ(store.undecryptedTelegram, 1);
            EXPECT_EQ(store.undecryptedHadKey, c.key != nullptr);
            // Never garbage records; the plain trailer stays readable.
            EXPECT_EQ(descriptions, std::vector<std::string>{"Error Flags"});
        }
        // The key is in no protocol line, in either case of hex digits.
        for (const std::string& line : sim.lines) {
            std::string upper = line;
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            EXPECT_EQ(upper.find("0102030405060708"), std::string::npos) << line;
            EXPECT_EQ(upper.find("0E0D0C0B0A090807"), std::string::npos) << line;
        }
    }
}

}  // namespace

#ifndef _WIN32
namespace {

// The demo bus file's encrypted meter opens with the key its comment names.
TEST(SimEncryption, DemoBusMeterOpensWithItsDocumentedKey) {
    SimRun sim;
    std::string error;
    ASSERT_TRUE(loadBusFile(QUORVEL_SOURCE_DIR "/sim/demo.bus", *sim.bus, error)) << error;
    sim.bus->setCipher(&platformCipher());
    MeterKeys keys;
    SecondaryAddress address;
    ASSERT_TRUE(parseSecondaryAddress("71543301-ABC-1-7", address));
    keys.addSecondary(address, testKey("5165AE6B0E2A4C1D93F7B8C2D4E6A019"));
    sim.engine.setDecryption(&keys, &platformCipher());
    sim.run(CommandKind::GetData, "71543301-ABC-1-7");
    EXPECT_EQ(sim.command->store.decryptedMode, 5);
    EXPECT_STREQ(sim.command->store.rows[0].description, "Volume");
    EXPECT_STREQ(sim.command->store.rows[0].value, "12345");
}

}  // namespace
#endif
