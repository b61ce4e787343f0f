// SDR repository and temperature sensor tests (Tests 6 and 7).
#pragma once

#include "ConformanceResults.h"

void testTemperatureSensors(ConformanceResults& results);  // row 14
void testSdrRepositoryInfo(ConformanceResults& results);   // row 15
