// Serial/modem configuration parameters by name.
#pragma once

#include <cstdint>

#include "Wire.h"

namespace bmcsim {

namespace serialcmd {
constexpr uint8_t kGetSerialModemConfiguration = 0x11;  // transport network function
}  // namespace serialcmd

namespace serialparam {
constexpr uint8_t kRevision = 0x11;
constexpr uint8_t kSetInProgress = 0;
constexpr uint8_t kConnectionMode = 3;
constexpr uint8_t kMessagingSettings = 7;  // flow control and DTR; bits 3-0 of byte 2: bit rate
constexpr uint8_t kTerminalModeConfiguration = 0x1D;  // options; line sequences (output 7-4, input 3-0)
// Connection mode: bit 0 basic mode, bit 1 PPP mode, bit 2 terminal mode, bit 7 direct connect
// (clear: modem connect); bits 6-3 reserved.
constexpr uint8_t kBasicMode = 0x01;
constexpr uint8_t kTerminalMode = 0x04;
constexpr uint8_t kDirectConnect = 0x80;
constexpr uint8_t kBitRate115200 = 0x0A;
constexpr uint8_t kLineEditingAndEcho = 0x21;
constexpr uint8_t kCrLfOutCrIn = 0x11;
constexpr uint8_t kChannel = 0x02;  // the default serial channel
}  // namespace serialparam

}  // namespace bmcsim
