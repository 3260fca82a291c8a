// AES-128-CBC and AES-CMAC from OpenSSL's libcrypto (EVP interfaces).

#include <openssl/evp.h>

#include <memory>

#include "crypto/platform_cipher.h"

namespace {

// The three deleters let unique_ptr release the OpenSSL objects on every early return.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct MacContextFree {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};
struct MacFree {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};

bool runCbc(bool encrypt, const Aes128Key& key, const std::uint8_t (&iv)[16], const std::uint8_t* in, int length,
            std::uint8_t* out) {
    // Checked up front because padding is switched off below: a length of 20 would leave 4 bytes
    // that cannot be finished.
    if (length < 0 || length % aesBlockBytes != 0 || (length > 0 && (!in || !out))) return false;
    if (length == 0) return true;
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context) return false;
    if (EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.bytes, iv, encrypt ? 1 : 0) != 1) return false;
    // Padding is on by default. Left on, encryption would append a block, 16 bytes becoming 32 and
    // overrunning an out buffer of length bytes, and decryption would hold back the last block to
    // check its padding.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), out, &written, in, length) != 1 || written != length) return false;
    int tail = 0;
    // With whole blocks and no padding the final step has nothing left to write, so a tail other
    // than 0 counts as failure.
    return EVP_CipherFinal_ex(context.get(), out + written, &tail) == 1 && tail == 0;
}

class OpenSslCipher final : public AesCipher {
public:
    bool cbcDecrypt(const Aes128Key& key, const std::uint8_t (&iv)[16], const std::uint8_t* in, int length,
                    std::uint8_t* out) const override {
        return runCbc(false, key, iv, in, length, out);
    }
    bool cbcEncrypt(const Aes128Key& key, const std::uint8_t (&iv)[16], const std::uint8_t* in, int length,
                    std::uint8_t* out) const override {
        return runCbc(true, key, iv, in, length, out);
    }
    bool cmac(const Aes128Key& key, const std::uint8_t* data, int length, std::uint8_t (&mac)[16]) const override {
        if (length < 0 || (length > 0 && !data)) return false;
        std::unique_ptr<EVP_MAC, MacFree> algorithm(EVP_MAC_fetch(nullptr, "CMAC", nullptr));
        if (!algorithm) return false;
        std::unique_ptr<EVP_MAC_CTX, MacContextFree> context(EVP_MAC_CTX_new(algorithm.get()));
        if (!context) return false;
        // The parameter stores a pointer to this array, not a copy, so it must live until
        // EVP_MAC_init has read it. The length 0 given below makes OpenSSL measure the string
        // itself.
        char cipherName[] = "AES-128-CBC";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("cipher", cipherName, 0), OSSL_PARAM_END};
        if (EVP_MAC_init(context.get(), key.bytes, sizeof key.bytes, params) != 1) return false;
        // An empty message skips the update and goes straight to the final step, which yields the
        // MAC of no data, so data may be null then.
        if (length > 0 && EVP_MAC_update(context.get(), data, static_cast<std::size_t>(length)) != 1) return false;
        std::size_t written = 0;
        return EVP_MAC_final(context.get(), mac, &written, sizeof mac) == 1 && written == sizeof mac;
    }
};

}  // namespace

const AesCipher& platformCipher() {
    // Built on the first call and kept until the program ends, so callers may hold the reference;
    // it has no members, so sharing it shares no state.
    static const OpenSslCipher cipher;
    return cipher;
}
