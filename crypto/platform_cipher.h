#pragma once
// The platform's AES: OpenSSL's libcrypto on Linux (crypto_openssl.cpp),
// Windows CNG in bcrypt.dll (crypto_cng.cpp). The build picks the back end.

#include "mbus/core/aes_cipher.h"

// The one cipher of the process; safe to use from any thread.
const AesCipher& platformCipher();
