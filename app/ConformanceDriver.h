// The test set: every test case in its fixed order, and the results table.
#pragma once

#include <string>

#include "ConformanceResults.h"
#include "UserConfig.h"

// Choice 1 runs out of band, choice 2 in band.
void runConformanceTests(UserConfig* configuration, int choice);

// The drivers of the test groups that decide for themselves whether their test runs.
void runDcmiCapabilityTests(ConformanceResults& results);
void runAssetTagTest(ConformanceResults& results);
void runVlanTest(int inBand, ConformanceResults& results);
void runTmodeTest(int inBand, ConformanceResults& results);
void runPowerManagementTest(ConformanceResults& results, int inBand);
void runLanConfigurationTests(int inBand, ConformanceResults& results);

// Test 13.6: asks the operator for the host name seen in a packet capture.
int testDhcpHostName();
std::string toUpperCase(std::string text);

extern const char* const testCaseTitles[CONFORMANCE_ROW_COUNT];
void printConformanceResults(const ConformanceResults& results);
