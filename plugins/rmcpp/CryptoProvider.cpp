/*
 * Wraps one Windows CryptoAPI AES provider context for hashing, HMAC, random bytes and
 * AES-128-CBC. getCrypto creates the process-wide CryptoProvider on its first call; the
 * constructor acquires the context and then checks that MD5, SHA-1 and AES-128 are listed,
 * releasing the context if they are not. Hash and key handles sit in small holder structs, so
 * every exception path destroys them, and a holder is zeroed before returning when the caller
 * takes ownership. HMAC is built from two provider hashes over keys padded to a 64-byte block. AES
 * calls import the raw key as a plaintext blob and set the IV on each new key.
 */
#include "CryptoProvider.h"

#include <memory>
#include <stdexcept>

#include <openssl/crypto.h>

#include "WinError.h"

using TransportPlugin::WinApiError;

namespace RmcppTransportPlugin {

// Entry 0 has no hash (-1). Entry 1 pairs SHA-1 with a 20-byte digest cut to a 12-byte check.
// Entry 2 pairs MD5 with 16 bytes kept whole.
const RakpAlgorithm rakpAlgorithmTable[3] = {
    {-1, 0, 0, 0, nullptr},
    {HMAC_ALGORITHM_SHA1, 64, 20, 12, "SHA1"},
    {HMAC_ALGORITHM_MD5, 64, 16, 16, "MD5"},
};

namespace {

const size_t HMAC_BLOCK_LENGTH = 64;
const size_t AES_KEY_LENGTH = 16;
const size_t AES_IV_LENGTH = 16;
const size_t AES_BLOCK_LENGTH = 16;
const size_t RANDOM_LENGTH = 16;

// getCrypto fills this only while it is empty, so once it is set the provider is never replaced.
std::unique_ptr<CryptoProvider> processProvider;

// Destroys a hash object on every way out of a scope.
struct HashHolder {
  HCRYPTHASH hash;
  ~HashHolder() { destroyHash(hash); }
};

struct AesKeyHolder {
  HCRYPTKEY key;
  ~AesKeyHolder() { destroyAesKey(key); }
};

}  // namespace

CryptoProvider::CryptoProvider() : provider(0) {
  // A failure here throws with nothing held. A failure in the algorithm check must release the
  // context itself, because a constructor that throws never runs its destructor.
  acquireAesProvider(provider);
  try {
    checkAlgorithms(*this);
  } catch (...) {
    CryptReleaseContext(provider, 0);
    throw;
  }
}

CryptoProvider::~CryptoProvider() {
  if (provider != 0) CryptReleaseContext(provider, 0);
}

CryptoProvider& getCrypto() {
  // If construction throws, the pointer stays empty and the next call tries again.
  if (!processProvider) processProvider.reset(new CryptoProvider);
  return *processProvider;
}

void acquireAesProvider(HCRYPTPROV& provider) {
  provider = 0;
  // Opens the default key container silently. NTE_BAD_KEYSET means the container is missing, so it
  // is then created with CRYPT_NEWKEYSET; any other error is thrown.
  if (CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_SILENT)) return;
  DWORD code = GetLastError();
  if (code != NTE_BAD_KEYSET) throw WinApiError("CryptAcquireContext(PROV_RSA_AES)", code);
  if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_SILENT | CRYPT_NEWKEYSET))
    throw WinApiError("CryptAcquireContext(PROV_RSA_AES, CRYPT_NEWKEYSET)", GetLastError());
}

void checkAlgorithms(const CryptoProvider& crypto) {
  bool md5 = false, sha1 = false, aes128 = false;
  PROV_ENUMALGS record;
  DWORD flags = CRYPT_FIRST;
  for (;;) {
    DWORD length = sizeof(record);
    // PP_ENUMALGS returns one algorithm per call: CRYPT_FIRST starts the list, flag 0 continues
    // it, and the loop ends when the call fails.
    if (!CryptGetProvParam(crypto.provider, PP_ENUMALGS, reinterpret_cast<BYTE*>(&record), &length, flags)) break;
    flags = 0;
    if (record.aiAlgid == CALG_MD5) md5 = true;
    if (record.aiAlgid == CALG_SHA1) sha1 = true;
    if (record.aiAlgid == CALG_AES_128) aes128 = true;
  }
  DWORD code = GetLastError();
  // A complete enumeration ends with ERROR_NO_MORE_ITEMS; any other last error is thrown.
  if (code != ERROR_NO_MORE_ITEMS) throw WinApiError("CryptGetProvParams", code);
  if (!md5) throw std::runtime_error("Crypto: MD5 is not supported");
  if (!sha1) throw std::runtime_error("Crypto: SHA-1 is not supported");
  if (!aes128) throw std::runtime_error("Crypto: AES-128 is not supported");
}

HCRYPTHASH createHash(HCRYPTPROV provider, ALG_ID algorithm, const ByteVector& data) {
  // The holder destroys the hash if hashData throws. It is cleared before returning, so the caller
  // owns the handle.
  HashHolder holder{0};
  if (!CryptCreateHash(provider, algorithm, 0, 0, &holder.hash)) throw WinApiError("CryptCreateHash", GetLastError());
  hashData(holder.hash, data);
  HCRYPTHASH hash = holder.hash;
  holder.hash = 0;
  return hash;
}

void hashData(HCRYPTHASH hash, const ByteVector& data) {
  // An empty vector leaves the hash unchanged. For example, the HMAC inner hash of empty data is
  // the hash of the inner pad alone.
  if (data.empty()) return;
  if (!CryptHashData(hash, data.data(), static_cast<DWORD>(data.size()), 0))
    throw WinApiError("CryptHashData", GetLastError());
}

void getHashValue(HCRYPTHASH hash, ByteVector& out) {
  DWORD length = 0;
  // The first call, with a null buffer, only reports the hash length (16 for MD5, 20 for SHA-1).
  // The second call fills the resized vector, and the last resize trims it to the length written.
  if (!CryptGetHashParam(hash, HP_HASHVAL, nullptr, &length, 0)) throw WinApiError("CryptGetHashParam", GetLastError());
  out.resize(length);
  if (!CryptGetHashParam(hash, HP_HASHVAL, out.data(), &length, 0))
    throw WinApiError("CryptGetHashParam", GetLastError());
  out.resize(length);
}

void destroyHash(HCRYPTHASH& hash) {
  if (hash != 0) CryptDestroyHash(hash);
  hash = 0;
}

HmacContext::HmacContext(HCRYPTPROV provider, ALG_ID algorithm, const ByteVector& key)
    : provider(provider), algorithm(algorithm) {
  // Keys longer than the 64-byte block are hashed first, so a 100-byte key becomes a 20-byte SHA-1
  // digest. Every key is then zero-filled to 64 bytes.
  ByteVector blockKey(key);
  if (blockKey.size() > HMAC_BLOCK_LENGTH) {
    HashHolder holder{createHash(provider, algorithm, key)};
    getHashValue(holder.hash, blockKey);
  }
  blockKey.resize(HMAC_BLOCK_LENGTH, 0x00);
  innerPad.resize(HMAC_BLOCK_LENGTH);
  outerPad.resize(HMAC_BLOCK_LENGTH);
  for (size_t i = 0; i < HMAC_BLOCK_LENGTH; ++i) {
    // 0x36 and 0x5C are the RFC 2104 inner and outer pad bytes.
    innerPad[i] = blockKey[i] ^ 0x36;
    outerPad[i] = blockKey[i] ^ 0x5C;
  }
}

void HmacContext::compute(const ByteVector& data, ByteVector& out) {
  ByteVector inner;
  {
    // Computes H(outer pad, H(inner pad, data)). The inner holder's scope closes before the outer
    // hash is created, so only one hash handle is open at a time.
    HashHolder holder{createHash(provider, algorithm, innerPad)};
    hashData(holder.hash, data);
    getHashValue(holder.hash, inner);
  }
  HashHolder holder{createHash(provider, algorithm, outerPad)};
  hashData(holder.hash, inner);
  getHashValue(holder.hash, out);
}

void hmac(CryptoProvider& crypto, int algorithm, const ByteVector& data, const ByteVector& key, ByteVector& out) {
  ALG_ID algorithmId;
  // Maps the plug-in's HMAC numbers to CryptoAPI ids. Any other value, including the -1 of the
  // table's empty entry, is a logic error.
  switch (algorithm) {
    case HMAC_ALGORITHM_MD5:
      algorithmId = CALG_MD5;
      break;
    case HMAC_ALGORITHM_SHA1:
      algorithmId = CALG_SHA1;
      break;
    default:
      throw std::logic_error("Unknown HMAC algorithm ID");
  }
  // Each call builds a fresh context, so the pads are recomputed from the key every time.
  HmacContext context(crypto.provider, algorithmId, key);
  context.compute(data, out);
}

void md5Digest(CryptoProvider& crypto, const ByteVector& data, ByteVector& out) {
  HashHolder holder{createHash(crypto.provider, CALG_MD5, data)};
  getHashValue(holder.hash, out);
}

void generateRandom(CryptoProvider& crypto, unsigned char* out, size_t length) {
  if (!CryptGenRandom(crypto.provider, static_cast<DWORD>(length), out))
    throw WinApiError("CryptGenRandom", GetLastError());
}

void generateRandom16(CryptoProvider& crypto, ByteVector& out) {
  out.resize(RANDOM_LENGTH);
  generateRandom(crypto, out.data(), RANDOM_LENGTH);
}

void importAesKey(const ByteVector& iv, HCRYPTKEY& key, HCRYPTPROV provider, const ByteVector& keyBytes) {
  // Only 128-bit keys and IVs are accepted, and both checks run before any handle is created.
  if (keyBytes.size() != AES_KEY_LENGTH) throw std::logic_error("Invalid key length. Expected 128b");
  if (iv.size() != AES_IV_LENGTH) throw std::logic_error("Invalid IV length. Expected 128b");
  // PLAINTEXTKEYBLOB: blob header, key length, key bytes.
  ByteVector blob = {PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0x00, 0x00, 0x0E, 0x66, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00};
  // The key bytes follow the fixed 12-byte header. The blob is a cleansing vector, so this copy of
  // the raw key is wiped when the blob is freed.
  appendVector(blob, keyBytes);
  if (!CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key))
    throw WinApiError("CryptImportKey", GetLastError());
  // The IV is set on the new key handle, so each createAesKey starts its own CBC chain.
  if (!CryptSetKeyParam(key, KP_IV, iv.data(), 0)) throw WinApiError("CryptSetKeyParam(IV)", GetLastError());
}

HCRYPTKEY createAesKey(CryptoProvider& crypto, const ByteVector& key, const ByteVector& iv) {
  AesKeyHolder holder{0};
  importAesKey(iv, holder.key, crypto.provider, key);
  HCRYPTKEY created = holder.key;
  holder.key = 0;
  return created;
}

void destroyAesKey(HCRYPTKEY& key) {
  if (key != 0) CryptDestroyKey(key);
  key = 0;
}

void encryptBlocks(const ByteVector& plaintext, HCRYPTKEY key, ByteVector& out) {
  // No padding is added here. Callers must already pad to a multiple of 16 bytes, and the final
  // flag FALSE keeps the provider from adding any.
  if (plaintext.size() % AES_BLOCK_LENGTH != 0) throw std::runtime_error("encrypt: incorrect data length");
  out = plaintext;
  if (plaintext.empty()) return;  // the service is never called with an empty buffer
  DWORD dataLength = static_cast<DWORD>(plaintext.size());
  // Encrypts in place in out. On ERROR_MORE_DATA the provider has written the size it needs into
  // dataLength, so out is grown to that size, the length is reset to the plaintext size and the
  // call is repeated.
  if (!CryptEncrypt(key, 0, FALSE, 0, out.data(), &dataLength, static_cast<DWORD>(out.size()))) {
    DWORD code = GetLastError();
    if (code != ERROR_MORE_DATA) throw WinApiError("CryptEncrypt 1st", code);
    if (dataLength > out.size()) out.resize(dataLength, 0x00);
    dataLength = static_cast<DWORD>(plaintext.size());
    if (!CryptEncrypt(key, 0, FALSE, 0, out.data(), &dataLength, static_cast<DWORD>(out.size())))
      throw WinApiError("CryptEncrypt 2nd", GetLastError());
  }
  // Trims back to the plaintext length: unpadded CBC returns as many bytes as it takes in.
  out.resize(plaintext.size());
}

void decryptBlocks(const ByteVector& ciphertext, ByteVector& out, HCRYPTKEY key) {
  out = ciphertext;
  if (ciphertext.empty()) return;  // the service is never called with an empty buffer
  DWORD dataLength = static_cast<DWORD>(ciphertext.size());
  // With the final flag FALSE the provider strips no padding, so out keeps the ciphertext length
  // and the caller removes the confidentiality pad.
  if (!CryptDecrypt(key, 0, FALSE, 0, out.data(), &dataLength)) throw WinApiError("CryptDecrypt", GetLastError());
}

void aesEncrypt(const ByteVector& key, CryptoProvider& crypto, const ByteVector& iv, const ByteVector& plaintext,
                ByteVector& out) {
  // Each call imports a new key handle, which the holder destroys on return or on throw.
  AesKeyHolder holder{createAesKey(crypto, key, iv)};
  encryptBlocks(plaintext, holder.key, out);
}

void aesDecrypt(const ByteVector& key, CryptoProvider& crypto, const ByteVector& iv, const ByteVector& ciphertext,
                ByteVector& out) {
  AesKeyHolder holder{createAesKey(crypto, key, iv)};
  decryptBlocks(ciphertext, out, holder.key);
}

bool digestsMatch(const unsigned char* received, const unsigned char* expected, size_t length) {
  // CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not
  // reveal where a mismatch is.
  return CRYPTO_memcmp(received, expected, length) == 0;
}

}  // namespace RmcppTransportPlugin
