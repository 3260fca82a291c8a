// AES-128-CBC from Windows CNG (bcrypt.dll, a system DLL); the CMAC is built
// on it (cmac_construction.cpp), since CNG offers none.

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cstring>

#include "crypto/cmac_construction.h"
#include "crypto/platform_cipher.h"

namespace {

// Opens its own provider and key on each call and releases both before returning, so calls share
// no state.
bool runCbc(bool encrypt, const Aes128Key& key, const std::uint8_t (&iv)[16], const std::uint8_t* in, int length,
            std::uint8_t* out) {
    // No padding is added, so only whole blocks pass: 32 bytes are accepted, 20 refused. Null
    // pointers are allowed only with length 0, which succeeds without touching out.
    if (length < 0 || length % aesBlockBytes != 0 || (length > 0 && (!in || !out))) return false;
    if (length == 0) return true;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0))) return false;
    // Stays false unless the innermost step succeeds, so a failure after the provider is open
    // still runs the cleanup below.
    bool ok = false;
    BCRYPT_KEY_HANDLE handle = nullptr;
    // The property is passed as bytes through a non-const pointer, hence a writable array whose
    // sizeof includes the terminator.
    wchar_t mode[] = BCRYPT_CHAIN_MODE_CBC;
    if (BCRYPT_SUCCESS(
            BCryptSetProperty(algorithm, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(mode), sizeof mode, 0))) {
        UCHAR secret[16];
        std::memcpy(secret, key.bytes, sizeof secret);
        // With no key object buffer passed, CNG allocates that memory itself and frees it in
        // BCryptDestroyKey.
        if (BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(algorithm, &handle, nullptr, 0, secret, sizeof secret, 0))) {
            // CNG updates the IV it is given; work on a copy.
            UCHAR chain[16];
            std::memcpy(chain, iv, sizeof chain);
            ULONG written = 0;
            const ULONG count = static_cast<ULONG>(length);
            // CNG's in and out may be the same buffer for whole blocks without padding.
            NTSTATUS status = encrypt ? BCryptEncrypt(handle, const_cast<PUCHAR>(in), count, nullptr, chain,
                                                      sizeof chain, out, count, &written, 0)
                                      : BCryptDecrypt(handle, const_cast<PUCHAR>(in), count, nullptr, chain,
                                                      sizeof chain, out, count, &written, 0);
            // Success also requires the full byte count, so a short result is reported as a
            // failure.
            ok = BCRYPT_SUCCESS(status) && written == count;
            BCryptDestroyKey(handle);
        }
        // Wipes the local key copy, also when key generation failed; unlike a plain memset, the
        // compiler may not drop this call.
        SecureZeroMemory(secret, sizeof secret);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return ok;
}

class CngCipher final : public AesCipher {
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
        // Passes this object as the cipher, so each block goes through runCbc: 17 bytes cost three
        // runs, one for the subkeys and two for the data.
        return cmacFromCbc(*this, key, data, length, mac);
    }
};

}  // namespace

const AesCipher& platformCipher() {
    static const CngCipher cipher;
    return cipher;
}
