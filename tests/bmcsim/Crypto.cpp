/*
 * Wraps OpenSSL for the managed system: HMAC and MD5 digests, random bytes, unpadded AES-128-CBC,
 * and a digest compare whose time does not depend on the data. Digest and random functions throw
 * std::runtime_error when OpenSSL fails. The two AES entry points share one helper, which returns
 * false on bad sizes or on a library failure. No state is kept between calls.
 */
#include "Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace bmcsim::crypto {

namespace {

// Any value other than Sha1 selects MD5.
const EVP_MD* digestOf(Hash hash) { return hash == Hash::Sha1 ? EVP_sha1() : EVP_md5(); }

bool aesCbc(bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in, Bytes& out) {
  // Needs a 16-byte key and IV and a nonempty whole number of blocks; e.g. 32 bytes passes, while
  // 20 or 0 bytes return false.
  if (key.size() != 16 || iv.size() != 16 || in.empty() || in.size() % 16 != 0) return false;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1)
    return false;
  // With padding off, output length equals input length and decrypt strips nothing.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // One spare block of room for the final call; the resize below trims to the bytes actually
  // written.
  out.assign(in.size() + 16, 0);
  int written = 0, tail = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &written, in.data(), static_cast<int>(in.size())) != 1) return false;
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail) != 1) return false;
  out.resize(static_cast<size_t>(written + tail));
  return true;
}

}  // namespace

Bytes hmac(Hash hash, const Bytes& key, const Bytes& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  static const unsigned char empty = 0;
  // An empty vector may give a null data(), so a static zero byte is passed instead; the length
  // stays zero, so the byte is never read.
  if (HMAC(digestOf(hash), key.empty() ? &empty : key.data(), static_cast<int>(key.size()),
           data.empty() ? &empty : data.data(), data.size(), out, &size) == nullptr)
    throw std::runtime_error("HMAC failed");
  return Bytes(out, out + size);
}

Bytes md5(const Bytes& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), out, &size, EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 failed");
  return Bytes(out, out + size);
}

Bytes randomBytes(size_t count) {
  Bytes out(count);
  // A zero count skips OpenSSL and returns an empty vector.
  if (count != 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) throw std::runtime_error("RAND_bytes failed");
  return out;
}

bool aesCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain, Bytes& out) {
  return aesCbc(true, key, iv, plain, out);
}

bool aesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher, Bytes& out) {
  return aesCbc(false, key, iv, cipher, out);
}

bool equalDigest(const uint8_t* a, const uint8_t* b, size_t size) { return CRYPTO_memcmp(a, b, size) == 0; }

}  // namespace bmcsim::crypto
