/*
 * Builds a CMAC from single-block CBC encryptions. The encrypted zero block is doubled once for k1
 * and again for k2; the message blocks are then chained by hand, and the last is mixed with k1
 * when full or k2 when padded.
 */
#include "crypto/cmac_construction.h"

#include <cstring>

namespace {

// Doubling in GF(2^128) as RFC 4493 derives the subkeys K1 and K2.
void doubleBlock(const std::uint8_t (&in)[16], std::uint8_t (&out)[16]) {
    const bool carry = (in[0] & 0x80) != 0;
    for (int i = 0; i < 15; ++i) out[i] = static_cast<std::uint8_t>(in[i] << 1 | in[i + 1] >> 7);
    out[15] = static_cast<std::uint8_t>(in[15] << 1);
    // The bit shifted out at the top returns as 0x87: 80 00 ... 00 becomes 00 ... 00 87.
    if (carry) out[15] ^= 0x87;
}

}  // namespace

bool cmacFromCbc(const AesCipher& cipher, const Aes128Key& key, const std::uint8_t* data, int length,
                 std::uint8_t (&mac)[16]) {
    if (length < 0 || (length > 0 && !data)) return false;
    const std::uint8_t zero[16] = {};
    std::uint8_t l[16];
    if (!cipher.cbcEncrypt(key, zero, zero, 16, l)) return false;
    std::uint8_t k1[16], k2[16];
    doubleBlock(l, k1);
    doubleBlock(k1, k2);

    // An empty message still takes one block, all padding; 17 bytes take (17 + 15) / 16 = 2.
    const int blocks = length == 0 ? 1 : (length + 15) / 16;
    const bool lastComplete = length > 0 && length % 16 == 0;
    std::uint8_t chain[16] = {};
    for (int b = 0; b < blocks; ++b) {
        std::uint8_t block[16] = {};
        const int start = b * 16;
        const int count = length - start < 16 ? length - start : 16;
        if (count > 0) std::memcpy(block, data + start, static_cast<std::size_t>(count));
        if (b == blocks - 1) {
            if (lastComplete) {
                for (int i = 0; i < 16; ++i) block[i] ^= k1[i];
            } else {
                block[count] = 0x80;
                for (int i = 0; i < 16; ++i) block[i] ^= k2[i];
            }
        }
        for (int i = 0; i < 16; ++i) block[i] ^= chain[i];
        // With a zero IV, CBC over one block is the bare block encryption; the chaining is the XOR
        // above.
        if (!cipher.cbcEncrypt(key, zero, block, 16, chain)) return false;
    }
    std::memcpy(mac, chain, sizeof mac);
    return true;
}
