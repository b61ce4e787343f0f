// Chassis tests (Test 8).
#pragma once

#include "ConformanceResults.h"
#include "UserConfig.h"

// Prints its own header, sets its own privilege levels and writes rows 16 to 22.
void testChassis(int inBand, ConformanceResults& results, const UserConfig* configuration);
