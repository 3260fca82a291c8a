// Any byte pattern as an encrypted telegram, with the key of the test
// vectors for every device and a selected device for short headers:
// decryption reads nothing outside the frame whatever its lengths, AFL and
// configuration say; its plain telegram is never longer than the frame, has
// its own L fields, checksum and stop byte, and decodes like any other.

#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/platform_cipher.h"
#include "mbus/decode/telegram_decode.h"
#include "mbus/decode/telegram_decryption.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 512) return 0;
    static const MeterKeys keys = [] {
        MeterKeys k;
        Aes128Key key;
        parseKeyHex("000102030405060708090A0B0C0D0E0F", 32, key);
        k.setAnyDevice(key);
        return k;
    }();
    SecondaryAddress selected;
    parseSecondaryAddress("87654321-ABC-17-7", selected);
    // Exactly the input's bytes on the heap, so ASan sees every read past them.
    std::vector<std::uint8_t> frame(data, data + size);
    auto plain = std::make_unique<PlainTelegram>();
    decryptTelegram(frame.data(), static_cast<int>(size), &keys, &platformCipher(), &selected, *plain);
    require(plain->length >= 0 && plain->length <= static_cast<int>(size));
    if (plain->result.outcome == DecryptionOutcome::Decrypted) {
        // The link bytes stay as they came (the link check judged them);
        // length, checksum and stop byte are the plain telegram's own.
        require(plain->length >= 8 && plain->frame[plain->length - 1] == 0x16);
        require(plain->frame[1] == plain->length - 6 && plain->frame[2] == plain->length - 6);
        std::uint8_t sum = 0;
        for (int i = 4; i < plain->length - 2; ++i) sum = static_cast<std::uint8_t>(sum + plain->frame[i]);
        require(plain->frame[plain->length - 2] == sum);
    }
    std::vector<std::uint8_t> bytes(plain->frame, plain->frame + plain->length);
    HeaderTexts header;
    auto spans = std::make_unique<RecordSpanList>();
    auto rows = std::make_unique<RecordRow[]>(maxRecordSpans);
    decodeTelegram(bytes.data(), static_cast<int>(bytes.size()), header, *spans, rows.get(), maxRecordSpans);
    return 0;
}
