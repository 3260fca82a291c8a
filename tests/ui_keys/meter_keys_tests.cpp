// The window's meter keys: the entry takes exactly 32 hex digits (blanks
// between them allowed); Quorvel-keys.dat beside Quorvel.ini holds the keys
// protected with the data protection API (neither the hex text nor the key
// bytes are in it) and reads back; a reading's decryption in the status
// line's words.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/service/meter_key_dialog.h"
#include "app/service/meter_key_store.h"
#include "mbus/link/command_results.h"

namespace {

// An empty problem text is the only sign that an entry was taken. Each refused case, whether one
// digit short, one too many, a letter outside A-F or nothing at all, must give the same sentence.
TEST(MeterKeyEntry, ThirtyTwoHexDigits) {
    struct Case {
        const char* text;
        bool taken;
    };
    const Case cases[] = {
        {"5165AE6B0E2A4C1D93F7B8C2D4E6A019", true},   {"5165ae6b 0e2a4c1d 93f7b8c2 d4e6a019", true},
        {"5165AE6B0E2A4C1D93F7B8C2D4E6A01", false},    // 31 digits
        {"5165AE6B0E2A4C1D93F7B8C2D4E6A0190", false},  // 33 digits
        {"5165AE6B0E2A4C1D93F7B8C2D4E6A01G", false},  {"", false},
    };
    for (const Case& c : cases) {
        Aes128Key key;
        const std::string problem = keyEntryProblem(c.text, key);
        EXPECT_EQ(problem.empty(), c.taken) << c.text;
        if (c.taken) {
            // The first two digits form byte 0 with the high digit first, so "51" becomes 0x51,
            // with or without blanks further on.
            EXPECT_EQ(key.bytes[0], 0x51);
        } else {
            EXPECT_EQ(problem, "Bitte genau 32 Hex-Ziffern (0-9, A-F) eingeben.");
        }
    }
}

TEST(MeterKeyStore, ProtectedFileReadsBack) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    std::string work = std::string(folder) + "quorvel-keys-test-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(work.c_str(), nullptr);
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(work.c_str()));

    SecondaryAddress address;
    ASSERT_TRUE(parseSecondaryAddress("71543301-ABC-1-7", address));
    Aes128Key key;
    ASSERT_TRUE(keyEntryProblem("5165AE6B0E2A4C1D93F7B8C2D4E6A019", key).empty());
    windowMeterKeys().addSecondary(address, key);
    ASSERT_TRUE(saveWindowMeterKeys());
    EXPECT_NE(windowKeyFilePath().find("Quorvel-keys.dat"), std::string::npos);

    // Binary mode keeps the bytes as stored; newline translation could hide or alter a match in
    // the searches below.
    std::ifstream in(windowKeyFilePath(), std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    EXPECT_FALSE(file.empty());
    // Folding to upper case lets one search catch the hex text written in either case.
    std::string upper = file;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(upper.find("5165AE6B"), std::string::npos);
    EXPECT_EQ(file.find("71543301"), std::string::npos);
    const std::string raw(reinterpret_cast<const char*>(key.bytes), 16);
    // Six bytes are enough to reveal a raw key, yet long enough that encrypted data will hardly
    // match them by chance.
    EXPECT_EQ(file.find(raw.substr(0, 6)), std::string::npos);

    // Read back into an emptied table, then removed and written again.
    windowMeterKeys().removeSecondary(address);
    EXPECT_FALSE(hasWindowKey("71543301-ABC-1-7"));
    // The key was removed from the table but not yet saved, so finding it after this load shows
    // that it came from the file.
    loadWindowMeterKeys();
    const Aes128Key* back = windowMeterKeys().find(&address, -1);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(std::equal(std::begin(back->bytes), std::end(back->bytes), std::begin(key.bytes)));
    EXPECT_TRUE(windowMeterKeys().removeSecondary(address));
    ASSERT_TRUE(saveWindowMeterKeys());
    loadWindowMeterKeys();
    EXPECT_FALSE(hasWindowKey("71543301-ABC-1-7"));

    // Order matters here: Windows removes only an empty directory, and not one that is still the
    // process's current directory.
    DeleteFileA(windowKeyFilePath().c_str());
    SetCurrentDirectoryA(previous);
    RemoveDirectoryA(work.c_str());
}

TEST(MeterKeyStore, ReadingStatusWords) {
    auto held = std::make_unique<TelegramStore>();  // about 256 KB: not on the stack
    TelegramStore& store = *held;
    EXPECT_EQ(decryptionStatusText(store), "");
    store.decryptedMode = 5;
    EXPECT_EQ(decryptionStatusText(store), "  entschlüsselt (Modus 5)");
    store.decryptedMode = 7;
    EXPECT_EQ(decryptionStatusText(store), "  entschlüsselt (Modus 7)");
    // decryptedMode is still 7 from the step before, so this also checks that an undecrypted
    // telegram outranks a successful decryption in the text.
    store.undecryptedTelegram = 1;
    store.undecryptedHadKey = true;
    EXPECT_EQ(decryptionStatusText(store), "  Entschlüsselung fehlgeschlagen");
    // Only the key flag changes, which alone turns the failure text into the one for a missing
    // key.
    store.undecryptedHadKey = false;
    EXPECT_EQ(decryptionStatusText(store), "  verschlüsselt, kein Schlüssel");
}

}  // namespace
