// SOL configuration parameters by name.
#pragma once

#include <cstdint>

#include "Wire.h"

namespace bmcsim {

namespace solcmd {
constexpr uint8_t kGetSolConfiguration = 0x22;  // transport network function
}  // namespace solcmd

namespace solparam {
constexpr uint8_t kRevision = 0x01;
constexpr uint8_t kSetInProgress = 0;
constexpr uint8_t kEnable = 1;
constexpr uint8_t kAuthentication = 2;  // bit 7 force encryption, bit 6 force authentication, bits 3-0 privilege
constexpr uint8_t kCharacterAccumulate = 3;  // interval (5 ms units), send threshold
constexpr uint8_t kRetry = 4;                // count (bits 2-0), interval (10 ms units)
constexpr uint8_t kNonVolatileBitRate = 5;   // bits 3-0: 6 9.6k, 7 19.2k, 8 38.4k, 9 57.6k, Ah 115.2k
constexpr uint8_t kVolatileBitRate = 6;
constexpr uint8_t kPayloadChannel = 7;
constexpr uint8_t kPayloadPort = 8;  // little-endian
constexpr uint8_t kBitRate115200 = 0x0A;
}  // namespace solparam

}  // namespace bmcsim
