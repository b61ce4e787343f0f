// DCMI power management tests (Test 12).
#pragma once

#include "ConformanceResults.h"

TestResult testPowerManagement(int inBand);
