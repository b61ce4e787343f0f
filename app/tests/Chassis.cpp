// Not built yet: the rows report SKIPPED and nothing is sent.
#include "Chassis.h"

void testChassis(int, ConformanceResults&, const UserConfig*) {}
