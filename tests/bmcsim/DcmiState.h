// The DCMI group's part of the scenario (key "dcmi"); the defaults are the default controller.
#pragma once

#include <cstdint>
#include <map>

#include "Bytes.h"
#include "DcmiWire.h"

namespace bmcsim {

struct DcmiState {
  uint8_t groupExtension = dcmi::kGroupExtensionId;  // what DCMI replies carry first
  uint8_t majorVersion = 0x01;
  uint8_t minorVersion = 0x00;
  uint8_t parameterRevision = 0x01;
  // Selector -> parameter data of Get DCMI Capabilities Info. Families that bring a capability
  // set its bit in their applyDefaults.
  std::map<uint8_t, Bytes> parameters = {
      // Identification; no power management; in-band KCS and primary LAN channel.
      {dcmicaps::kParameterSupportedCapabilities, {0x01, 0x00, 0x09}},
      // No SEL entries yet; GUID and asset tag supported, no DHCP host name; no temperature
      // monitoring yet.
      {dcmicaps::kParameterMandatoryAttributes, {0x00, 0x00, 0x05, 0x00}},
      // Power management controller 20h on channel 0.
      {dcmicaps::kParameterOptionalAttributes, {0x20, 0x00}},
      // Primary LAN channel 1, no secondary LAN, no serial channel.
      {dcmicaps::kParameterManageabilityAccess, {channel::kPrimaryLan, channel::kNone, channel::kNone}},
  };
};

}  // namespace bmcsim
