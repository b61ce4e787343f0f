// LAN configuration, VLAN and session tests (the MAC address print, Tests 9 and 13.1 to 13.5).
#pragma once

#include <cstdint>

#include "ConformanceResults.h"

TestResult testMacAddress(int inBand);
TestResult testVlan(uint8_t channel, int inBand);
TestResult testGratuitousArp(uint8_t channel, int inBand);
TestResult testArpResponse(uint8_t channel, int inBand);
TestResult testIpSource(uint8_t channel, int inBand);
TestResult testChannelAccess(uint8_t channel, int inBand);
TestResult testSessionInfo();
