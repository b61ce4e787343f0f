/*
 * Implements a subset of the Windows CryptoAPI on OpenSSL's libcrypto: algorithm enumeration, MD5
 * and SHA-1 hashing, random bytes, and raw AES-128-CBC over whole blocks. Each handle is a
 * heap-allocated Provider, Hash or Key cast to the handle type, and a 0 handle is rejected. Every
 * failure sets the last error through fail() and returns FALSE. Creating a hash, importing a key
 * and generating random bytes all need a nonzero provider, though the created objects keep no link
 * to it. A Key carries its CBC chain between calls, so successive CryptEncrypt calls continue one
 * stream.
 */
#include "CryptoApi.h"

#include <cstring>
#include <new>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

// Set through fail() whenever a handle argument is 0.
const DWORD ERROR_INVALID_HANDLE_CODE = 6;
const size_t AES_128_KEY_LENGTH = 16;
const size_t AES_BLOCK = 16;

struct Algorithm {
  ALG_ID id;
  DWORD bits;
  const char* name;     // as the provider reports it
  const char* libName;  // as libcrypto knows it
};

// The table order is the order CryptGetProvParam reports; name is copied with its terminator into
// szName, and libName is used only for the availability check.
const Algorithm algorithms[] = {
    {CALG_MD5, 128, "MD5", "MD5"},
    {CALG_SHA1, 160, "SHA-1", "SHA1"},
    {CALG_AES_128, 128, "AES 128", "AES-128-CBC"},
};

// The provider's only state is the enumeration cursor into algorithms.
struct Provider {
  size_t nextAlgorithm = 0;
};

// After the first value read, finished is set and the digest is cached in value, so later reads
// repeat it and further data is refused.
struct Hash {
  EVP_MD_CTX* context = nullptr;
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int valueLength = 0;
  bool finished = false;
};

// Key and the CBC chain value carried from one call to the next.
struct Key {
  unsigned char key[AES_128_KEY_LENGTH];
  unsigned char chain[AES_BLOCK];
};

// Sets the last error and returns FALSE, so callers can write return fail(code).
BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Fetches from the default library context each time enumeration reaches the entry and frees the
// object at once; only whether the fetch succeeded matters.
bool available(const Algorithm& algorithm) {
  if (algorithm.id == CALG_AES_128) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, algorithm.libName, nullptr);
    EVP_CIPHER_free(cipher);
    return cipher != nullptr;
  }
  EVP_MD* digest = EVP_MD_fetch(nullptr, algorithm.libName, nullptr);
  EVP_MD_free(digest);
  return digest != nullptr;
}

// Only MD5 and SHA-1 can be hashed; CALG_AES_128 or any other id yields nullptr, which
// CryptCreateHash reports as NTE_BAD_ALGID.
const EVP_MD* digestOf(ALG_ID algorithm) {
  switch (algorithm) {
    case CALG_MD5:
      return EVP_md5();
    case CALG_SHA1:
      return EVP_sha1();
    default:
      return nullptr;
  }
}

// One CBC pass over whole blocks, in place, starting from the key's chain value.
BOOL cbcInPlace(Key& key, BYTE* data, DWORD length, bool encrypt) {
  // Lengths must be whole 16-byte blocks, so 20 bytes give NTE_BAD_DATA; 0 bytes succeed and leave
  // the chain unchanged.
  if (length % AES_BLOCK != 0) return fail(NTE_BAD_DATA);
  if (length == 0) return TRUE;
  unsigned char nextChain[AES_BLOCK];
  // Decrypting in place overwrites the last ciphertext block, which becomes the next chain value,
  // so it is saved first; when encrypting, the last output block is the chain and is taken
  // afterwards.
  if (!encrypt) std::memcpy(nextChain, data + length - AES_BLOCK, AES_BLOCK);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) return fail(NTE_FAIL);
  int written = 0;
  // Padding is off and no final call is made, so one update must write exactly length bytes.
  bool ok = EVP_CipherInit_ex(context, EVP_aes_128_cbc(), nullptr, key.key, key.chain, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
            EVP_CipherUpdate(context, data, &written, data, static_cast<int>(length)) == 1 &&
            written == static_cast<int>(length);
  EVP_CIPHER_CTX_free(context);
  if (!ok) return fail(NTE_FAIL);
  if (encrypt) std::memcpy(nextChain, data + length - AES_BLOCK, AES_BLOCK);
  std::memcpy(key.chain, nextChain, AES_BLOCK);
  return TRUE;
}

}  // namespace

BOOL CryptAcquireContextA(HCRYPTPROV* provider, const char* /*container*/, const char* /*providerName*/, DWORD type,
                          DWORD flags) {
  if (provider == nullptr) return fail(ERROR_INVALID_PARAMETER);
  *provider = 0;
  // *provider is already 0 here, so every failure leaves the caller a 0 handle; only PROV_RSA_AES
  // is accepted.
  if (type != PROV_RSA_AES) return fail(NTE_BAD_TYPE);
  if ((flags & ~(CRYPT_SILENT | CRYPT_NEWKEYSET)) != 0) return fail(NTE_BAD_FLAGS);
  // Explicitly: libcrypto's exit cleanup is then registered before the exit handlers of callers
  // that use a context, and runs after them.
  if (OPENSSL_init_crypto(0, nullptr) != 1) return fail(NTE_FAIL);
  Provider* created = new (std::nothrow) Provider;
  if (created == nullptr) return fail(ERROR_NOT_ENOUGH_MEMORY);
  *provider = reinterpret_cast<HCRYPTPROV>(created);
  return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD /*flags*/) {
  if (provider == 0) return fail(ERROR_INVALID_HANDLE_CODE);
  delete reinterpret_cast<Provider*>(provider);
  return TRUE;
}

// A null data pointer only asks for the record size. A buffer that is too small gets
// ERROR_MORE_DATA and the needed size without moving the cursor. CRYPT_FIRST restarts the
// enumeration, and unavailable algorithms are skipped. With all three available, the calls yield
// MD5, SHA-1, AES 128, then ERROR_NO_MORE_ITEMS until CRYPT_FIRST is passed again.
BOOL CryptGetProvParam(HCRYPTPROV provider, DWORD param, BYTE* data, DWORD* dataLength, DWORD flags) {
  if (provider == 0) return fail(ERROR_INVALID_HANDLE_CODE);
  if (param != PP_ENUMALGS || dataLength == nullptr) return fail(ERROR_INVALID_PARAMETER);
  Provider& state = *reinterpret_cast<Provider*>(provider);
  if (data == nullptr) {
    *dataLength = sizeof(PROV_ENUMALGS);
    return TRUE;
  }
  if (*dataLength < sizeof(PROV_ENUMALGS)) {
    *dataLength = sizeof(PROV_ENUMALGS);
    return fail(ERROR_MORE_DATA);
  }
  if ((flags & CRYPT_FIRST) != 0) state.nextAlgorithm = 0;
  const size_t count = sizeof(algorithms) / sizeof(algorithms[0]);
  while (state.nextAlgorithm < count && !available(algorithms[state.nextAlgorithm])) ++state.nextAlgorithm;
  if (state.nextAlgorithm >= count) return fail(ERROR_NO_MORE_ITEMS);
  const Algorithm& algorithm = algorithms[state.nextAlgorithm++];
  PROV_ENUMALGS record{};
  record.aiAlgid = algorithm.id;
  record.dwBitLen = algorithm.bits;
  // The length includes the terminator: "SHA-1" gives 6.
  record.dwNameLen = static_cast<DWORD>(std::strlen(algorithm.name) + 1);
  std::memcpy(record.szName, algorithm.name, record.dwNameLen);
  std::memcpy(data, &record, sizeof(record));
  *dataLength = sizeof(record);
  return TRUE;
}

BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash) {
  if (hash == nullptr) return fail(ERROR_INVALID_PARAMETER);
  *hash = 0;
  if (provider == 0) return fail(ERROR_INVALID_HANDLE_CODE);
  // Only unkeyed hashes with no flags are supported.
  if (key != 0) return fail(NTE_BAD_KEY);
  if (flags != 0) return fail(NTE_BAD_FLAGS);
  const EVP_MD* digest = digestOf(algorithm);
  if (digest == nullptr) return fail(NTE_BAD_ALGID);
  Hash* created = new (std::nothrow) Hash;
  if (created == nullptr) return fail(ERROR_NOT_ENOUGH_MEMORY);
  created->context = EVP_MD_CTX_new();
  if (created->context == nullptr || EVP_DigestInit_ex(created->context, digest, nullptr) != 1) {
    // Also reached when EVP_MD_CTX_new failed, since EVP_MD_CTX_free accepts a null context.
    EVP_MD_CTX_free(created->context);
    delete created;
    return fail(NTE_BAD_ALGID);
  }
  *hash = reinterpret_cast<HCRYPTHASH>(created);
  return TRUE;
}

BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD dataLength, DWORD flags) {
  if (hash == 0) return fail(ERROR_INVALID_HANDLE_CODE);
  if (flags != 0) return fail(NTE_BAD_FLAGS);
  if (data == nullptr && dataLength != 0) return fail(ERROR_INVALID_PARAMETER);
  Hash& state = *reinterpret_cast<Hash*>(hash);
  if (state.finished) return fail(NTE_BAD_HASH);
  if (dataLength != 0 && EVP_DigestUpdate(state.context, data, dataLength) != 1) return fail(NTE_FAIL);
  return TRUE;
}

BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* dataLength, DWORD flags) {
  if (hash == 0) return fail(ERROR_INVALID_HANDLE_CODE);
  if (param != HP_HASHVAL || dataLength == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (flags != 0) return fail(NTE_BAD_FLAGS);
  Hash& state = *reinterpret_cast<Hash*>(hash);
  // The size comes from the context's digest: 16 bytes for MD5 and 20 for SHA-1.
  DWORD size = static_cast<DWORD>(EVP_MD_CTX_get_size(state.context));
  if (data == nullptr) {
    *dataLength = size;
    return TRUE;
  }
  if (*dataLength < size) {
    *dataLength = size;
    return fail(ERROR_MORE_DATA);
  }
  // Finalises only once; later calls copy the cached value, so reading the hash twice gives the
  // same bytes.
  if (!state.finished) {
    if (EVP_DigestFinal_ex(state.context, state.value, &state.valueLength) != 1) return fail(NTE_FAIL);
    state.finished = true;
  }
  std::memcpy(data, state.value, state.valueLength);
  *dataLength = state.valueLength;
  return TRUE;
}

BOOL CryptDestroyHash(HCRYPTHASH hash) {
  if (hash == 0) return fail(ERROR_INVALID_HANDLE_CODE);
  Hash* state = reinterpret_cast<Hash*>(hash);
  EVP_MD_CTX_free(state->context);
  // Wipes the cached digest before the memory is freed.
  OPENSSL_cleanse(state->value, sizeof(state->value));
  delete state;
  return TRUE;
}

BOOL CryptGenRandom(HCRYPTPROV provider, DWORD length, BYTE* buffer) {
  if (provider == 0) return fail(ERROR_INVALID_HANDLE_CODE);
  if (buffer == nullptr && length != 0) return fail(ERROR_INVALID_PARAMETER);
  // A length of 0 succeeds without touching the buffer.
  if (length != 0 && RAND_bytes(buffer, static_cast<int>(length)) != 1) return fail(NTE_FAIL);
  return TRUE;
}

BOOL CryptImportKey(HCRYPTPROV provider, const BYTE* blob, DWORD blobLength, HCRYPTKEY publicKey, DWORD flags,
                    HCRYPTKEY* key) {
  if (key == nullptr) return fail(ERROR_INVALID_PARAMETER);
  *key = 0;
  if (provider == 0) return fail(ERROR_INVALID_HANDLE_CODE);
  if (publicKey != 0 || flags != 0) return fail(NTE_BAD_FLAGS);
  // The blob is laid out as a BLOBHEADER, a DWORD key length and the key bytes; exactly 16 key
  // bytes and no trailing bytes are accepted.
  const size_t header = sizeof(BLOBHEADER) + sizeof(DWORD);
  if (blob == nullptr || blobLength < header) return fail(NTE_BAD_DATA);
  BLOBHEADER blobHeader;
  DWORD keyLength;
  std::memcpy(&blobHeader, blob, sizeof(blobHeader));
  std::memcpy(&keyLength, blob + sizeof(blobHeader), sizeof(keyLength));
  if (blobHeader.bType != PLAINTEXTKEYBLOB || blobHeader.bVersion != CUR_BLOB_VERSION) return fail(NTE_BAD_TYPE);
  if (blobHeader.aiKeyAlg != CALG_AES_128) return fail(NTE_BAD_ALGID);
  if (keyLength != AES_128_KEY_LENGTH || blobLength != header + keyLength) return fail(NTE_BAD_DATA);
  Key* created = new (std::nothrow) Key;
  if (created == nullptr) return fail(ERROR_NOT_ENOUGH_MEMORY);
  std::memcpy(created->key, blob + header, AES_128_KEY_LENGTH);
  // The chain starts at zero until CryptSetKeyParam with KP_IV replaces it.
  std::memset(created->chain, 0, AES_BLOCK);
  *key = reinterpret_cast<HCRYPTKEY>(created);
  return TRUE;
}

BOOL CryptSetKeyParam(HCRYPTKEY key, DWORD param, const BYTE* data, DWORD flags) {
  if (key == 0) return fail(ERROR_INVALID_HANDLE_CODE);
  if (param != KP_IV || data == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if (flags != 0) return fail(NTE_BAD_FLAGS);
  // Always copies 16 bytes, so data must hold a full block.
  std::memcpy(reinterpret_cast<Key*>(key)->chain, data, AES_BLOCK);
  return TRUE;
}

// Only non-final calls over whole blocks are offered: this provider adds and strips no padding.
BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* dataLength,
                  DWORD bufferLength) {
  if (key == 0) return fail(ERROR_INVALID_HANDLE_CODE);
  // final must be FALSE, so no padding is ever added; output length equals input length and
  // *dataLength is left as it is.
  if (hash != 0 || final != FALSE || flags != 0) return fail(NTE_BAD_FLAGS);
  if (dataLength == nullptr || (data == nullptr && *dataLength != 0)) return fail(ERROR_INVALID_PARAMETER);
  if (bufferLength < *dataLength) return fail(ERROR_MORE_DATA);
  return cbcInPlace(*reinterpret_cast<Key*>(key), data, *dataLength, true);
}

BOOL CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* dataLength) {
  if (key == 0) return fail(ERROR_INVALID_HANDLE_CODE);
  if (hash != 0 || final != FALSE || flags != 0) return fail(NTE_BAD_FLAGS);
  if (dataLength == nullptr || (data == nullptr && *dataLength != 0)) return fail(ERROR_INVALID_PARAMETER);
  // Takes no buffer length, since output never exceeds input, and uses the same chain as
  // encryption.
  return cbcInPlace(*reinterpret_cast<Key*>(key), data, *dataLength, false);
}

BOOL CryptDestroyKey(HCRYPTKEY key) {
  if (key == 0) return fail(ERROR_INVALID_HANDLE_CODE);
  Key* state = reinterpret_cast<Key*>(key);
  // Wipes the key bytes and the chain before freeing.
  OPENSSL_cleanse(state, sizeof(*state));
  delete state;
  return TRUE;
}
