// The cryptographic operations of the plug-in: HMAC, MD5, random bytes, AES-128-CBC.
#pragma once

#include <cstddef>

#include "ByteVector.h"
#include "CryptoApi.h"

namespace RmcppTransportPlugin {

// RMCP+ algorithm numbers (authentication 0 to 2, integrity 1 and 2) with their hash and lengths.
struct RakpAlgorithm {
  int hmacAlgorithm;  // for hmac(): 0 MD5, 1 SHA-1, -1 none
  int blockSize;
  int digestLength;
  int integrityCheckLength;
  const char* name;
};

extern const RakpAlgorithm rakpAlgorithmTable[3];

enum { HMAC_ALGORITHM_MD5 = 0, HMAC_ALGORITHM_SHA1 = 1 };

// The process-wide provider context; created on first use, released only when the library goes.
class CryptoProvider {
 public:
  CryptoProvider();
  ~CryptoProvider();
  CryptoProvider(const CryptoProvider&) = delete;
  CryptoProvider& operator=(const CryptoProvider&) = delete;

  HCRYPTPROV provider;
};

CryptoProvider& getCrypto();
void acquireAesProvider(HCRYPTPROV& provider);
void checkAlgorithms(const CryptoProvider& crypto);

HCRYPTHASH createHash(HCRYPTPROV provider, ALG_ID algorithm, const ByteVector& data);
void hashData(HCRYPTHASH hash, const ByteVector& data);
void getHashValue(HCRYPTHASH hash, ByteVector& out);
void destroyHash(HCRYPTHASH& hash);

// RFC 2104 HMAC with a 64-byte block over the provider's hashes.
class HmacContext {
 public:
  HmacContext(HCRYPTPROV provider, ALG_ID algorithm, const ByteVector& key);
  void compute(const ByteVector& data, ByteVector& out);

 private:
  HCRYPTPROV provider;
  ALG_ID algorithm;
  ByteVector innerPad;
  ByteVector outerPad;
};

// HMAC of data under key; algorithm 0 MD5 (16 bytes), 1 SHA-1 (20 bytes).
void hmac(CryptoProvider& crypto, int algorithm, const ByteVector& data, const ByteVector& key, ByteVector& out);
void md5Digest(CryptoProvider& crypto, const ByteVector& data, ByteVector& out);
// length bytes of the provider's random source; a failure throws a WinApiError.
void generateRandom(CryptoProvider& crypto, unsigned char* out, size_t length);
void generateRandom16(CryptoProvider& crypto, ByteVector& out);

void importAesKey(const ByteVector& iv, HCRYPTKEY& key, HCRYPTPROV provider, const ByteVector& keyBytes);
HCRYPTKEY createAesKey(CryptoProvider& crypto, const ByteVector& key, const ByteVector& iv);
void destroyAesKey(HCRYPTKEY& key);
void encryptBlocks(const ByteVector& plaintext, HCRYPTKEY key, ByteVector& out);
void decryptBlocks(const ByteVector& ciphertext, ByteVector& out, HCRYPTKEY key);
void aesEncrypt(const ByteVector& key, CryptoProvider& crypto, const ByteVector& iv, const ByteVector& plaintext,
                ByteVector& out);
void aesDecrypt(const ByteVector& key, CryptoProvider& crypto, const ByteVector& iv, const ByteVector& ciphertext,
                ByteVector& out);

// Compares digests in constant time; use it for every received digest or check value.
bool digestsMatch(const unsigned char* received, const unsigned char* expected, size_t length);

}  // namespace RmcppTransportPlugin
