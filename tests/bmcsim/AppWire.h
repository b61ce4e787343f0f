// The application network function's commands by name (offsets from the start of the
// request or response data).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Wire.h"

namespace bmcsim {

namespace appcmd {
constexpr uint8_t kGetDeviceId = 0x01;
constexpr uint8_t kGetSystemGuid = 0x37;
constexpr uint8_t kGetChannelAuthCapabilities = 0x38;
constexpr uint8_t kSetSessionPrivilegeLevel = 0x3B;
constexpr uint8_t kCloseSession = 0x3C;
constexpr uint8_t kGetSessionInfo = 0x3D;
constexpr uint8_t kGetChannelInfo = 0x42;
constexpr uint8_t kGetChannelCipherSuites = 0x54;
}  // namespace appcmd

// Get Channel Authentication Capabilities.
namespace authcap {
// Request: channel (bits 3-0, bit 7 asks for IPMI 2.0 data), requested privilege level.
constexpr uint8_t kRequestExtendedBit = 0x80;
constexpr uint8_t kChannelMask = 0x0F;
// Response data: channel, auth type support, status, extended capabilities, OEM ID (3), OEM aux.
constexpr uint8_t kAuthTypeIpmi20Bit = 0x80;     // byte 1
constexpr uint8_t kStatusKgNonZeroBit = 0x20;    // byte 2
constexpr uint8_t kStatusNonNullUsersBit = 0x04;
constexpr uint8_t kStatusNullUsersBit = 0x02;
constexpr uint8_t kStatusAnonymousBit = 0x01;
constexpr uint8_t kExtendedIpmi20Bit = 0x02;     // byte 3
constexpr size_t kResponseSize = 8;
}  // namespace authcap

// Get Channel Cipher Suites.
namespace ciphers {
// Request: channel, payload type, list index (bits 5-0; bit 7 lists by cipher suite).
constexpr uint8_t kListBySuiteBit = 0x80;
constexpr uint8_t kIndexMask = 0x3F;
constexpr size_t kRecordBytesPerResponse = 16;
constexpr uint8_t kStandardRecordStart = 0xC0;
constexpr uint8_t kAuthTag = 0x00, kIntegTag = 0x40, kConfTag = 0x80;
}  // namespace ciphers

// Get Channel Info.
namespace channelinfo {
constexpr uint8_t kMediumLan8023 = 0x04;
constexpr uint8_t kMediumSystemInterface = 0x0C;
constexpr uint8_t kProtocolIpmb = 0x01;
constexpr uint8_t kProtocolKcs = 0x05;
constexpr uint8_t kSessionLess = 0x00;
constexpr uint8_t kMultiSession = 0x80;  // bits 7-6; bits 5-0 the active session count
constexpr uint32_t kIpmiForumIana = 7154;
}  // namespace channelinfo

// Close Session request: the session ID (4 bytes), and a session handle when the ID is 0.

// Get Session Info. Request: the session index, then a handle (index FEh) or an ID (FFh).
namespace sessioninfo {
constexpr size_t kIpAddressSize = 4;
constexpr size_t kMacAddressSize = 6;
constexpr uint8_t kIndexCurrent = 0x00;
constexpr uint8_t kIndexByHandle = 0xFE;
constexpr uint8_t kIndexById = 0xFF;
constexpr uint8_t kProtocolIpmi20 = 0x10;  // bits 7-4 of the channel byte
}  // namespace sessioninfo

}  // namespace bmcsim
