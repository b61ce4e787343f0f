// DCMI capability tests and the capability cache that later tests read.
#pragma once

#include <cstdint>

#include "PluginInterface.h"

// A process-wide cache filled by the capability tests and read by later tests through the
// accessors.
struct DcmiCapabilityCache {
  uint8_t supportedCapabilities[4];
  uint8_t mandatoryAttributes[4];
  // Only bytes 0 and 1 are read by the accessors.
  uint8_t optionalAttributes[4];           // [0] power controller address, [1] its channel (bits 7-4)
  uint8_t manageabilityAccessAttributes[4];  // [0] primary LAN, [1] secondary LAN, [2] serial channel
  int selEntryCount;
  int selRolloverEnabled;
  // Three slots for each list; temperatureEntityCount gives how many are filled.
  int temperatureEntityIds[3];
  int temperatureSensorTypes[3];
  int temperatureEntityCount;

  uint8_t powerControllerAddress() const { return optionalAttributes[0]; }
  // Returns the whole byte without shifting, so the channel still sits in bits 7-4.
  uint8_t powerControllerChannel() const { return optionalAttributes[1]; }
  uint8_t primaryLanChannel() const { return manageabilityAccessAttributes[0]; }
  uint8_t secondaryLanChannel() const { return manageabilityAccessAttributes[1]; }
  uint8_t serialChannel() const { return manageabilityAccessAttributes[2]; }
};

extern DcmiCapabilityCache dcmiCapabilityCache;

int sendGetDcmiCapabilities(uint8_t selector, IpmiResponse* response);
int testCapabilityParameter(int selector);
int checkSupportedCapabilities();
int checkMandatoryAttributes();
int checkManageabilityAccessAttributes();
void printCapabilitiesSummary();
int fetchPrimaryLanChannel();
