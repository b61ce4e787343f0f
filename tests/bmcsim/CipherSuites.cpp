/*
 * Holds the table of standard RMCP+ cipher suites and looks a suite up by its ID or by its three
 * algorithm numbers. The ID lookup returns any listed suite, implemented or not. The algorithm
 * lookup considers only suites marked implemented, so a request for algorithms that bmcsim cannot
 * run finds nothing.
 */
#include "CipherSuites.h"

#include "Wire.h"

namespace bmcsim {

namespace {

// These are algorithm numbers used only by suites marked not implemented.
constexpr uint8_t kRc4_128 = 2, kRc4_40 = 3, kAuthSha256 = 3, kIntegSha256_128 = 4;

// IPMI 2.0 cipher suites 0 to 19; bmcsim speaks the nine of DCMI 1.0.
constexpr CipherSuite kSuites[] = {
    {0, algo::kAuthNone, algo::kIntegNone, algo::kConfNone, true},
    {1, algo::kAuthHmacSha1, algo::kIntegNone, algo::kConfNone, true},
    {2, algo::kAuthHmacSha1, algo::kIntegHmacSha1_96, algo::kConfNone, true},
    {3, algo::kAuthHmacSha1, algo::kIntegHmacSha1_96, algo::kConfAesCbc128, true},
    {4, algo::kAuthHmacSha1, algo::kIntegHmacSha1_96, kRc4_128, false},
    {5, algo::kAuthHmacSha1, algo::kIntegHmacSha1_96, kRc4_40, false},
    {6, algo::kAuthHmacMd5, algo::kIntegNone, algo::kConfNone, true},
    {7, algo::kAuthHmacMd5, algo::kIntegHmacMd5_128, algo::kConfNone, true},
    {8, algo::kAuthHmacMd5, algo::kIntegHmacMd5_128, algo::kConfAesCbc128, true},
    {9, algo::kAuthHmacMd5, algo::kIntegHmacMd5_128, kRc4_128, false},
    {10, algo::kAuthHmacMd5, algo::kIntegHmacMd5_128, kRc4_40, false},
    {11, algo::kAuthHmacMd5, algo::kIntegMd5_128, algo::kConfNone, true},
    {12, algo::kAuthHmacMd5, algo::kIntegMd5_128, algo::kConfAesCbc128, true},
    {13, algo::kAuthHmacMd5, algo::kIntegMd5_128, kRc4_128, false},
    {14, algo::kAuthHmacMd5, algo::kIntegMd5_128, kRc4_40, false},
    {15, kAuthSha256, algo::kIntegNone, algo::kConfNone, false},
    {16, kAuthSha256, kIntegSha256_128, algo::kConfNone, false},
    {17, kAuthSha256, kIntegSha256_128, algo::kConfAesCbc128, false},
    {18, kAuthSha256, kIntegSha256_128, kRc4_128, false},
    {19, kAuthSha256, kIntegSha256_128, kRc4_40, false},
};

}  // namespace

std::optional<CipherSuite> findCipherSuite(uint8_t id) {
  for (const CipherSuite& s : kSuites)
    if (s.id == id) return s;
  return std::nullopt;
}

std::optional<CipherSuite> findCipherSuite(uint8_t auth, uint8_t integ, uint8_t conf) {
  for (const CipherSuite& s : kSuites)
    if (s.implemented && s.auth == auth && s.integ == integ && s.conf == conf) return s;
  return std::nullopt;
}

}  // namespace bmcsim
