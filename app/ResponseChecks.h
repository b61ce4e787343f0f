// Response routines that every test shares.
#pragma once

#include <cstdint>
#include <string>

#include "ConformanceResults.h"
#include "PluginInterface.h"

// Lower-case hexadecimal with the 0x prefix; zero is a bare 0.
std::string prefixedHex(unsigned value);

void reportCompletionCode(uint8_t code, const char* commandText);
// "Received invalid completion code of 0x" and the code in lower-case hexadecimal, at level.
void logInvalidCompletionCode(int level, uint8_t code);
int setSessionPrivilegeLevel(uint8_t level, int inBand);
void dumpResponse(const char* title, const IpmiResponse& response);
int checkGroupExtensionId(int value);
int reportLengthNonCompliance();

// What a test writes when its request brings no usable answer.
struct StatusTexts {
  const char* lengthLine;          // level 0 when the length breaks the bounds; null: no line
  const char* transportLine;       // level 0 on a transport failure; null: no line
  const char* invalidCodeCaption;  // level 10, followed by the code in hexadecimal; null: no line
  const char* commandText;         // handed to reportCompletionCode; null: not called
};

// Reports a length break (result FAIL), a transport failure (ABORTED) or a nonzero completion
// code (the code) and sets result; false when the response is a compliant answer to judge.
bool responseFailed(int status, const IpmiResponse& response, const StatusTexts& texts, TestResult& result);
