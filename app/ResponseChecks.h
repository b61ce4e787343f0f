// Response routines that every test shares.
#pragma once

#include <cstdint>

#include "PluginInterface.h"

void reportCompletionCode(uint8_t code, const char* commandText);
int setSessionPrivilegeLevel(uint8_t level, int inBand);
void dumpResponse(const char* title, const IpmiResponse& response);
int checkGroupExtensionId(int value);
int reportLengthNonCompliance();
