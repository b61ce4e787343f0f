// DCMI power management tests (Test 12): power reading, power limit, Set and
// Activate/Deactivate Power Limit with the activation state put back at the end.
#pragma once

#include <cstdint>

#include "ConformanceResults.h"

// A power request for a controller other than the BMC on channel 0: nothing was sent.
enum : int { E_BRIDGE_REQUIRED = -2 };

// Get Power Limit completion code: no power limit is set.
enum : uint8_t { POWER_LIMIT_NOT_SET = 0x80 };

struct PowerReadingRecord {
  uint8_t compCode;
  uint8_t groupExtensionId;
  uint16_t currentPower;  // watts
  uint16_t minimumPower;
  uint16_t maximumPower;
  uint16_t averagePower;
  uint32_t timestamp;
  uint32_t reportingPeriod;  // milliseconds
  uint8_t readingState;      // POWER_LIMIT_ACTIVE: the power limit is active
};

enum : uint8_t { POWER_LIMIT_ACTIVE = 0x40 };

struct PowerLimitRecord {
  uint8_t compCode;
  uint8_t groupExtensionId;
  uint8_t exceptionActions;
  uint16_t powerLimit;      // watts
  uint32_t correctionTime;  // milliseconds
  uint16_t samplingPeriod;  // seconds
};

// The activation of the power limit: 1 active, 0 inactive, or not known.
enum : int { POWER_LIMIT_STATE_UNKNOWN = -1 };

// State of one Test 12 run.
struct PowerTestState {
  int limitActiveAtStart = POWER_LIMIT_STATE_UNKNOWN;  // known only from a reading of 12.1
  int limitActive = POWER_LIMIT_STATE_UNKNOWN;  // also unknown after an activation whose answer is lost
  int limitRead = 0xFF;  // 0 no limit set, 1 a limit read into savedLimit
  PowerLimitRecord savedLimit = {};
  TestResult readingResult = 0;
  TestResult limitResult = 0;
  TestResult activationTestResult = 0;
  TestResult setResult = 0;
  TestResult activationResult = 0;
};

TestResult testPowerManagement(int inBand);
TestResult testPowerReading(PowerReadingRecord& reading, PowerTestState& state);
TestResult testPowerLimit(PowerLimitRecord& limit, PowerTestState& state);
void testSetPowerLimit(PowerTestState& state);

TestResult reportPowerReading(int status, const PowerReadingRecord& reading);
TestResult reportPowerLimit(int status, const PowerLimitRecord& limit);
int setPowerLimit(uint16_t powerLimit, uint16_t samplingPeriod, uint32_t correctionTime, uint8_t exceptionActions);
int activatePowerLimit(int activate);

// The builders: each returns the status of the request path or E_BRIDGE_REQUIRED.
int sendGetPowerReading(PowerReadingRecord* reading);
int sendGetPowerLimit(PowerLimitRecord* limit);
int sendSetPowerLimit(uint16_t powerLimit, uint16_t samplingPeriod, uint32_t correctionTime, uint8_t exceptionActions,
                      uint8_t* compCode);
int sendActivatePowerLimit(int activate, uint8_t* compCode, uint8_t* groupExtensionId);
