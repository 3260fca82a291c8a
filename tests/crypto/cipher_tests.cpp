// The platform's AES (OpenSSL natively, CNG under Wine) against the
// published vectors: AES-128-CBC of NIST SP 800-38A (F.2.1/F.2.2) and the
// AES-CMAC of RFC 4493; the CMAC built on CBC (for CNG) against the same.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/cmac_construction.h"
#include "crypto/platform_cipher.h"
#include "mbus/core/meter_keys.h"

namespace {

// Runs one 64-byte message through platformCipher(): encrypted and decrypted whole in CBC, then
// authenticated by CMAC over its first 0, 16, 40 and 64 bytes. Helpers turn hex text into bytes
// and a key, and results back into hex, so that a mismatch shows readable digits. The CMAC loop
// asks both the cipher's own cmac and cmacFromCbc for the same tag, which holds the two paths to
// one expected value.
std::vector<std::uint8_t> bytes(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string hex(const std::uint8_t* data, int count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
}

// gtest's ASSERT macros need a void function, and this one returns the key, hence EXPECT: a text
// that does not parse is reported, but the calling test goes on.
Aes128Key key(const std::string& text) {
    Aes128Key k;
    EXPECT_TRUE(parseKeyHex(text.data(), static_cast<int>(text.size()), k));
    return k;
}

const char* const nistKey = "2b7e151628aed2a6abf7158809cf4f3c";
const char* const nistPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
    "f69f2445df4f9b17ad2b417be66c3710";

TEST(PlatformCipher, CbcBothWaysOnTheNistVector) {
    const std::uint8_t iv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const std::vector<std::uint8_t> plain = bytes(nistPlain);
    std::vector<std::uint8_t> out(plain.size());
    ASSERT_TRUE(platformCipher().cbcEncrypt(key(nistKey), iv, plain.data(), 64, out.data()));
    EXPECT_EQ(hex(out.data(), 64),
              "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e22229516"
              "3ff1caa1681fac09120eca307586e1a7");
    std::vector<std::uint8_t> back(plain.size());
    // Needs the IV of the encryption again; a different one would garble the first 16 bytes and
    // leave the later blocks right.
    ASSERT_TRUE(platformCipher().cbcDecrypt(key(nistKey), iv, out.data(), 64, back.data()));
    EXPECT_EQ(back, plain);
    // In place, as the decryption may do it.
    ASSERT_TRUE(platformCipher().cbcDecrypt(key(nistKey), iv, out.data(), 64, out.data()));
    EXPECT_EQ(out, plain);
    // No partial blocks: nothing is padded.
    EXPECT_FALSE(platformCipher().cbcDecrypt(key(nistKey), iv, plain.data(), 15, out.data()));
}

TEST(PlatformCipher, CmacOnTheRfc4493Vectors) {
    struct Case {
        int length;
        const char* mac;
    };
    // Length 0 has no block at all, 16 and 64 end on a full block, and 40 is two blocks plus 8
    // bytes that need padding. CMAC masks a full last block and a padded one with different
    // subkeys, so both kinds need a case.
    const Case cases[] = {{0, "bb1d6929e95937287fa37d129b756746"},
                          {16, "070a16b46b4d4144f79bdd9dd04a287c"},
                          {40, "dfa66747de9ae63030ca32611497c827"},
                          {64, "51f0bebf7e3b9d92fc49741779363cfe"}};
    const std::vector<std::uint8_t> message = bytes(nistPlain);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::uint8_t mac[16];
        ASSERT_TRUE(platformCipher().cmac(key(nistKey), message.data(), c.length, mac));
        EXPECT_EQ(hex(mac, 16), c.mac);
        std::uint8_t built[16];
        ASSERT_TRUE(cmacFromCbc(platformCipher(), key(nistKey), message.data(), c.length, built));
        EXPECT_EQ(hex(built, 16), c.mac);
    }
}

}  // namespace
