// The WMI side of the layer: namespace root\wmi with the one class Microsoft_IPMI.
#pragma once

#include "Wbem.h"

// A new locator with one reference, as CoCreateInstance(CLSID_WbemLocator) hands it out.
IWbemLocator* createWbemLocator();
