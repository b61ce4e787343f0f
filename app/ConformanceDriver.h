// The test set: every test case in its fixed order, and the results table.
#pragma once

#include "UserConfig.h"

void runConformanceTests(UserConfig* configuration, int choice);
