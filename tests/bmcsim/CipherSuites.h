// The standard RMCP+ cipher suites: ID and algorithm numbers.
#pragma once

#include <cstdint>
#include <optional>

namespace bmcsim {

struct CipherSuite {
  uint8_t id;
  uint8_t auth;
  uint8_t integ;
  uint8_t conf;
  bool implemented;  // bmcsim can run a session with it
};

std::optional<CipherSuite> findCipherSuite(uint8_t id);
// The implemented suite with these algorithms, if any.
std::optional<CipherSuite> findCipherSuite(uint8_t auth, uint8_t integ, uint8_t conf);

}  // namespace bmcsim
