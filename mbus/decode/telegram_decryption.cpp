#include "mbus/decode/telegram_decryption.h"

#include <cstring>

#include "mbus/decode/data_header.h"
#include "mbus/decode/record_parser.h"

namespace {

constexpr int idleFiller = 0x2F;
constexpr std::uint16_t clearedSecurityBits = 0x1FF0;  // mode (bits 8-12) and block count (bits 4-7)

// AFL fragmentation control field (AFL.FCL) bits.
constexpr std::uint16_t moreFragments = 0x4000;
constexpr std::uint16_t messageControlPresent = 0x2000;
constexpr std::uint16_t messageLengthPresent = 0x1000;
constexpr std::uint16_t messageCounterPresent = 0x0800;
constexpr std::uint16_t macPresent = 0x0400;
constexpr std::uint16_t keyInformationPresent = 0x0200;

// KDF-A derivation constants for telegrams from the meter.
constexpr std::uint8_t encryptionFromMeter = 0x00;
constexpr std::uint8_t macFromMeter = 0x01;
// Configuration field extension of mode 7, bits 4-5: the key derivation.
constexpr int kdfA = 1;

// The authentication types of AFL.MCL (bits 0-3) this program checks: the
// AES-CMAC truncated to the MAC field's length.
struct MacTypeRow {
    std::uint8_t type;
    std::uint8_t length;
};
constexpr MacTypeRow macTypes[] = {{4, 4}, {5, 8}, {6, 12}, {7, 16}};

int macLength(int type) {
    for (const MacTypeRow& row : macTypes)
        if (row.type == type) return row.length;
    return -1;
}

struct FaultTextRow {
    DecryptionFault fault;
    const char* text;
};
constexpr FaultTextRow faultTexts[] = {
    {DecryptionFault::None, ""},
    {DecryptionFault::UnsupportedMode, "security mode not supported"},
    {DecryptionFault::NoDeviceAddress, "no secondary address for the short header"},
    {DecryptionFault::NoBlocks, "no encrypted blocks named"},
    {DecryptionFault::Truncated, "encrypted blocks cut short"},
    {DecryptionFault::NoCounter, "no message counter"},
    {DecryptionFault::Fragmented, "fragmented message"},
    {DecryptionFault::UnsupportedDerivation, "key derivation not supported"},
    {DecryptionFault::UnsupportedMac, "authentication type not supported"},
    {DecryptionFault::BadMac, "MAC does not match"},
    {DecryptionFault::CheckBytes, "wrong key or damaged data"},
    {DecryptionFault::Platform, "cipher not available"},
};

// What the authentication and fragmentation layer holds; positions in the frame.
struct AflFields {
    int mcl = -1;         // message control, -1 when absent
    int keyInfoPos = -1;  // 2 bytes
    int counterPos = -1;  // 4 bytes
    int macPos = -1;
    int macLength = 0;
    int lengthPos = -1;  // 2 bytes
    bool fragmented = false;
};

// Reads the AFL between position 8 (after CI 90 and AFL.L) and end (the
// next CI). False when its fields do not fit there.
bool readAfl(const std::uint8_t* frame, int end, AflFields& afl) {
    int position = 8;
    if (position + 2 > end) return false;
    const std::uint16_t fcl = static_cast<std::uint16_t>(frame[position] | frame[position + 1] << 8);
    position += 2;
    afl.fragmented = (fcl & moreFragments) != 0;
    auto take = [&](int count) {
        const int at = position;
        position += count;
        return position <= end ? at : -1;
    };
    if (fcl & messageControlPresent) {
        const int at = take(1);
        if (at < 0) return false;
        afl.mcl = frame[at];
    }
    if (fcl & keyInformationPresent) {
        afl.keyInfoPos = take(2);
        if (afl.keyInfoPos < 0) return false;
    }
    if (fcl & messageCounterPresent) {
        afl.counterPos = take(4);
        if (afl.counterPos < 0) return false;
    }
    if (fcl & macPresent) {
        afl.macLength = afl.mcl < 0 ? -1 : macLength(afl.mcl & 0x0F);
        if (afl.macLength < 0) return true;  // the caller reports the type
        afl.macPos = take(afl.macLength);
        if (afl.macPos < 0) return false;
    }
    if (fcl & messageLengthPresent) {
        afl.lengthPos = take(2);
        if (afl.lengthPos < 0) return false;
    }
    return true;
}

// KDF-A: AES-CMAC of the meter key over the derivation constant, the message
// counter and the identification number as they come on the wire (LSB
// first), padded with 07 to one block.
bool deriveKey(const AesCipher& cipher, const Aes128Key& key, std::uint8_t constant, const std::uint8_t* counter,
               const std::uint8_t* identification, Aes128Key& derived) {
    std::uint8_t input[16];
    input[0] = constant;
    std::memcpy(input + 1, counter, 4);
    std::memcpy(input + 5, identification, 4);
    std::memset(input + 9, 0x07, 7);
    std::uint8_t mac[16];
    const bool ok = cipher.cmac(key, input, sizeof input, mac);
    std::memcpy(derived.bytes, mac, sizeof derived.bytes);
    std::memset(mac, 0, sizeof mac);
    return ok;
}

bool sameBytes(const std::uint8_t* a, const std::uint8_t* b, int count) {
    std::uint8_t difference = 0;
    for (int i = 0; i < count; ++i) difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

void finishFrame(std::uint8_t* frame, int length) {
    frame[1] = frame[2] = static_cast<std::uint8_t>(length - 6);
    std::uint8_t sum = 0;
    for (int i = 4; i < length - 2; ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
    frame[length - 2] = sum;
    frame[length - 1] = 0x16;
}

// Writes the plain telegram: link bytes, the header without the security
// bits, the decrypted records after 2F 2F (none when decrypted is nullptr),
// the plain trailer; then drops the idle fillers among the decrypted records
// (the padding of the last block).
void buildPlain(const std::uint8_t* frame, int frameLength, const DataHeader& header, int encryptedStart,
                const std::uint8_t* decrypted, int encryptedLength, PlainTelegram& plain) {
    std::uint8_t built[plainTelegramCapacity];
    int o = 0;
    std::memcpy(built, frame, 6);
    o = 6;
    const int headerBytes = header.configurationPos + 2 - header.ciPos;
    std::memcpy(built + o, frame + header.ciPos, static_cast<std::size_t>(headerBytes));
    const int configurationAt = o + header.configurationPos - header.ciPos;
    o += headerBytes;
    const std::uint16_t configuration = static_cast<std::uint16_t>(header.configuration & ~clearedSecurityBits);
    built[configurationAt] = static_cast<std::uint8_t>(configuration & 0xFF);
    built[configurationAt + 1] = static_cast<std::uint8_t>(configuration >> 8);
    const int recordsFrom = o;
    if (decrypted) {
        std::memcpy(built + o, decrypted + 2, static_cast<std::size_t>(encryptedLength - 2));
        o += encryptedLength - 2;
    }
    const int decryptedEnd = o;
    const int trailerFrom = encryptedStart + encryptedLength;
    const int trailer = frameLength - 2 - trailerFrom;
    std::memcpy(built + o, frame + trailerFrom, static_cast<std::size_t>(trailer));
    o += trailer + 2;
    finishFrame(built, o);

    // The records as the decoder splits them; a filler that lies wholly in
    // the decrypted part is padding.
    bool skip[plainTelegramCapacity] = {};
    RecordSpanList spans;
    splitRecords(built, o, spans);
    for (int s = 0; s < spans.count; ++s) {
        const RecordSpan& span = spans.spans[s];
        const int end = span.difPos + span.difCount + span.vifCount + span.dataLen;
        if (built[span.difPos] != idleFiller || span.difPos < recordsFrom || end > decryptedEnd) continue;
        for (int i = span.difPos; i < end; ++i) skip[i] = true;
    }
    int p = 0;
    for (int i = 0; i < o - 2; ++i)
        if (!skip[i]) plain.frame[p++] = built[i];
    p += 2;
    finishFrame(plain.frame, p);
    plain.length = p;
    std::memset(built, 0, sizeof built);
}

}  // namespace

void decryptTelegram(const std::uint8_t* frame, int frameLength, const MeterKeys* keys, const AesCipher* cipherOrNone,
                     const SecondaryAddress* selected, PlainTelegram& plain) {
    plain.result = DecryptionResult{};
    plain.length = 0;
    if (!frame || frameLength <= 0) return;
    const int length = frameLength < plainTelegramCapacity ? frameLength : plainTelegramCapacity;
    std::memcpy(plain.frame, frame, static_cast<std::size_t>(length));
    plain.length = length;
    if (length < 9) return;

    const DataHeader header = readDataHeader(frame, length);
    if (!header.encrypted || header.configurationPos < 0) return;
    DecryptionResult& result = plain.result;
    result.mode = header.securityMode;
    result.primaryAddress = frame[5];
    const bool longHeader = header.kind == DataHeaderKind::Fixed;
    if (longHeader) {
        std::uint8_t wire[8] = {};
        for (int i = 0; i < 8; ++i) {
            const int at = header.ciPos + 1 + i;
            wire[i] = at < length ? frame[at] : 0;
        }
        result.device = secondaryAddressFromWire(wire);
        result.deviceKnown = true;
    } else if (selected) {
        result.device = *selected;
        result.deviceKnown = true;
    }
    // Where the encrypted blocks lie, for modes 5 and 7.
    const int mode = header.securityMode;
    const bool knownMode = mode == 5 || mode == 7;
    const int blockEnd = length - 2;
    const int afterConfiguration = header.configurationPos + 2;
    const int encryptedStart = afterConfiguration + (mode == 7 ? 1 : 0);  // mode 7: configuration extension
    const int encryptedLength = header.encryptedBlocks * aesBlockBytes;
    const bool blocksFit = knownMode && encryptedLength > 0 && encryptedStart + encryptedLength <= blockEnd;
    // Not decrypted: the plain trailer after the blocks stays readable, the
    // blocks give no records. Without a known place of the blocks the frame
    // stays as it came and gives none at all.
    auto keepTrailer = [&] {
        if (blocksFit) buildPlain(frame, length, header, encryptedStart, nullptr, encryptedLength, plain);
    };
    auto fail = [&](DecryptionFault fault) {
        result.outcome = DecryptionOutcome::Failed;
        result.fault = fault;
        keepTrailer();
    };

    const Aes128Key* key =
        keys ? keys->find(result.deviceKnown ? &result.device : nullptr, result.primaryAddress) : nullptr;
    if (!key) {
        result.outcome = DecryptionOutcome::NoKey;
        keepTrailer();
        return;
    }
    if (!cipherOrNone) return fail(DecryptionFault::Platform);
    const AesCipher& cipher = *cipherOrNone;
    if (!knownMode) return fail(DecryptionFault::UnsupportedMode);
    if (!result.deviceKnown) return fail(DecryptionFault::NoDeviceAddress);
    if (header.encryptedBlocks == 0) return fail(DecryptionFault::NoBlocks);
    if (!blocksFit) return fail(DecryptionFault::Truncated);

    std::uint8_t wire[8];
    secondaryAddressToWire(result.device, wire);
    const std::uint8_t* identification = wire;    // 4 bytes
    const std::uint8_t* manufacturer = wire + 4;  // 2 bytes, then version and medium

    Aes128Key sessionKey = *key;
    std::uint8_t iv[16] = {};
    if (mode == 5) {
        const int accessPos = longHeader ? header.ciPos + 9 : header.ciPos + 1;
        std::memcpy(iv, manufacturer, 2);
        std::memcpy(iv + 2, identification, 4);
        iv[6] = wire[6];
        iv[7] = wire[7];
        std::memset(iv + 8, frame[accessPos], 8);
    } else {
        if (!header.afl) return fail(DecryptionFault::NoCounter);
        AflFields afl;
        if (!readAfl(frame, header.ciPos, afl)) return fail(DecryptionFault::Truncated);
        if (afl.fragmented) return fail(DecryptionFault::Fragmented);
        if (afl.counterPos < 0) return fail(DecryptionFault::NoCounter);
        if (afl.macLength < 0) return fail(DecryptionFault::UnsupportedMac);
        const int extension = frame[afterConfiguration];
        if (((extension >> 4) & 0x03) != kdfA) return fail(DecryptionFault::UnsupportedDerivation);
        const std::uint8_t* counter = frame + afl.counterPos;
        Aes128Key macKey;
        if (!deriveKey(cipher, *key, encryptionFromMeter, counter, identification, sessionKey) ||
            !deriveKey(cipher, *key, macFromMeter, counter, identification, macKey)) {
            clearKey(sessionKey);
            clearKey(macKey);
            return fail(DecryptionFault::Platform);
        }
        if (afl.macPos >= 0) {
            // The MAC covers the AFL's message control, key information,
            // counter and message length, then the telegram from its CI to
            // the checksum, as it came (encrypted).
            std::uint8_t input[plainTelegramCapacity + 16];
            int n = 0;
            input[n++] = static_cast<std::uint8_t>(afl.mcl);
            if (afl.keyInfoPos >= 0) {
                std::memcpy(input + n, frame + afl.keyInfoPos, 2);
                n += 2;
            }
            std::memcpy(input + n, counter, 4);
            n += 4;
            if (afl.lengthPos >= 0) {
                std::memcpy(input + n, frame + afl.lengthPos, 2);
                n += 2;
            }
            std::memcpy(input + n, frame + header.ciPos, static_cast<std::size_t>(blockEnd - header.ciPos));
            n += blockEnd - header.ciPos;
            std::uint8_t mac[16];
            const bool computed = cipher.cmac(macKey, input, n, mac);
            clearKey(macKey);
            if (!computed) {
                clearKey(sessionKey);
                return fail(DecryptionFault::Platform);
            }
            if (!sameBytes(mac, frame + afl.macPos, afl.macLength)) {
                clearKey(sessionKey);
                return fail(DecryptionFault::BadMac);
            }
        }
        clearKey(macKey);
    }

    std::uint8_t decrypted[plainTelegramCapacity];
    const bool ok = cipher.cbcDecrypt(sessionKey, iv, frame + encryptedStart, encryptedLength, decrypted);
    clearKey(sessionKey);
    if (!ok) return fail(DecryptionFault::Platform);
    if (decrypted[0] != idleFiller || decrypted[1] != idleFiller) {
        std::memset(decrypted, 0, sizeof decrypted);
        return fail(DecryptionFault::CheckBytes);
    }
    result.outcome = DecryptionOutcome::Decrypted;
    buildPlain(frame, length, header, encryptedStart, decrypted, encryptedLength, plain);
    std::memset(decrypted, 0, sizeof decrypted);
}

const char* decryptionFaultText(DecryptionFault fault) {
    for (const FaultTextRow& row : faultTexts)
        if (row.fault == fault) return row.text;
    return "";
}
