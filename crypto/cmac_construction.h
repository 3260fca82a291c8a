#pragma once
// AES-CMAC (RFC 4493) built on a platform's AES-128-CBC encryption, for a
// platform whose crypto library has AES but no CMAC (Windows CNG).

#include "mbus/core/aes_cipher.h"

// The CMAC of `length` bytes with the CBC encryption of `cipher`.
bool cmacFromCbc(const AesCipher& cipher, const Aes128Key& key, const std::uint8_t* data, int length,
                 std::uint8_t (&mac)[16]);
