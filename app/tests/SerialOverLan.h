// Serial-over-LAN and terminal-mode tests (Tests 10 and 11).
#pragma once

#include "ConformanceResults.h"

TestResult testSol(int channel, int inBand);
TestResult testTmode(int channel, int inBand);
