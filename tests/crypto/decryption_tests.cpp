// Decryption of encrypted telegrams (modes 5 and 7) against telegrams the
// openssl command encrypted (vectors.txt, made by make_vectors.py): the plain
// telegram is byte for byte the one the script built; wrong keys, a bad MAC,
// a truncated block and a short header without an address fail and leave
// only the plain trailer; the plain telegram decodes with its trailer.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/platform_cipher.h"
#include "mbus/decode/data_header.h"
#include "mbus/decode/telegram_decode.h"
#include "mbus/decode/telegram_decryption.h"
#include "tests/crypto/vectors.h"

namespace {

// Feeds encrypted frames to decryptTelegram and compares the PlainTelegram it fills with what is
// expected. The cases come from one embedded text, which vectors() splits into structs; keysFor()
// turns a case's key into the MeterKeys that the call searches. One test checks outcome, fault and
// plain bytes of each case; the others reuse the same frames to decode the result, to vary how the
// key is filed, and to cut the frame short.
std::vector<std::uint8_t> bytes(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// One line of the vector text, its fields in the order name, key, selected address, frame,
// outcome, fault, plain telegram. A "-" as key or selected address means there is none.
struct Vector {
    std::string name, key, selected;
    std::vector<std::uint8_t> frame;
    std::string outcome, fault;
    std::vector<std::uint8_t> plain;
};

// Lines that do not split into exactly seven fields are passed over without an error, so a caller
// has to check for itself that enough cases came back.
std::vector<Vector> vectors() {
    std::vector<Vector> out;
    std::istringstream in(encryptedTelegramVectors);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> f;
        std::size_t start = 0;
        // Each round takes the text between start and the next bar; what follows the last bar is
        // added after the loop. "a|b|c" gives "a" and "b" here with start at 0 and 2, then "c"
        // from 4. Two bars in a row give an empty field, so the later fields keep their index.
        for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
            f.push_back(line.substr(start, bar - start));
        f.push_back(line.substr(start));
        if (f.size() != 7) continue;
        out.push_back({f[0], f[1], f[2], bytes(f[3]), f[4], f[5], bytes(f[6])});
    }
    return out;
}

// These names must match the outcome words in the vector text letter for letter. The switch has no
// default, so that a compiler can warn when an enumerator is added.
const char* outcomeName(DecryptionOutcome o) {
    switch (o) {
        case DecryptionOutcome::NotEncrypted:
            return "not_encrypted";
        case DecryptionOutcome::Decrypted:
            return "decrypted";
        case DecryptionOutcome::NoKey:
            return "no_key";
        case DecryptionOutcome::Failed:
            return "failed";
    }
    return "?";
}

// Faults without a short name fall back to their full text, which then shows up readably in the
// failed comparison.
const char* faultName(DecryptionFault f) {
    switch (f) {
        case DecryptionFault::None:
            return "none";
        case DecryptionFault::CheckBytes:
            return "check_bytes";
        case DecryptionFault::BadMac:
            return "bad_mac";
        case DecryptionFault::Truncated:
            return "truncated";
        case DecryptionFault::NoDeviceAddress:
            return "no_address";
        default:
            return decryptionFaultText(f);
    }
}

const char* const meterAddress = "87654321-ABC-17-7";

// The key is filed twice, for the meter's secondary address and for primary address 5. With "-" or
// a key that does not parse, the set stays empty, which is how the cases without a key are made.
MeterKeys keysFor(const std::string& keyHex) {
    MeterKeys keys;
    Aes128Key key;
    if (keyHex != "-" && parseKeyHex(keyHex.data(), static_cast<int>(keyHex.size()), key)) {
        SecondaryAddress address;
        EXPECT_TRUE(parseSecondaryAddress(meterAddress, address));
        keys.addSecondary(address, key);
        // By primary address too: a short header without a selected device
        // then finds a key but no address for its IV.
        keys.addPrimary(5, key);
    }
    return keys;
}

TEST(Decryption, OpensslVectors) {
    const std::vector<Vector> all = vectors();
    // Without this check, a vector text that yields no cases would let the loop below run zero
    // times and the test pass.
    ASSERT_GE(all.size(), 10u);
    for (const Vector& v : all) {
        SCOPED_TRACE(v.name);
        const MeterKeys keys = keysFor(v.key);
        SecondaryAddress selected;
        // The address reaches decryptTelegram only if it was given and parsed; otherwise a null
        // pointer says that no device is selected.
        const bool hasSelected = v.selected != "-" && parseSecondaryAddress(v.selected.c_str(), selected);
        auto plain = std::make_unique<PlainTelegram>();
        decryptTelegram(v.frame.data(), static_cast<int>(v.frame.size()), &keys, &platformCipher(),
                        hasSelected ? &selected : nullptr, *plain);
        EXPECT_EQ(outcomeName(plain->result.outcome), v.outcome);
        EXPECT_EQ(faultName(plain->result.fault), v.fault);
        // Copies just the filled part of the frame, so the comparison covers the length as well as
        // the bytes. It is made for failed cases too, whose expected bytes are the telegram
        // without its encrypted records.
        const std::vector<std::uint8_t> got(plain->frame, plain->frame + plain->length);
        EXPECT_EQ(got, v.plain);
    }
}

TEST(Decryption, PlainTelegramDecodesWithItsTrailer) {
    for (const Vector& v : vectors()) {
        if (v.name != "mode5_long_trailer" && v.name != "mode7_long_mac_trailer") continue;
        SCOPED_TRACE(v.name);
        const MeterKeys keys = keysFor(v.key);
        auto plain = std::make_unique<PlainTelegram>();
        decryptTelegram(v.frame.data(), static_cast<int>(v.frame.size()), &keys, &platformCipher(), nullptr, *plain);
        ASSERT_EQ(plain->result.outcome, DecryptionOutcome::Decrypted);
        // The mode is the fifth character of the name: "mode7_long_mac_trailer"[4] is '7', and '7'
        // - '0' is 7. Renaming a vector must keep the digit there.
        EXPECT_EQ(plain->result.mode, v.name[4] - '0');
        // The plain frame must no longer declare encryption in its header, since decodeTelegram
        // gives no records for a telegram that does.
        EXPECT_FALSE(readDataHeader(plain->frame, plain->length).encrypted);
        HeaderTexts header{};
        auto spans = std::make_unique<RecordSpanList>();
        auto rows = std::make_unique<RecordRow[]>(maxRecordSpans);
        const int count = decodeTelegram(plain->frame, plain->length, header, *spans, rows.get(), maxRecordSpans);
        EXPECT_STREQ(header.secondaryAddress, meterAddress);
        EXPECT_STREQ(header.accessNumber, "42");
        // Stops here when there are too few rows, because the checks below index rows[0] and
        // rows[count - 1].
        ASSERT_GE(count, 3);
        EXPECT_STREQ(rows[0].description, "Volume");
        EXPECT_STREQ(rows[0].value, "12345");
        // The last record is the plain trailer (error flags), no filler row.
        EXPECT_STREQ(rows[count - 1].description, "Error Flags");
    }
}

// One frame is tried with three key sets: filed under its own primary address 5, under address 6,
// and for any device. The same PlainTelegram takes all three results, so each call has to
// overwrite the outcome of the one before.
TEST(Decryption, KeyByPrimaryAddressAndForAnyDevice) {
    const Vector v = vectors().front();  // mode 5, long header, from primary address 5
    Aes128Key key;
    ASSERT_TRUE(parseKeyHex(v.key.data(), 32, key));
    auto plain = std::make_unique<PlainTelegram>();
    MeterKeys byPrimary;
    byPrimary.addPrimary(5, key);
    decryptTelegram(v.frame.data(), static_cast<int>(v.frame.size()), &byPrimary, &platformCipher(), nullptr, *plain);
    EXPECT_EQ(plain->result.outcome, DecryptionOutcome::Decrypted);
    MeterKeys otherPrimary;
    otherPrimary.addPrimary(6, key);
    decryptTelegram(v.frame.data(), static_cast<int>(v.frame.size()), &otherPrimary, &platformCipher(), nullptr,
                    *plain);
    EXPECT_EQ(plain->result.outcome, DecryptionOutcome::NoKey);
    MeterKeys any;
    any.setAnyDevice(key);
    decryptTelegram(v.frame.data(), static_cast<int>(v.frame.size()), &any, &platformCipher(), nullptr, *plain);
    EXPECT_EQ(plain->result.outcome, DecryptionOutcome::Decrypted);
}

// Every cut of every vector inside its encrypted blocks, with the L field
// and checksum of the cut frame: nothing is read outside the frame (ASan),
// and a cut telegram never decrypts into records.
TEST(Decryption, CutFramesNeverDecrypt) {
    for (const Vector& v : vectors()) {
        const MeterKeys keys = keysFor(v.key);
        SecondaryAddress selected;
        parseSecondaryAddress(meterAddress, selected);
        // Read from the uncut frame, as the cut ones may have lost the fields that tell where the
        // encrypted blocks end.
        const DataHeader header = readDataHeader(v.frame.data(), static_cast<int>(v.frame.size()));
        // The blocks follow the two configuration bytes, plus one more byte in mode 7. With
        // configurationPos 17, mode 7 and one block this is 17 + 2 + 1 + 16 = 36, so the cuts run
        // from 0 to 35 bytes.
        const int encryptedEnd =
            header.configurationPos + 2 + (header.securityMode == 7 ? 1 : 0) + header.encryptedBlocks * 16;
        for (int cut = 0; cut < encryptedEnd; ++cut) {
            std::vector<std::uint8_t> frame(v.frame.begin(), v.frame.begin() + cut);
            frame.push_back(0);
            frame.push_back(0x16);
            // L leaves out six bytes: the four of the start sequence, the checksum and the stop
            // byte. A cut at 20 makes 22 bytes and L = 16. Cuts at 2 and 3 give -2 and -1, which
            // wrap to 254 and 255, an L far beyond the frame. At 3 bytes or fewer, index 2 would
            // be the stop byte or lie outside.
            if (frame.size() > 3) frame[1] = frame[2] = static_cast<std::uint8_t>(frame.size() - 6);
            auto plain = std::make_unique<PlainTelegram>();
            decryptTelegram(frame.data(), static_cast<int>(frame.size()), &keys, &platformCipher(), &selected, *plain);
            // Any other outcome will do, since a cut may hit the header as well as the blocks.
            EXPECT_NE(plain->result.outcome, DecryptionOutcome::Decrypted) << v.name << " cut at " << cut;
        }
    }
}

}  // namespace
