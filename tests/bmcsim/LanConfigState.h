// The LAN configuration's part of the scenario (key "lanConfig"): the parameters and the
// channel access of each LAN channel; the defaults are the default controller.
#pragma once

#include <cstdint>
#include <map>

#include "Bytes.h"
#include "LanConfigWire.h"

namespace bmcsim {

struct LanChannelConfig {
  std::map<uint8_t, Bytes> parameters = {  // parameter -> data
      {lanparam::kSetInProgress, {0x00}},
      {lanparam::kAuthTypeSupport, {0x00}},  // IPMI 2.0 only: no IPMI 1.5 authentication types
      {lanparam::kAuthTypeEnables, {0x00, 0x00, 0x00, 0x00, 0x00}},
      {lanparam::kIpAddress, {127, 0, 0, 1}},
      {lanparam::kIpSource, {lanparam::kIpSourceStatic}},
      {lanparam::kMacAddress, {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}},
      {lanparam::kSubnetMask, {255, 0, 0, 0}},
      {lanparam::kIpv4Header, {0x40, 0x40, 0x10}},  // TTL 64, don't fragment, TOS 10h
      {lanparam::kArpControl, {lanparam::kArpResponsesOn}},
      {lanparam::kGratuitousArpInterval, {0x04}},  // 2 seconds
      {lanparam::kDefaultGateway, {0, 0, 0, 0}},
      {lanparam::kDefaultGatewayMac, {0, 0, 0, 0, 0, 0}},
      {lanparam::kBackupGateway, {0, 0, 0, 0}},
      {lanparam::kBackupGatewayMac, {0, 0, 0, 0, 0, 0}},
      {lanparam::kCommunityString, {'p', 'u', 'b', 'l', 'i', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {lanparam::kVlanId, {0x00, 0x00}},  // VLAN disabled
      {lanparam::kVlanPriority, {0x00}},
      // The default cipher suites 0, 1, 2, 3, 6, 7, 8, 11, 12, each up to administrator.
      {lanparam::kCipherSuiteCount, {0x09}},
      {lanparam::kCipherSuites, {0x00, 0x00, 0x01, 0x02, 0x03, 0x06, 0x07, 0x08, 0x0b, 0x0c}},
      {lanparam::kCipherSuitePrivileges, {0x00, 0x44, 0x44, 0x44, 0x44, 0x04, 0x00, 0x00, 0x00}},
  };
  Bytes volatileAccess = {channelaccess::kAlwaysAvailableAlertingOff, channelaccess::kPrivilegeLimitAdministrator};
  Bytes nonVolatileAccess = {channelaccess::kAlwaysAvailableAlertingOff,
                             channelaccess::kPrivilegeLimitAdministrator};
};

struct LanConfigState {
  std::map<uint8_t, LanChannelConfig> channels = {{channel::kPrimaryLan, LanChannelConfig{}}};
};

}  // namespace bmcsim
