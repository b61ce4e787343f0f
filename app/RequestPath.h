// The one road of every test request, with retries and reconnection.
#pragma once

#include <cstdint>

#include "PluginInterface.h"

extern const PluginFunctions* currentTransport;

int sendIpmiRequest(IpmiRequest* request, IpmiResponse* response, uint32_t minDataLength, uint32_t maxDataLength);
int closeInterface();
