// LAN configuration parameters and Get Channel Access by name (offsets from the start of the
// request or response data).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Wire.h"

namespace bmcsim {

namespace lancmd {
constexpr uint8_t kGetLanConfiguration = 0x02;  // transport network function
constexpr uint8_t kGetChannelAccess = 0x41;     // application network function
}  // namespace lancmd

// Get LAN Configuration Parameters: the parameters bmcsim knows by default.
namespace lanparam {
constexpr uint8_t kRevision = 0x11;
constexpr uint8_t kSetInProgress = 0;
constexpr uint8_t kAuthTypeSupport = 1;
constexpr uint8_t kAuthTypeEnables = 2;
constexpr uint8_t kIpAddress = 3;
constexpr uint8_t kIpSource = 4;  // bits 3-0: 1 static, 2 DHCP
constexpr uint8_t kMacAddress = 5;
constexpr uint8_t kSubnetMask = 6;
constexpr uint8_t kIpv4Header = 7;
constexpr uint8_t kArpControl = 10;  // bit 1 gratuitous ARPs, bit 0 ARP responses
constexpr uint8_t kGratuitousArpInterval = 11;
constexpr uint8_t kDefaultGateway = 12;
constexpr uint8_t kDefaultGatewayMac = 13;
constexpr uint8_t kBackupGateway = 14;
constexpr uint8_t kBackupGatewayMac = 15;
constexpr uint8_t kCommunityString = 16;
constexpr uint8_t kVlanId = 20;        // ID low byte; bits 3-0 ID high, bit 7 enabled
constexpr uint8_t kVlanPriority = 21;
constexpr uint8_t kCipherSuiteCount = 22;
constexpr uint8_t kCipherSuites = 23;
constexpr uint8_t kCipherSuitePrivileges = 24;
constexpr uint8_t kIpSourceStatic = 0x01;
constexpr uint8_t kArpResponsesOn = 0x01;
}  // namespace lanparam

// Get Channel Access: channel, then which settings (bits 7-6); reply: access byte
// (bits 2-0 access mode, bit 5 alerting disabled), privilege limit.
namespace channelaccess {
constexpr uint8_t kSettingsMask = 0xC0;
constexpr uint8_t kNonVolatile = 0x40;
constexpr uint8_t kVolatile = 0x80;
constexpr uint8_t kAlwaysAvailableAlertingOff = 0x22;
constexpr uint8_t kPrivilegeLimitAdministrator = 0x04;
}  // namespace channelaccess

}  // namespace bmcsim
