// Not built yet: every test reports SKIPPED without sending anything.
#include "Capabilities.h"

#include "ConformanceResults.h"

DcmiCapabilityCache dcmiCapabilityCache = {};

int sendGetDcmiCapabilities(uint8_t, IpmiResponse*) { return E_GENERAL_FAILURE; }
int testCapabilityParameter(int) { return TEST_SKIPPED; }
int checkSupportedCapabilities() { return 0; }
int checkMandatoryAttributes() { return 0; }
int checkManageabilityAccessAttributes() { return 0; }
void printCapabilitiesSummary() {}
int fetchPrimaryLanChannel() { return 1; }
