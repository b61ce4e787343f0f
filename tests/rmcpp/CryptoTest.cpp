/*
 * Checks the plug-in's cryptographic wrappers against fixed known answers and exact refusal texts:
 * HMAC under SHA-1 and MD5, plain MD5 digests, 16-byte random draws, AES-128 in CBC mode, the
 * shared provider and byte-wise digest comparison. The helpers hmacOf and md5Of turn the wrappers'
 * out-parameter calls into returned vectors. failureText turns a thrown std::exception into its
 * what() text, so tables of cases can compare messages. Every call goes through getCrypto(), which
 * the provider test expects to return one and the same object each time.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "CryptoProvider.h"
#include "RmcppIpmiSession.h"
#include "TestSupport.h"
#include "WinError.h"

using namespace RmcppTransportPlugin;
using RmcppTest::hexBytes;
using RmcppTest::repeated;
using RmcppTest::textBytes;

namespace {

// The wrapper takes the data before the key, so the two arguments swap places relative to this
// helper's own order.
ByteVector hmacOf(int algorithm, const ByteVector& key, const ByteVector& data) {
  ByteVector out;
  hmac(getCrypto(), algorithm, data, key, out);
  return out;
}

ByteVector md5Of(const ByteVector& data) {
  ByteVector out;
  md5Digest(getCrypto(), data, out);
  return out;
}

// Returns "no failure" when the call returns normally; only exceptions derived from std::exception
// become text, and anything else leaves the test.
template <typename Call>
std::string failureText(Call call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no failure";
}

// A null sha1 or md5 text means the case is not checked under that algorithm, which lets cases 1,
// 3 and 5 give one key length per digest.
struct HmacCase {
  const char* name;
  ByteVector key;
  ByteVector data;
  const char* sha1;
  const char* md5;
};

// RFC 2202: the MD5 keys of cases 1, 3 and 5 are 16 bytes where SHA-1's are 20.
std::vector<HmacCase> rfc2202Cases() {
  ByteVector key25;
  // The 25-byte key of case 4 counts up 01h, 02h, ... 19h; the counter stops at 25, so the
  // unsigned char never wraps.
  for (unsigned char b = 1; b <= 25; ++b) key25.push_back(b);
  return {
      {"1", repeated(0x0b, 20), textBytes("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00", nullptr},
      {"1 md5", repeated(0x0b, 16), textBytes("Hi There"), nullptr, "9294727a3638bb1c13f48ef8158bfc9d"},
      {"2", textBytes("Jefe"), textBytes("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
       "750c783e6ab0b503eaa86e310a5db738"},
      {"3", repeated(0xaa, 20), repeated(0xdd, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3", nullptr},
      {"3 md5", repeated(0xaa, 16), repeated(0xdd, 50), nullptr, "56be34521d144c88dbb8c733f0e8b3f6"},
      {"4", key25, repeated(0xcd, 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da", "697eaf0aca3a3aea3a75164746ffaa79"},
      {"5", repeated(0x0c, 20), textBytes("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04", nullptr},
      {"5 md5", repeated(0x0c, 16), textBytes("Test With Truncation"), nullptr, "56461ef2342edc00f9bab995690efd4c"},
      {"6", repeated(0xaa, 80), textBytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112", "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {"7", repeated(0xaa, 80),
       textBytes("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91", "6f630fad67cda0ee1fb1f562db3aa53e"},
  };
}

}  // namespace

TEST(Crypto, HmacKnownAnswersOfRfc2202) {
  for (const HmacCase& entry : rfc2202Cases()) {
    if (entry.sha1) {
      EXPECT_EQ(hmacOf(HMAC_ALGORITHM_SHA1, entry.key, entry.data), hexBytes(entry.sha1)) << entry.name;
    }
    if (entry.md5) {
      EXPECT_EQ(hmacOf(HMAC_ALGORITHM_MD5, entry.key, entry.data), hexBytes(entry.md5)) << entry.name;
    }
  }
}

// The table's SHA1-96 entry supplies both the algorithm and the check length, so this ties that
// entry to a 12-byte truncation: the expected bytes are the first 12 of case 5's full SHA-1
// answer, and the MD5 half cuts case 5's MD5 answer the same way.
TEST(Crypto, TruncatedHmacOfRfc2202Case5) {
  ByteVector sha1 = hmacOf(rakpAlgorithmTable[HMAC_SHA1_96].hmacAlgorithm, repeated(0x0c, 20),
                           textBytes("Test With Truncation"));
  sha1.resize(rakpAlgorithmTable[HMAC_SHA1_96].integrityCheckLength);
  EXPECT_EQ(sha1, hexBytes("4c1a03424b55e07fe7f27be1"));
  ByteVector md5 = hmacOf(HMAC_ALGORITHM_MD5, repeated(0x0c, 16), textBytes("Test With Truncation"));
  md5.resize(12);
  EXPECT_EQ(md5, hexBytes("56461ef2342edc00f9bab995"));
}

TEST(Crypto, HmacKeyLengthsAroundTheBlock) {
  ByteVector data = textBytes("key length");
  for (int algorithm : {HMAC_ALGORITHM_MD5, HMAC_ALGORITHM_SHA1}) {
    // A 65-byte key is one byte over the 64-byte block of both digests, so HMAC must first hash
    // it; the HMAC under the key's own digest must then come out the same.
    ByteVector key65 = repeated(0x5a, 65);
    ByteVector hashedKey;
    HCRYPTHASH hash = createHash(getCrypto().provider, algorithm == HMAC_ALGORITHM_MD5 ? CALG_MD5 : CALG_SHA1, key65);
    getHashValue(hash, hashedKey);
    destroyHash(hash);
    // destroyHash must leave the handle it was given at zero.
    EXPECT_EQ(hash, 0u);
    EXPECT_EQ(hmacOf(algorithm, key65, data), hmacOf(algorithm, hashedKey, data));

    // 64 bytes are used unchanged: different from the HMAC under their hash.
    ByteVector key64 = repeated(0x5a, 64);
    ByteVector hashed64;
    hash = createHash(getCrypto().provider, algorithm == HMAC_ALGORITHM_MD5 ? CALG_MD5 : CALG_SHA1, key64);
    getHashValue(hash, hashed64);
    destroyHash(hash);
    EXPECT_NE(hmacOf(algorithm, key64, data), hmacOf(algorithm, hashed64, data));
  }
  // An empty key is the key of 64 zero bytes.
  EXPECT_EQ(hmacOf(HMAC_ALGORITHM_SHA1, ByteVector{}, data), hmacOf(HMAC_ALGORITHM_SHA1, repeated(0, 64), data));
}

TEST(Crypto, HmacRefusesUnknownAlgorithms) {
  // The hash id of the table's first entry, 2 and 99 are all refused with the same text; -1 is
  // also checked to throw a std::logic_error.
  for (int algorithm : {rakpAlgorithmTable[0].hmacAlgorithm, 2, 99})
    EXPECT_EQ(failureText([&] { hmacOf(algorithm, textBytes("k"), textBytes("d")); }), "Unknown HMAC algorithm ID");
  EXPECT_THROW(hmacOf(-1, ByteVector{}, ByteVector{}), std::logic_error);
}

TEST(Crypto, Md5KnownAnswersOfRfc1321) {
  struct Case {
    const char* text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& entry : cases) EXPECT_EQ(md5Of(textBytes(entry.text)), hexBytes(entry.digest)) << entry.text;
}

TEST(Crypto, RandomBytesAreSixteenAndFresh) {
  // first starts with one byte, so the size check shows that generateRandom16 replaces the
  // contents rather than appending to them.
  ByteVector first = hexBytes("01");
  ByteVector second;
  generateRandom16(getCrypto(), first);
  generateRandom16(getCrypto(), second);
  EXPECT_EQ(first.size(), 16u);
  EXPECT_EQ(second.size(), 16u);
  // Two fresh 128-bit draws agree with a chance of 2^-128, so equality here means the source
  // repeats itself.
  EXPECT_NE(first, second);
}

namespace {

// NIST SP 800-38A, F.2.1 (CBC-AES128.Encrypt) and F.2.2 (CBC-AES128.Decrypt).
const ByteVector nistKey = hexBytes("2b7e151628aed2a6abf7158809cf4f3c");
const ByteVector nistIv = hexBytes("000102030405060708090a0b0c0d0e0f");
// hexBytes skips the spaces, so the plaintext and the ciphertext are four 16-byte blocks each.
const ByteVector nistPlaintext = hexBytes(
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
const ByteVector nistCiphertext = hexBytes(
    "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7");

}  // namespace

TEST(Crypto, AesCbcKnownAnswersOfSp800_38A) {
  ByteVector out;
  aesEncrypt(nistKey, getCrypto(), nistIv, nistPlaintext, out);
  EXPECT_EQ(out, nistCiphertext);
  // out still holds the ciphertext here; the comparison shows that aesDecrypt replaces its output
  // rather than appending to it.
  aesDecrypt(nistKey, getCrypto(), nistIv, nistCiphertext, out);
  EXPECT_EQ(out, nistPlaintext);

  // No chaining state carries over: the same call twice gives the same ciphertext,
  // and the first block depends only on the IV and the first plaintext block.
  ByteVector again;
  aesEncrypt(nistKey, getCrypto(), nistIv, nistPlaintext, again);
  EXPECT_EQ(again, nistCiphertext);
  ByteVector firstTwo(nistPlaintext.begin(), nistPlaintext.begin() + 32);
  // Only the last byte of the second block is flipped: in CBC the first ciphertext block depends
  // on nothing after it, so it must match, while the second must change.
  firstTwo[31] ^= 0xFF;
  aesEncrypt(nistKey, getCrypto(), nistIv, firstTwo, out);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(ByteVector(out.begin(), out.begin() + 16), ByteVector(nistCiphertext.begin(), nistCiphertext.begin() + 16));
  EXPECT_NE(ByteVector(out.begin() + 16, out.end()), ByteVector(nistCiphertext.begin() + 16, nistCiphertext.begin() + 32));
}

TEST(Crypto, AesRefusals) {
  ByteVector out;
  const ByteVector block(16, 0x00);
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* text;
  };
  // The key length is checked before the IV, because a 15-byte key with a 15-byte IV reports the
  // key. A 15-byte plaintext is refused by the wrapper itself, while 17 bytes of ciphertext reach
  // CryptDecrypt and come back with its error code.
  const Case cases[] = {
      {"short key and IV", [&] { aesEncrypt(repeated(1, 15), getCrypto(), repeated(1, 15), block, out); },
       "Invalid key length. Expected 128b"},
      {"long key", [&] { aesDecrypt(repeated(1, 17), getCrypto(), nistIv, block, out); },
       "Invalid key length. Expected 128b"},
      {"short IV", [&] { aesEncrypt(nistKey, getCrypto(), repeated(1, 15), block, out); },
       "Invalid IV length. Expected 128b"},
      {"partial block", [&] { aesEncrypt(nistKey, getCrypto(), nistIv, repeated(1, 15), out); },
       "encrypt: incorrect data length"},
      {"partial ciphertext", [&] { aesDecrypt(nistKey, getCrypto(), nistIv, repeated(1, 17), out); },
       "WINAPI CryptDecrypt failed rc: 80090005 (Bad Data.)"},
  };
  for (const Case& entry : cases) EXPECT_EQ(failureText(entry.call), entry.text) << entry.name;
  // The key-length refusal is a std::logic_error, while the decryption failure is a
  // TransportPlugin::WinApiError carrying the Windows code.
  EXPECT_THROW(aesEncrypt(repeated(1, 15), getCrypto(), nistIv, block, out), std::logic_error);
  EXPECT_THROW(aesDecrypt(nistKey, getCrypto(), nistIv, repeated(1, 17), out), TransportPlugin::WinApiError);
}

TEST(Crypto, ProviderIsCreatedOnceAndOffersTheThreeAlgorithms) {
  CryptoProvider& first = getCrypto();
  EXPECT_EQ(&first, &getCrypto());
  EXPECT_NE(first.provider, 0u);
  EXPECT_NO_THROW(checkAlgorithms(first));
}

TEST(Crypto, DigestComparison) {
  ByteVector digest = hexBytes("0102030405");
  EXPECT_TRUE(digestsMatch(digest.data(), hexBytes("0102030405").data(), 5));
  // Only the fifth byte differs, so the comparison must cover the full count of five bytes it is
  // given.
  EXPECT_FALSE(digestsMatch(digest.data(), hexBytes("0102030406").data(), 5));
}
