// SEL tests (Test 5).
#pragma once

#include "ConformanceResults.h"
#include "UserConfig.h"

// Writes rows 7 to 13; reads only the TimeOutValues entries of the configuration.
void testSel(const UserConfig* configuration, ConformanceResults& results, bool inBand);
