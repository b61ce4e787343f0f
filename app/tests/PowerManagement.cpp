// Not built yet: reports SKIPPED without sending anything.
#include "PowerManagement.h"

TestResult testPowerManagement(int) { return TEST_SKIPPED; }
