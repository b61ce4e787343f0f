// The IPMI 2.0 session header as held in memory (datagram offsets 4 to 13).
#pragma once

#include <cstdint>

namespace RmcppTransportPlugin {

enum AuthType : uint32_t { AUTH_TYPE_RMCPP = 0x06 };

struct SessionHeader {
  AuthType authType;
  unsigned char payloadType;
  unsigned char sessionId[4];
  unsigned char sequence[4];
};

}  // namespace RmcppTransportPlugin
