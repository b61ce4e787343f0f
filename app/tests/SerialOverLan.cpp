// Not built yet: every test reports SKIPPED without sending anything.
#include "SerialOverLan.h"

TestResult testSol(int, int) { return TEST_SKIPPED; }
TestResult testTmode(int, int) { return TEST_SKIPPED; }
