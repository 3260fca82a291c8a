#pragma once
// The block cipher the decoder and the simulator are handed: AES-128 in CBC
// mode without padding, and the AES-CMAC of EN 13757-7's key derivation and
// message authentication. The platform provides it (OpenSSL's libcrypto on
// Linux, Windows CNG); see crypto/platform_cipher.h. The core holds no AES
// of its own.

#include <cstdint>

// One AES-128 key. It is never printed, logged or written to the debug
// protocol; code that holds one clears it when done (clearKey).
struct Aes128Key {
    std::uint8_t bytes[16] = {};
};

constexpr int aesBlockBytes = 16;

class AesCipher {
public:
    virtual ~AesCipher() = default;

    // AES-128-CBC over `length` bytes, a whole number of 16-byte blocks, no
    // padding; out may be the same buffer as in. False when the length is no
    // whole number of blocks or the platform refused.
    virtual bool cbcDecrypt(const Aes128Key& key, const std::uint8_t (&iv)[16], const std::uint8_t* in, int length,
                            std::uint8_t* out) const = 0;
    virtual bool cbcEncrypt(const Aes128Key& key, const std::uint8_t (&iv)[16], const std::uint8_t* in, int length,
                            std::uint8_t* out) const = 0;

    // AES-CMAC (RFC 4493) of `length` bytes (0 allowed).
    virtual bool cmac(const Aes128Key& key, const std::uint8_t* data, int length, std::uint8_t (&mac)[16]) const = 0;
};

// Overwrites a key so that no copy stays behind in freed memory.
inline void clearKey(Aes128Key& key) {
    volatile std::uint8_t* p = key.bytes;
    for (int i = 0; i < 16; ++i) p[i] = 0;
}
