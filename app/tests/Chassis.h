// Chassis tests (Test 8).
#pragma once

#include <cstdint>

#include "ConformanceResults.h"
#include "UserConfig.h"

// Get Chassis Status; the completion code and the current power state byte are copied only
// when the returned status is 0.
int sendGetChassisStatus(uint8_t* compCode, uint8_t* powerState);

// Prints its own header, sets its own privilege levels and writes rows 16 to 22.
void testChassis(int inBand, ConformanceResults& results, const UserConfig* configuration);
