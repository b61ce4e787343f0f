// The cryptographic service provider calls this code was written against, backed by libcrypto.
//
// Only what a PROV_RSA_AES provider offers here: MD5, SHA-1 and AES-128 (CBC), random bytes.
// Each failing call returns FALSE and leaves its code for GetLastError.
#pragma once

#include <cstdint>

#include "WinTypes.h"

typedef uintptr_t HCRYPTPROV;
typedef uintptr_t HCRYPTHASH;
typedef uintptr_t HCRYPTKEY;
typedef unsigned int ALG_ID;
typedef unsigned char BYTE;

enum : DWORD {
  PROV_RSA_AES = 24,

  CRYPT_NEWKEYSET = 0x00000008,
  CRYPT_SILENT = 0x00000040,

  PP_ENUMALGS = 1,
  CRYPT_FIRST = 1,

  HP_HASHVAL = 0x0002,
  KP_IV = 1,

  PLAINTEXTKEYBLOB = 0x8,
  CUR_BLOB_VERSION = 2,
};

enum : ALG_ID {
  CALG_MD5 = 0x00008003,
  CALG_SHA1 = 0x00008004,
  CALG_AES_128 = 0x0000660e,
};

// Error codes of the provider.
enum : DWORD {
  ERROR_MORE_DATA = 234,
  ERROR_NO_MORE_ITEMS = 259,
  NTE_BAD_DATA = 0x80090005,
  NTE_BAD_HASH = 0x80090002,
  NTE_BAD_KEY = 0x80090003,
  NTE_BAD_LEN = 0x80090004,
  NTE_BAD_ALGID = 0x80090008,
  NTE_BAD_FLAGS = 0x80090009,
  NTE_BAD_TYPE = 0x8009000A,
  NTE_BAD_UID = 0x80090001,
  NTE_BAD_KEYSET = 0x80090016,
  NTE_FAIL = 0x80090020,
  NTE_PROVIDER_DLL_FAIL = 0x8009001D,
};

// One record of the PP_ENUMALGS enumeration.
#pragma pack(push, 1)
struct PROV_ENUMALGS {
  ALG_ID aiAlgid;
  DWORD dwBitLen;
  DWORD dwNameLen;
  char szName[20];
};
#pragma pack(pop)

// Header of a key blob for CryptImportKey.
#pragma pack(push, 1)
struct BLOBHEADER {
  BYTE bType;
  BYTE bVersion;
  uint16_t reserved;
  ALG_ID aiKeyAlg;
};
#pragma pack(pop)

BOOL CryptAcquireContextA(HCRYPTPROV* provider, const char* container, const char* providerName, DWORD type,
                          DWORD flags);
BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags);
BOOL CryptGetProvParam(HCRYPTPROV provider, DWORD param, BYTE* data, DWORD* dataLength, DWORD flags);

BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash);
BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD dataLength, DWORD flags);
BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* dataLength, DWORD flags);
BOOL CryptDestroyHash(HCRYPTHASH hash);

BOOL CryptGenRandom(HCRYPTPROV provider, DWORD length, BYTE* buffer);

BOOL CryptImportKey(HCRYPTPROV provider, const BYTE* blob, DWORD blobLength, HCRYPTKEY publicKey, DWORD flags,
                    HCRYPTKEY* key);
BOOL CryptSetKeyParam(HCRYPTKEY key, DWORD param, const BYTE* data, DWORD flags);
BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* dataLength,
                  DWORD bufferLength);
BOOL CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* dataLength);
BOOL CryptDestroyKey(HCRYPTKEY key);
