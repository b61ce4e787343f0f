/*
 * Provides shared reporting and checking helpers for test responses: completion-code wording, hex
 * formatting, raw response dumps, the group extension check, and responseFailed, which turns a
 * send status and completion code into a test result. setSessionPrivilegeLevel is the one helper
 * that sends a request itself, and only out of band. Messages go to the Logger at levels from
 * trace to error.
 */
#include "ResponseChecks.h"

#include <cstring>
#include <iomanip>
#include <ios>
#include <sstream>

#include "IpmiCommand.h"
#include "Logger.h"
#include "RequestPath.h"

using TransportPlugin::Logger;

namespace {

struct CompletionCodeText {
  uint8_t code;
  const char* text;
};

// Codes missing from this table, such as 0x81, print as "Unspecified error". Only the 0x00 entry
// starts with its own line break and tab, because reportCompletionCode prints it without a failure
// caption before it.
const CompletionCodeText completionCodeTexts[] = {
    {0x00, "\n\tCommand Completed Normally"},
    {0x80, "Parameter not supported"},
    {0xC0, "Node Busy"},
    {0xC1, "Invalid Command"},
    {0xC2, "Command invalid for given LUN"},
    {0xC3, "Timeout while processing command"},
    {0xC4, "Out of space"},
    {0xC5, "Invalid Reservation ID"},
    {0xC6, "Request data truncated"},
    {0xC7, "Request data length invalid"},
    {0xC8, "Request data field length limit exceeded"},
    {0xC9, "Parameter out of range"},
    {0xCA, "Cannot return number of requested data bytes"},
    {0xCB, "Requested Sensor, data, or record not present"},
    {0xCC, "Invalid data field in Request"},
    {0xCD, "Command illegal for specified sensor or record type"},
    {0xCE, "Command response could not be provided"},
    {0xCF, "Cannot execute duplicated request"},
    {0xD0, "Command response could not be provided. SDR Repository in update mode"},
    {0xD1, "Command response could not be provided.  Device in FW update mode"},
    {0xD2, "Command response could not be provided. BMC initialization in progress"},
    {0xD3, "Destination unavailable"},
    {0xD4, "Cannot execute command due to insufficient privilege level"},
    {0xD5, "Cannot execute command"},
    {0xD6, "Cannot execute command. Parameter is illegal."},
};

const char* completionCodeText(uint8_t code) {
  for (const CompletionCodeText& entry : completionCodeTexts) {
    if (entry.code == code) return entry.text;
  }
  return "Unspecified error";
}

// Returns null for any other level, and the caller then prints no word.
const char* privilegeLevelWord(uint8_t level) {
  switch (level) {
    case 2: return "USER";
    case 3: return "OPERATOR";
    case 4: return "ADMIN";
    default: return nullptr;
  }
}

// The answer must carry exactly one data byte after the completion code. With code 0, any other
// length becomes E_LENGTH_NOT_COMPLIANT in sendIpmiRequest.
const IpmiCommand SET_SESSION_PRIVILEGE_LEVEL = {NETFN_APP, 0x3B, 1, 1, "Set Session Privilege Level"};

// Only the last byte of a full response area is never dumped.
const uint32_t dumpedBytesMax = 490;

}  // namespace

// Zero prints as a bare 0 rather than 0x0, the same form std::showbase gives zero in traceRequest.
std::string prefixedHex(unsigned value) {
  if (value == 0) return "0";
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

// A nonzero code is preceded by the command caption. For example, 0xC1 prints the caption, "failed
// -" and then "Invalid Command". Code 0 prints only the normal-completion line.
void reportCompletionCode(uint8_t code, const char* commandText) {
  if (code != 0) Logger(LOG_LEVEL_SUMMARY) << "\n\t" << commandText << " failed -  ";
  Logger(LOG_LEVEL_SUMMARY) << completionCodeText(code);
  Logger(LOG_LEVEL_DETAILS) << "\n\tCompletion Code for " << commandText << "is: " << prefixedHex(code);
}

void logInvalidCompletionCode(int level, uint8_t code) {
  Logger(level) << "\n\tReceived invalid completion code of 0x" << std::hex << unsigned(code);
}

int setSessionPrivilegeLevel(uint8_t level, int inBand) {
  // In band no request is sent, and 0 is returned.
  if (inBand) return 0;

  IpmiRequest request = commandRequest(SET_SESSION_PRIVILEGE_LEVEL, {level});
  Logger(LOG_LEVEL_TRACE) << "\n\tSetSessionPrivilegeLevel Command Data Being Sent \n\tto Transport is "
                          << prefixedHex(request.rsAddr) << "," << prefixedHex(request.netFun) << ","
                          << prefixedHex(request.rsLun) << "," << prefixedHex(request.cmd) << ","
                          << prefixedHex(level);

  IpmiResponse response;
  int status = sendCommand(SET_SESSION_PRIVILEGE_LEVEL, &request, &response);
  // A length-noncompliant answer still carries a completion code, so it counts as answered. If
  // that code is 0, E_LENGTH_NOT_COMPLIANT is still returned to the caller.
  bool answered = status == 0 || status == E_LENGTH_NOT_COMPLIANT;
  if (!answered || response.compCode != 0) {
    Logger(LOG_LEVEL_ERROR) << "\n\tFailed to set Session Privilege Level to the UUT.\n\n";
    return status;
  }
  Logger(LOG_LEVEL_DETAILS) << "\n\tPrivilege Level set to ";
  if (const char* word = privilegeLevelWord(level)) Logger(LOG_LEVEL_DETAILS) << word;
  Logger(LOG_LEVEL_DETAILS) << " in UUT ";
  return status;
}

void dumpResponse(const char* title, const IpmiResponse& response) {
  Logger(LOG_LEVEL_TRACE) << "\n\t" << title << "\n";
  Logger(LOG_LEVEL_TRACE) << "\tCompletion Code : " << std::hex << std::setw(2) << std::setfill('0')
                          << static_cast<unsigned>(response.compCode) << "\n";
  Logger(LOG_LEVEL_TRACE) << "\tResponse Data   : ";
  // The dump stops at dumpedBytesMax (490) even when dataLength reports more.
  for (uint32_t i = 0; i < response.dataLength && i < dumpedBytesMax; ++i) {
    Logger(LOG_LEVEL_TRACE) << std::hex << std::setw(2) << std::setfill('0') << static_cast<unsigned>(response.data[i])
                            << " ";
  }
}

// Returns 0 for 0xDC and 1 for anything else. The value prints in upper-case hex, for example
// 0xDC.
int checkGroupExtensionId(int value) {
  bool correct = value == DCMI_GROUP_EXTENSION_ID;
  Logger(LOG_LEVEL_SUMMARY) << "\n\tThe DCMI Discovery Group Extension code of 0x" << std::hex << std::uppercase << value
                            << (correct ? "\tis correct." : "\tis incorrect.\n\n");
  return correct ? 0 : 1;
}

int reportLengthNonCompliance() {
  Logger(LOG_LEVEL_ERROR) << "The response length does not comply with IPMI/DCMI spec";
  return 1;
}

// The checks run in a fixed order. A length violation fails the test, any other nonzero status
// aborts it, and only then is the completion code examined. A nonzero code is stored as the result
// itself; 0xC1, for example, gives 193, which verdict printing shows as FAIL. Null texts are
// skipped. The function returns false, leaving result untouched, only for status 0 with code 0.
bool responseFailed(int status, const IpmiResponse& response, const StatusTexts& texts, TestResult& result) {
  if (status == E_LENGTH_NOT_COMPLIANT) {
    if (texts.lengthLine) Logger(LOG_LEVEL_ERROR) << texts.lengthLine;
    result = TEST_FAIL;
    return true;
  }
  if (status != 0) {
    if (texts.transportLine) Logger(LOG_LEVEL_ERROR) << texts.transportLine;
    result = TEST_ABORTED;
    return true;
  }
  if (response.compCode != 0) {
    if (texts.invalidCodeCaption)
      Logger(LOG_LEVEL_SUMMARY) << texts.invalidCodeCaption << std::hex << unsigned(response.compCode);
    if (texts.commandText) reportCompletionCode(response.compCode, texts.commandText);
    result = response.compCode;
    return true;
  }
  return false;
}
