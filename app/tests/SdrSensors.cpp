// Not built yet: the rows report SKIPPED and nothing is sent.
#include "SdrSensors.h"

void testTemperatureSensors(ConformanceResults&) {}
void testSdrRepositoryInfo(ConformanceResults&) {}
