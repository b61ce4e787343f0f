// The cryptography of the managed-system side of RMCP+, over OpenSSL.
#pragma once

#include "Bytes.h"

namespace bmcsim::crypto {

enum class Hash { Sha1, Md5 };

Bytes hmac(Hash hash, const Bytes& key, const Bytes& data);
Bytes md5(const Bytes& data);
Bytes randomBytes(size_t count);
// AES-128-CBC over whole blocks, no padding of its own; false when the sizes are wrong.
bool aesCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain, Bytes& out);
bool aesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher, Bytes& out);
// Compares without an early exit.
bool equalDigest(const uint8_t* a, const uint8_t* b, size_t size);

}  // namespace bmcsim::crypto
