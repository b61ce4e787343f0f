// DCMI capability tests and the capability cache that later tests read.
#pragma once

#include <cstdint>

#include "PluginInterface.h"

// Parameter 1 (supportedCapabilities): byte 1 platform capabilities, byte 2 manageability access.
enum { CAPS_PLATFORM = 1, CAPS_MANAGEABILITY_ACCESS = 2 };
// Bit masks for the bytes named in the trailing comments; two of them share 0x01 because they test
// different bytes.
enum : uint8_t {
  CAPS_POWER_MANAGEMENT = 0x01,  // byte 1
  ACCESS_INBAND_KCS = 0x01,      // byte 2
  ACCESS_OOB_SERIAL_TMODE = 0x02,
  ACCESS_OOB_SECONDARY_LAN = 0x04,
  // Tested in byte 2 by checkManageabilityAccessAttributes before it trusts the primary LAN
  // channel number.
  ACCESS_PRIMARY_LAN = 0x08,
};

// Parameter 2 (mandatoryAttributes): SEL attributes in bytes 0 and 1, identification in byte 2.
enum { MANDATORY_SEL_LOW = 0, MANDATORY_SEL_HIGH = 1, MANDATORY_IDENTIFICATION = 2 };
enum : uint8_t {
  // Only the low four bits of the high byte add to the SEL entry count, so the count tops out at
  // 4095.
  SEL_HIGH_ENTRY_COUNT_MASK = 0x0F,
  SEL_HIGH_ROLLOVER = 0x80,
  IDENTIFICATION_DHCP_HOST_NAME = 0x02,
  IDENTIFICATION_ASSET_TAG = 0x04,
};

// Parameter 3 (optionalAttributes): power management controller address, then its channel in bits 7-4.
enum { OPTIONAL_POWER_CONTROLLER_ADDRESS = 0, OPTIONAL_POWER_CONTROLLER_CHANNEL = 1 };
// Parameter 4 (manageabilityAccessAttributes): primary LAN, secondary LAN and serial channel numbers.
enum { ACCESS_PRIMARY_LAN_CHANNEL = 0, ACCESS_SECONDARY_LAN_CHANNEL = 1, ACCESS_SERIAL_CHANNEL = 2 };

// Each four-byte area holds the parameter data of one selector as copied by storeParameterData; a
// shorter response updates only its leading bytes. The accessors decode bits and channel numbers
// from these areas, and the int fields are derived by checkMandatoryAttributes.
struct DcmiCapabilityCache {
  uint8_t supportedCapabilities[4];
  uint8_t mandatoryAttributes[4];
  uint8_t optionalAttributes[4];
  uint8_t manageabilityAccessAttributes[4];
  // Low byte plus the masked high byte times 256, as computed in checkMandatoryAttributes.
  int selEntryCount;
  // 1 when bit 7 of the SEL high byte is set, otherwise 0.
  int selRolloverEnabled;
  // Fixed values copied from the tables in Capabilities.cpp, not read from the platform.
  int temperatureEntityIds[3];
  int temperatureSensorTypes[3];
  int temperatureEntityCount;

  // Reads byte 0 of parameter 1, which has no named offset, with mask 0x04.
  bool chassisPowerSupported() const { return has(supportedCapabilities[0], 0x04); }  // byte 0, mandatory capabilities
  bool powerManagementSupported() const { return has(supportedCapabilities[CAPS_PLATFORM], CAPS_POWER_MANAGEMENT); }
  bool inbandKcsAvailable() const { return has(supportedCapabilities[CAPS_MANAGEABILITY_ACCESS], ACCESS_INBAND_KCS); }
  bool serialTmodeAvailable() const {
    return has(supportedCapabilities[CAPS_MANAGEABILITY_ACCESS], ACCESS_OOB_SERIAL_TMODE);
  }
  bool secondaryLanAvailable() const {
    return has(supportedCapabilities[CAPS_MANAGEABILITY_ACCESS], ACCESS_OOB_SECONDARY_LAN);
  }
  bool primaryLanAvailable() const { return has(supportedCapabilities[CAPS_MANAGEABILITY_ACCESS], ACCESS_PRIMARY_LAN); }
  bool dhcpHostNameSupported() const {
    return has(mandatoryAttributes[MANDATORY_IDENTIFICATION], IDENTIFICATION_DHCP_HOST_NAME);
  }
  bool assetTagSupported() const { return has(mandatoryAttributes[MANDATORY_IDENTIFICATION], IDENTIFICATION_ASSET_TAG); }

  uint8_t powerControllerAddress() const { return optionalAttributes[OPTIONAL_POWER_CONTROLLER_ADDRESS]; }
  uint8_t powerControllerChannel() const { return optionalAttributes[OPTIONAL_POWER_CONTROLLER_CHANNEL]; }
  // The channel sits in bits 7 to 4: a byte of 0x35 gives channel 3.
  unsigned powerControllerChannelNumber() const { return (powerControllerChannel() >> 4) & 0x0F; }
  uint8_t primaryLanChannel() const { return manageabilityAccessAttributes[ACCESS_PRIMARY_LAN_CHANNEL]; }
  uint8_t secondaryLanChannel() const { return manageabilityAccessAttributes[ACCESS_SECONDARY_LAN_CHANNEL]; }
  uint8_t serialChannel() const { return manageabilityAccessAttributes[ACCESS_SERIAL_CHANNEL]; }

 private:
  // True when any bit of mask is set in value.
  static bool has(uint8_t value, uint8_t mask) { return (value & mask) != 0; }
};

extern DcmiCapabilityCache dcmiCapabilityCache;

int sendGetDcmiCapabilities(uint8_t selector, IpmiResponse* response);
int testCapabilityParameter(int selector);
int checkSupportedCapabilities();
int checkMandatoryAttributes();
int checkManageabilityAccessAttributes();
void printCapabilitiesSummary();
int fetchPrimaryLanChannel();
