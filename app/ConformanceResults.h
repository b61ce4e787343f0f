// Result codes of the test cases and the rows of the results table.
#pragma once

#include <array>

typedef int TestResult;

enum : TestResult { TEST_PASS = 0, TEST_FAIL = 1, TEST_SKIPPED = 2, TEST_ABORTED = -1 };

enum { CONFORMANCE_ROW_COUNT = 33 };

typedef std::array<TestResult, CONFORMANCE_ROW_COUNT> ConformanceResults;

// Rows written by name elsewhere than in the driver.
enum ConformanceRow {
  ROW_DEVICE_ID = 0,
  ROW_CAPABILITIES_1 = 1,
  ROW_SYSTEM_GUID = 5,
  ROW_ASSET_TAG = 6,
  ROW_SEL_INFO = 7,
  ROW_CHASSIS_CAPABILITIES = 16,
  ROW_LAN_GRATUITOUS_ARP = 27,
};
