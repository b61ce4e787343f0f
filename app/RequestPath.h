// The one road of every test request, with retries and reconnection.
#pragma once

#include <cstdint>

#include "PluginInterface.h"

extern const PluginFunctions* currentTransport;

int sendIpmiRequest(IpmiRequest* request, IpmiResponse* response, uint32_t minDataLength, uint32_t maxDataLength);
// How many times the last sendIpmiRequest handed its request to the plug-in: more than one means
// an earlier attempt got no reply, though the controller may have carried it out.
int lastRequestAttempts();
int closeInterface();
