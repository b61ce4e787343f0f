// Not built yet: every test reports SKIPPED without sending anything.
#include "Identity.h"

int sendGetDeviceId(IpmiResponse*) { return E_GENERAL_FAILURE; }
int sendGetSystemGuid(IpmiResponse*) { return E_GENERAL_FAILURE; }
int sendGetAssetTag(AssetTagChunk*, uint8_t, uint8_t) { return E_GENERAL_FAILURE; }

void testGetDeviceId(int& result) { result = TEST_SKIPPED; }
void testGetSystemGuid(ConformanceResults& results) { results[ROW_SYSTEM_GUID] = TEST_SKIPPED; }
TestResult testAssetTag() { return TEST_SKIPPED; }
