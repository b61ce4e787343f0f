// Not built yet.
#include "CipherSuites.h"

void discoverCipherSuites() {}
int runCipherSuiteValidation(UserConfig*) { return 0; }
