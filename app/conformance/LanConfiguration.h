// LAN configuration, VLAN and session tests (the MAC address print, Tests 9 and 13.1 to 13.5).
#pragma once

#include <cstdint>

#include "ConformanceResults.h"
#include "PluginInterface.h"

// Each sender returns the status from sendCommand and leaves the answer in response; the tests
// below call the senders and judge that answer.
int sendGetLanConfiguration(uint8_t channel, uint8_t parameter, int inBand, IpmiResponse* response);
int sendGetChannelAccess(uint8_t channel, int inBand, IpmiResponse* response);
int sendGetSessionInfo(IpmiResponse* response);

// When an answer cannot be judged, a test returns the result that responseFailed set; otherwise it
// returns its own verdict.
TestResult testMacAddress(int inBand);
TestResult testVlan(uint8_t channel, int inBand);
// These are the two halves that testVlan runs and reports, and both log at details level only.
TestResult checkVlanId(uint8_t channel, int inBand);
TestResult checkVlanPriority(uint8_t channel, int inBand);
TestResult testGratuitousArp(uint8_t channel, int inBand);
TestResult testArpResponse(uint8_t channel, int inBand);
TestResult testIpSource(uint8_t channel, int inBand);
TestResult testChannelAccess(uint8_t channel, int inBand);
TestResult testSessionInfo();
