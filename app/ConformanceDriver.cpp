// Not built yet.
#include "ConformanceDriver.h"

void runConformanceTests(UserConfig*, int) {}
