// Serial-over-LAN and terminal-mode tests (Tests 10 and 11).
#pragma once

#include <cstdint>

#include "ConformanceResults.h"
#include "PluginInterface.h"

// What Test 10 reads: each field one whole response byte.
struct SolSettings {
  int setInProgress;
  int solEnable;
  int solAuthentication;
  int characterAccumulateInterval;
  int characterSendThreshold;
  int retryCount;
  int retryInterval;
  int nonVolatileBitRate;
  int volatileBitRate;
};

// The request path's status; an answer without the bytes Test 10 reads of the parameter counts
// as a length break.
int readSolParameter(int channel, uint8_t parameter, IpmiResponse* response);
int checkSolConfiguration(SolSettings* settings, IpmiResponse* response, int channel);
int sendGetSerialModemConfiguration(int channel, uint8_t parameter, int inBand, IpmiResponse* response);

TestResult testSol(int channel, int inBand);
TestResult testTmode(int channel, int inBand);
