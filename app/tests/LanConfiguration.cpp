// Not built yet: every test reports SKIPPED without sending anything.
#include "LanConfiguration.h"

TestResult testMacAddress(int) { return TEST_SKIPPED; }
TestResult testVlan(uint8_t, int) { return TEST_SKIPPED; }
TestResult testGratuitousArp(uint8_t, int) { return TEST_SKIPPED; }
TestResult testArpResponse(uint8_t, int) { return TEST_SKIPPED; }
TestResult testIpSource(uint8_t, int) { return TEST_SKIPPED; }
TestResult testChannelAccess(uint8_t, int) { return TEST_SKIPPED; }
TestResult testSessionInfo() { return TEST_SKIPPED; }
