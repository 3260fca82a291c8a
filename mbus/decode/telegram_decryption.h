#pragma once
// Decryption of an encrypted variable-data telegram (EN 13757-7, the OMS
// security profiles), CI 72 (long header) or CI 7A (short header):
//
// - security mode 5: AES-128-CBC with the meter's key; the IV is the
//   manufacturer (2 bytes, LSB first), identification number (4), version,
//   medium and eight times the access number;
// - security mode 7: AES-128-CBC with a zero IV and an ephemeral key that
//   AES-CMAC derives from the meter's key (KDF-A: derivation constant,
//   message counter, identification number, padding 07); the counter comes
//   from the authentication and fragmentation layer (CI 90) in front, whose
//   MAC (AES-CMAC with the derived MAC key) is checked when it has one.
//
// The configuration field names the mode and the number of encrypted 16-byte
// blocks; the decrypted data must begin with 2F 2F. Bytes after the
// encrypted blocks (a plain trailer) are records as they came. The long
// header names its device; a short header's telegram is the selected
// device's, whose secondary address the caller gives.
//
// The result is a plain telegram: the frame as the meter would have sent it
// unencrypted: the same link bytes, no AFL, the header with mode and block
// count cleared (and without mode 7's configuration extension), the
// decrypted records without the check bytes 2F 2F and the idle fillers that
// padded the last block, the plain trailer, a new L field and checksum. Every
// decoder of the program reads it as any other frame. A telegram that is not
// encrypted comes out unchanged. One that cannot be decrypted (no key, a
// failed check) keeps only its plain trailer as records, the outcome saying
// why; when the encrypted blocks cannot be placed (an unknown mode, blocks
// past the end) it comes out unchanged and shows no records.

#include <cstdint>

#include "mbus/core/aes_cipher.h"
#include "mbus/core/meter_keys.h"
#include "mbus/core/secondary_address.h"

enum class DecryptionOutcome : std::uint8_t {
    NotEncrypted,
    Decrypted,
    NoKey,   // encrypted; no key for this device
    Failed,  // encrypted; the key or the telegram did not pass (see DecryptionFault)
};

enum class DecryptionFault : std::uint8_t {
    None,
    UnsupportedMode,        // a security mode other than 5 and 7
    NoDeviceAddress,        // a short header and no selected device to take the address from
    NoBlocks,               // the configuration names no encrypted block
    Truncated,              // the encrypted blocks reach past the data
    NoCounter,              // mode 7 without an AFL message counter
    Fragmented,             // an AFL fragment of a longer message
    UnsupportedDerivation,  // mode 7 with a key derivation other than KDF-A
    UnsupportedMac,         // an AFL authentication type other than AES-CMAC
    BadMac,                 // the AFL's MAC does not match: wrong key or altered telegram
    CheckBytes,             // the decrypted data does not begin with 2F 2F: wrong key or altered telegram
    Platform,               // the platform's cipher refused
};

struct DecryptionResult {
    DecryptionOutcome outcome = DecryptionOutcome::NotEncrypted;
    DecryptionFault fault = DecryptionFault::None;
    int mode = 0;              // the security mode of an encrypted telegram
    bool deviceKnown = false;  // device holds the address the key was looked up by
    SecondaryAddress device;   // of the long header, or the selected device
    int primaryAddress = -1;   // the frame's A field
};

constexpr int plainTelegramCapacity = 512;  // as a link transaction holds

struct PlainTelegram {
    DecryptionResult result;
    std::uint8_t frame[plainTelegramCapacity];
    int length = 0;
};

// Decrypts frame (at most plainTelegramCapacity bytes are looked at) with
// the key `keys` holds for its device (keys nullptr: none; cipher nullptr:
// a found key fails as Platform). selected: the device the reading
// selected, nullptr when it went by primary address or is not known (decode).
// Reads no byte outside the frame, whatever its lengths and fields say.
void decryptTelegram(const std::uint8_t* frame, int frameLength, const MeterKeys* keys, const AesCipher* cipher,
                     const SecondaryAddress* selected, PlainTelegram& plain);

// The few words of a result for the debug protocol and the command-line
// tool: "decryption failed: MAC does not match" and the like.
const char* decryptionFaultText(DecryptionFault fault);
