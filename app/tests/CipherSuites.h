// Cipher-suite discovery and the validation run of menu choice 3.
#pragma once

#include "UserConfig.h"

void discoverCipherSuites();
// The run after the configuration was handed to the RMCP+ plug-in; returns the status of its
// last connection attempt.
int runCipherSuiteValidation(UserConfig* configuration);
