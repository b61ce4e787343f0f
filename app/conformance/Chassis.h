// Chassis tests (Test 8).
#pragma once

#include <cstdint>

#include "ConformanceResults.h"
#include "PluginInterface.h"
#include "UserConfig.h"

// The single data byte of Chassis Control.
enum ChassisControlAction : uint8_t {
  CHASSIS_POWER_DOWN = 0,
  CHASSIS_POWER_UP = 1,
  CHASSIS_POWER_CYCLE = 2,
};

// Each builder returns the status of the request path.
int sendChassisControl(uint8_t action, IpmiResponse* response);
// The completion code and the current power state byte are copied only when the status is 0.
int sendGetChassisStatus(uint8_t* compCode, uint8_t* powerState);
// forceIdentify 1 switches the identify light on, 0 off.
int sendChassisIdentify(uint8_t forceIdentify, uint8_t* compCode);
int sendGetAcpiPowerState(IpmiResponse* response);
int sendGetChassisCapabilities(IpmiResponse* response);

// One Chassis Control with its report; compCode is set when a response came back.
TestResult runChassisControl(uint8_t action, uint8_t* compCode);
TestResult checkAcpiStateOn(int inBand);
TestResult checkAcpiStateOff(int inBand);

// Sub-tests 8.1 to 8.4; each returns its result or the completion code of a refusal.
TestResult testChassisCapabilities();
TestResult testChassisStatus(const UserConfig* configuration, int inBand);
TestResult testChassisIdentify(const UserConfig* configuration);
TestResult testAcpiPowerState(int inBand, const UserConfig* configuration);

// Prints its own header, sets its own privilege levels and writes rows 16 to 22.
void testChassis(int inBand, ConformanceResults& results, const UserConfig* configuration);
