// Cipher-suite discovery and the validation run of menu choice 3.
#pragma once

#include <cstdint>

#include "PluginInterface.h"
#include "UserConfig.h"

enum { KNOWN_CIPHER_SUITE_COUNT = 9 };

// The cipher suites of DCMI 1.0, in their order.
extern const int knownCipherSuites[KNOWN_CIPHER_SUITE_COUNT];

struct SupportedCipherSuites {
  uint8_t ids[KNOWN_CIPHER_SUITE_COUNT];
  int count;
};

// The known suites the controller reported, in the order of knownCipherSuites.
extern SupportedCipherSuites supportedCipherSuites;

// indexByte carries the list index with bit 7 already set.
int sendGetChannelCipherSuites(uint8_t channel, uint8_t indexByte, IpmiResponse* response);
void discoverCipherSuites();

// The seven lines of a failed RMCP+ connection.
void reportRmcppConnectFailure();

// The run after the configuration was handed to the RMCP+ plug-in; returns the status of its
// last connection attempt.
int runCipherSuiteValidation(UserConfig* configuration);
