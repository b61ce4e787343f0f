// The secrets of recorded RMCP+ sessions, worked out from the datagrams with libcrypto for suites
// with RAKP-HMAC-SHA1 or RAKP-HMAC-MD5: SIK, K1, K2, the RAKP digests, AuthCodes, IVs and the
// plaintext of every encrypted payload. Test code only, independent of the plug-in's codec.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "WireProxy.h"

namespace corvick_test {

inline size_t payloadLength(const Datagram& d) { return d.size() < 16 ? 0 : d[14] | (d[15] << 8); }
inline Datagram payloadOf(const Datagram& d) {
  size_t length = payloadLength(d);
  if (d.size() < 16 + length) return {};
  return Datagram(d.begin() + 16, d.begin() + 16 + static_cast<long>(length));
}
inline unsigned char payloadType(const Datagram& d) { return d.size() > 5 ? d[5] : 0xFF; }
inline Datagram slice(const Datagram& d, size_t from, size_t count) {
  if (d.size() < from + count) throw std::runtime_error("short datagram");
  return Datagram(d.begin() + static_cast<long>(from), d.begin() + static_cast<long>(from + count));
}

inline Datagram hmacOf(bool sha1, const Datagram& key, const Datagram& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  HMAC(sha1 ? EVP_sha1() : EVP_md5(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out,
       &length);
  return Datagram(out, out + length);
}

inline Datagram aesDecrypt(const Datagram& key, const Datagram& iv, const Datagram& ciphertext) {
  Datagram out(ciphertext.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0, m = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_DecryptUpdate(ctx, out.data(), &n, ciphertext.data(), static_cast<int>(ciphertext.size()));
  EVP_DecryptFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

struct WireSecrets {
  std::vector<Datagram> keys;         // SIK, K1, K2 of each session
  std::vector<Datagram> digests;      // RAKP 2 and 3 codes, RAKP 4 check values, AuthCodes
  std::vector<Datagram> ivs;
  std::vector<Datagram> plaintexts;   // decrypted payloads without their confidentiality pad
  int sessions = 0;
};

// sha1: the authentication algorithm is RAKP-HMAC-SHA1 (else MD5); kg empty: the SIK is keyed
// with the password. Throws when a decrypted payload has no valid pad (wrong keys).
inline WireSecrets secretsOf(const std::vector<Datagram>& requests, const std::vector<Datagram>& replies, bool sha1,
                             const std::string& password, const Datagram& kg, size_t authCodeLength) {
  WireSecrets secrets;
  Datagram pw(password.begin(), password.end());
  Datagram k2;
  // Datagrams in the order they crossed are not needed: each session's RAKP 1 precedes its
  // RAKP 2, and its encrypted payloads follow both.
  std::vector<Datagram> rakp1s, rakp2s;
  for (const Datagram& d : requests) if ((payloadType(d) & 0x3F) == 0x12) rakp1s.push_back(payloadOf(d));
  for (const Datagram& d : replies) if ((payloadType(d) & 0x3F) == 0x13) rakp2s.push_back(payloadOf(d));
  size_t n = std::min(rakp1s.size(), rakp2s.size());
  std::vector<Datagram> k2s;
  for (size_t i = 0; i < n; ++i) {
    const Datagram& r1 = rakp1s[i];
    const Datagram& r2 = rakp2s[i];
    Datagram sikInput = slice(r1, 8, 16);                         // Rm
    Datagram rc = slice(r2, 8, 16);
    sikInput.insert(sikInput.end(), rc.begin(), rc.end());
    sikInput.insert(sikInput.end(), r1.begin() + 24, r1.begin() + 25);  // role
    sikInput.insert(sikInput.end(), r1.begin() + 27, r1.end());       // name length and name
    Datagram sik = hmacOf(sha1, kg.empty() ? pw : kg, sikInput);
    Datagram k1 = hmacOf(sha1, sik, Datagram(20, 0x01));
    Datagram k2full = hmacOf(sha1, sik, Datagram(20, 0x02));
    Datagram k2part(k2full.begin(), k2full.begin() + 16);
    secrets.keys.insert(secrets.keys.end(), {sik, k1, k2part});
    k2s.push_back(k2part);
    if (r2.size() > 40) secrets.digests.push_back(Datagram(r2.begin() + 40, r2.end()));
    ++secrets.sessions;
  }
  for (const Datagram& d : requests) {
    if ((payloadType(d) & 0x3F) == 0x14 && payloadOf(d).size() > 8) {
      Datagram p = payloadOf(d);
      secrets.digests.push_back(Datagram(p.begin() + 8, p.end()));
    }
  }
  for (const Datagram& d : replies) {
    if ((payloadType(d) & 0x3F) == 0x15 && payloadOf(d).size() > 8) {
      Datagram p = payloadOf(d);
      secrets.digests.push_back(Datagram(p.begin() + 8, p.end()));
    }
  }
  std::vector<const std::vector<Datagram>*> both = {&requests, &replies};
  for (const auto* list : both) {
    for (const Datagram& d : *list) {
      if ((payloadType(d) & 0x40) != 0 && d.size() >= authCodeLength) {
        secrets.digests.push_back(Datagram(d.end() - static_cast<long>(authCodeLength), d.end()));
      }
      if ((payloadType(d) & 0x80) == 0) continue;
      Datagram p = payloadOf(d);
      if (p.size() < 32) continue;
      Datagram iv(p.begin(), p.begin() + 16);
      Datagram ciphertext(p.begin() + 16, p.end());
      secrets.ivs.push_back(iv);
      // The newest key whose decryption has a valid pad is the session's.
      bool decrypted = false;
      for (auto key = k2s.rbegin(); key != k2s.rend() && !decrypted; ++key) {
        Datagram plain = aesDecrypt(*key, iv, ciphertext);
        size_t pad = plain.back();
        if (pad + 1 > plain.size()) continue;
        bool ok = true;
        for (size_t j = 0; j < pad; ++j) ok = ok && plain[plain.size() - 1 - pad + j] == j + 1;
        if (!ok) continue;
        plain.resize(plain.size() - pad - 1);
        secrets.plaintexts.push_back(plain);
        decrypted = true;
      }
      if (!decrypted) throw std::runtime_error("an encrypted payload decrypts under no session key");
    }
  }
  return secrets;
}

// The forms in which bytes could show in a log: a dump ("[ 0a 1b ]" style, lower case),
// contiguous lower- and upper-case hexadecimal.
inline std::vector<std::string> hexForms(const Datagram& bytes, size_t count) {
  static const char* lower = "0123456789abcdef";
  static const char* upper = "0123456789ABCDEF";
  std::string dump, compactLower, compactUpper;
  for (size_t i = 0; i < std::min(count, bytes.size()); ++i) {
    unsigned char b = bytes[i];
    if (i) dump += ' ';
    dump += lower[b >> 4];
    dump += lower[b & 15];
    compactLower += lower[b >> 4];
    compactLower += lower[b & 15];
    compactUpper += upper[b >> 4];
    compactUpper += upper[b & 15];
  }
  return {dump, compactLower, compactUpper};
}

}  // namespace corvick_test
