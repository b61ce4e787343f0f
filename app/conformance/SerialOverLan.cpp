// Test 10 (SOL configuration parameters 0 to 6 on the primary LAN channel) and Test 11 (serial/
// modem configuration parameters 3, 7 and 29 on the serial channel).
#include "SerialOverLan.h"

#include <ios>

#include "IpmiCommand.h"
#include "IpmiRequests.h"
#include "Logger.h"
#include "ResponseChecks.h"

using TransportPlugin::Logger;

namespace {

// Command codes sent under NETFN_TRANSPORT: GET_SERIAL_MODEM_CONFIGURATION pairs with 0x11 and
// GET_SOL_CONFIGURATION with 0x22.
enum : uint8_t {
  CMD_GET_SERIAL_MODEM_CONFIGURATION = 0x11,
  CMD_GET_SOL_CONFIGURATION = 0x22,
};

const IpmiCommand GET_SOL_CONFIGURATION = {NETFN_TRANSPORT, CMD_GET_SOL_CONFIGURATION, 2, 5,
                                           "Get SOL Configuration Parameters"};
const IpmiCommand GET_SERIAL_MODEM_CONFIGURATION = {NETFN_TRANSPORT, CMD_GET_SERIAL_MODEM_CONFIGURATION, 2, 5,
                                                    "Get Serial/Modem Configuration"};

// Both requests: channel, parameter, set selector, block selector.
enum : uint8_t { SET_SELECTOR = 0, BLOCK_SELECTOR = 0 };

// Both responses: the parameter revision, then the parameter data.
enum { PARAMETER_BYTE_1 = 1, PARAMETER_BYTE_2 = 2 };

enum : uint8_t { SOL_FIRST_PARAMETER = 0, SOL_LAST_PARAMETER = 6 };

// Where each SOL parameter's bytes go; a parameter of one byte has no second field.
struct SolParameterFields {
  uint8_t parameter;
  // Pointer to the SolSettings member that receives data byte 1; checkSolConfiguration writes
  // through it with settings->*byte1.
  int SolSettings::*byte1;
  // Null for a one-byte parameter, which makes solBytesRead ask for one byte fewer and makes
  // checkSolConfiguration skip the second store.
  int SolSettings::*byte2;
};

// checkSolConfiguration reads the parameters in this row order, 0 to 6, and stops at the first
// failure; only parameters 3 and 4 fill two fields.
const SolParameterFields SOL_PARAMETER_FIELDS[] = {
    {0, &SolSettings::setInProgress, nullptr},
    {1, &SolSettings::solEnable, nullptr},
    {2, &SolSettings::solAuthentication, nullptr},
    {3, &SolSettings::characterAccumulateInterval, &SolSettings::characterSendThreshold},
    {4, &SolSettings::retryCount, &SolSettings::retryInterval},
    {5, &SolSettings::nonVolatileBitRate, nullptr},
    {6, &SolSettings::volatileBitRate, nullptr},
};

// Only the lookup key is masked. For a byte of 0x84 the caption shows 0x84 while key 4 selects "-
// Admin Level".
const uint8_t SOL_PRIVILEGE_MASK = 0x0F;  // SOL authentication bits 3-0

// The data bytes Test 10 reads of a SOL parameter: the revision and one or two parameter bytes.
uint32_t solBytesRead(uint8_t parameter) {
  // The count includes the revision byte at index 0. Parameter 3 gives PARAMETER_BYTE_2 + 1 = 3
  // and parameter 0 gives PARAMETER_BYTE_1 + 1 = 2.
  for (const SolParameterFields& fields : SOL_PARAMETER_FIELDS)
    if (fields.parameter == parameter) return fields.byte2 != nullptr ? PARAMETER_BYTE_2 + 1 : PARAMETER_BYTE_1 + 1;
  // A parameter missing from the table gives 0, and that count goes unchanged into
  // requireDataBytes.
  return 0;
}

// One row of a lookup table: textOf scans for value and hands back text.
struct ValueText {
  int value;
  const char* text;
};

const ValueText SET_IN_PROGRESS_TEXTS[] = {{0, "- Set Complete"}, {1, "- Set in Progress"}};
const ValueText SOL_ENABLE_TEXTS[] = {{0, "- SOL is disabled."}, {1, "- SOL is enabled"}};
const ValueText SOL_PRIVILEGE_TEXTS[] = {{2, "- User Level"}, {3, "- Operator Level"}, {4, "- Admin Level"}};
// A value with no row, for example a bit rate of 6, prints only the caption and the hex value,
// with no warning.
const ValueText NON_VOLATILE_BIT_RATE_TEXTS[] = {
    {7, "- 19.2Kbps."}, {8, "\t 38.4 Kbps"}, {9, "\t 57.6 Kbps"}, {0x0A, "\t 115.2 Kbps"}};
const ValueText VOLATILE_BIT_RATE_TEXTS[] = {
    {7, "- 19.2Kbps\n"}, {8, "- 38.4 Kbps\n"}, {9, "- 57.6 Kbps\n"}, {0x0A, " 115.2 Kbps\n"}};

// Serial/modem parameters and their bits.
enum : uint8_t {
  // Parameter numbers for Get Serial/Modem Configuration. 0x1D is parameter 29, which is read only
  // when both connection-mode bits are set.
  SERIAL_PARAMETER_CONNECTION_MODE = 3,
  SERIAL_PARAMETER_MESSAGING_SETTINGS = 7,
  SERIAL_PARAMETER_TERMINAL_MODE = 0x1D,
};
// Bits of data byte 1 of parameter 3; reportConnectionMode counts each bit that is set.
enum : uint8_t { CONNECTION_BASIC_MODE = 0x80, CONNECTION_TERMINAL_MODE = 0x04 };
// The bit rate sits in data byte 2 of parameter 7, so serialParameterFailed requires 3 bytes for
// that read.
enum { MESSAGING_BIT_RATE = PARAMETER_BYTE_2 };
// reportConnectionMode returns 2 only when 0x80 and 0x04 are both set. Any other count ends
// testTmode before it reads parameter 29.
enum { TMODE_SUPPORT_COMPLETE = 2 };  // both connection-mode bits present

// Bit-rate codes from 6 to 0x0A. Any other code prints a warning and still does not fail the test.
const ValueText BAUD_RATE_TEXTS[] = {
    {6, "\n\tBaud Rate is set to 9.6k BPS."},    {7, "\n\tBaud Rate is set to 19.2k BPS."},
    {8, "\n\tBaud Rate is set to 38.4k BPS."},   {9, "\n\tBaud Rate is set to 57.6k BPS."},
    {0x0A, "\n\tBaud Rate is set to 115.2k BPS."},
};

// Terminal mode configuration: operation bits 7-6 and options of byte 1, line sequences of byte 2.
const int TERMINAL_OPERATION_SHIFT = 6;
// 0x2F keeps bits 5 and 3-0 and drops bit 4; bits 7-6 are printed separately through the shift.
const uint8_t TERMINAL_OPTIONS_MASK = 0x2F;
// Byte 2 splits into nibbles. For 0x21 the input sequence is 0x1 and the output sequence is 0x2.
const uint8_t INPUT_SEQUENCE_MASK = 0x0F;
const int OUTPUT_SEQUENCE_SHIFT = 4;

// N is deduced from the array reference, so callers pass no length. The result is the text of the
// first row that matches, or nullptr when none does.
template <size_t N>
const char* textOf(const ValueText (&texts)[N], int value) {
  for (const ValueText& entry : texts)
    if (entry.value == value) return entry.text;
  return nullptr;
}

// The caption with the value, then the value's text as a message of its own when there is one.
template <size_t N>
void printLabelledValue(const char* caption, int value, const ValueText (&texts)[N], int textKey) {
  // The value printed and the lookup key differ only for SOL authentication, where the key is the
  // masked value.
  Logger(LOG_LEVEL_SUMMARY) << caption << prefixedHex(unsigned(value));
  // The text goes out as its own Logger message and appears only when textOf finds a row.
  if (const char* text = textOf(texts, textKey)) Logger(LOG_LEVEL_SUMMARY) << text;
}

// Prints every field. The six table-backed fields print in hex with their optional text, while the
// four accumulate and retry numbers print in decimal.
void printSolSettings(const SolSettings& s) {
  printLabelledValue("\n\tSOL set in progress is set to: ", s.setInProgress, SET_IN_PROGRESS_TEXTS, s.setInProgress);
  printLabelledValue("\n\tSOL enable is set to: ", s.solEnable, SOL_ENABLE_TEXTS, s.solEnable);
  printLabelledValue("\n\tSOL Authentication is set to: ", s.solAuthentication, SOL_PRIVILEGE_TEXTS,
                     s.solAuthentication & SOL_PRIVILEGE_MASK);
  Logger(LOG_LEVEL_SUMMARY) << "\n\tSOL Character Accumulate:  ";
  Logger(LOG_LEVEL_SUMMARY) << "\n\t\tInterval is set to (milliseconds): " << std::dec << s.characterAccumulateInterval;
  Logger(LOG_LEVEL_SUMMARY) << "\n\t\tCharacter Send is set to: " << std::dec << s.characterSendThreshold;
  Logger(LOG_LEVEL_SUMMARY) << "\n\tSOL Retry: ";
  Logger(LOG_LEVEL_SUMMARY) << "\n\t\tRetry Count is set to: " << std::dec << s.retryCount;
  Logger(LOG_LEVEL_SUMMARY) << "\n\t\tRetry Interval is set to (milliseconds):" << std::dec << s.retryInterval;
  printLabelledValue("\n\tSOL Non-Volatile bit rate is set to: ", s.nonVolatileBitRate, NON_VOLATILE_BIT_RATE_TEXTS,
                     s.nonVolatileBitRate);
  printLabelledValue("\n\tSOL Volatile bit rate is set to: ", s.volatileBitRate, VOLATILE_BIT_RATE_TEXTS,
                     s.volatileBitRate);
}

// One serial/modem parameter read; false when the answer is there to judge, one that carries
// the data bytes up to the last one read.
bool serialParameterFailed(int channel, uint8_t parameter, int inBand, uint32_t lastByteRead, IpmiResponse& response,
                           TestResult& result) {
  // lastByteRead is an index, and adding 1 turns it into a byte count. For example,
  // MESSAGING_BIT_RATE (2) requires 3 data bytes.
  int status = requireDataBytes(sendGetSerialModemConfiguration(channel, parameter, inBand, &response), response,
                                lastByteRead + 1);
  // A length break records the result of reportLengthNonCompliance.
  if (status == E_LENGTH_NOT_COMPLIANT) {
    result = reportLengthNonCompliance();
    return true;
  }
  // Any other nonzero request status counts as an abort, before the completion code is looked at.
  if (status != 0) {
    result = TEST_ABORTED;
    return true;
  }
  // A nonzero completion code becomes the result itself, so testTmode returns the raw code.
  if (response.compCode != 0) {
    Logger(LOG_LEVEL_ERROR)
        << "\n\tReceived invalid completion code for Get Serial/Modem Configuration Command from UUT.\n";
    Logger(LOG_LEVEL_ERROR) << "\tfor parameter - " << prefixedHex(parameter) << "\n";
    reportCompletionCode(response.compCode, "Get Serial/Modem Configuration: ");
    result = response.compCode;
    return true;
  }
  Logger(LOG_LEVEL_TRACE) << "\n\tReceived valid completion code for Get Serial/Modem Configuration Command from UUT.";
  return false;
}

// Parameter 3: the number of the two terminal-mode bits present, each with its line.
int reportConnectionMode(uint8_t mode) {
  // Each missing bit logs a warning but is not a failure; only the returned count matters to
  // testTmode.
  int present = 0;
  if (mode & CONNECTION_BASIC_MODE) {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tSerial Basic for TMode is supported on the platform.";
    ++present;
  } else {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tWarning:  Serial Basic for TMode is not supported on the platform.";
  }
  if (mode & CONNECTION_TERMINAL_MODE) {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tTMode is enabled on the platform.";
    ++present;
  } else {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tWarning:  TMode is not enabled on the platform.";
  }
  return present;
}

// Only reports. Nothing in testTmode depends on the bit rate.
void reportBaudRate(uint8_t bitRate) {
  const char* text = textOf(BAUD_RATE_TEXTS, bitRate);
  Logger(LOG_LEVEL_SUMMARY) << (text != nullptr ? text : "\n\tWarning:  Baud Rate value is unrecognizable.");
}

// Byte 1 supplies the operation bits (7-6) and the options. For b1 = 0xC5 it prints operation 0x3
// and options 0x05.
void reportTerminalMode(uint8_t b1, uint8_t b2) {
  Logger(LOG_LEVEL_SUMMARY) << "\n\tParameter Operation bits are:\t0x" << std::hex << unsigned(b1 >> TERMINAL_OPERATION_SHIFT)
                            << "\n";
  Logger(LOG_LEVEL_SUMMARY) << "\tTerminal Mode Options bits are:\t0x" << std::hex
                            << unsigned(b1 & TERMINAL_OPTIONS_MASK) << "\n";
  Logger(LOG_LEVEL_SUMMARY) << "\tInput Line Sequence is        :\t0x" << std::hex << unsigned(b2 & INPUT_SEQUENCE_MASK)
                            << "\n";
  Logger(LOG_LEVEL_SUMMARY) << "\tOutput Line Sequence is       :\t0x" << std::hex
                            << unsigned(b2 >> OUTPUT_SEQUENCE_SHIFT) << "\n";
}

}  // namespace

// Sends channel, parameter and two zero selectors, then requires the revision plus one or two
// parameter bytes, as solBytesRead decides.
int readSolParameter(int channel, uint8_t parameter, IpmiResponse* response) {
  Logger(LOG_LEVEL_TRACE)
      << "\n\tIssuing <Get Serial Over Lan Configuration> Command to BMC to get information for parameter #"
      << prefixedHex(parameter);
  int status = sendCommand(GET_SOL_CONFIGURATION, {uint8_t(channel), parameter, SET_SELECTOR, BLOCK_SELECTOR}, response);
  // The length check runs on the request status, so a shortened answer turns a 0 status into a
  // length break.
  status = requireDataBytes(status, *response, solBytesRead(parameter));
  if (status != 0) return status;
  if (response->compCode == 0) {
    Logger(LOG_LEVEL_TRACE) << "\n\tReceived valid completion code for Get Serial Over Lan Configuration Command from "
                               "UUT.";
    return 0;
  }
  Logger(LOG_LEVEL_ERROR) << "\n\tReceived invalid completion code for Get Serial Over Lan Command from UUT.";
  reportCompletionCode(response->compCode, "Get Serial Over Lan Configuration: ");
  // A nonzero completion code is only logged here and still returns 0. Callers must check
  // response->compCode themselves.
  return 0;
}

// Reads the parameters in table order and fills settings field by field. The first failure returns
// at once, leaving later fields untouched and nothing printed.
int checkSolConfiguration(SolSettings* settings, IpmiResponse* response, int channel) {
  Logger(LOG_LEVEL_SUMMARY) << "\n\tSOL 1-1: Getting original Serial Over Lan settings for checking SOL support.";
  for (const SolParameterFields& fields : SOL_PARAMETER_FIELDS) {
    Logger(LOG_LEVEL_DETAILS) << "\n\tIssuing <Get Serial Over Lan Configuration> Command to BMC to get-\n\t\t- "
                                 "information for parameter #"
                              << prefixedHex(fields.parameter);
    int status = readSolParameter(channel, fields.parameter, response);
    // A length break in any parameter returns reportLengthNonCompliance and skips the remaining
    // parameters.
    if (status == E_LENGTH_NOT_COMPLIANT) return reportLengthNonCompliance();
    if (status != 0) return TEST_ABORTED;
    // readSolParameter has already logged the code. Here any nonzero completion code becomes
    // TEST_FAIL, not the code.
    if (response->compCode != 0) {
      Logger(LOG_LEVEL_ERROR) << "\n\tReceived invalid completion code for \n\t\tGet Serial Over Lan Configuration "
                                 "Command from UUT.";
      return TEST_FAIL;
    }
    Logger(LOG_LEVEL_TRACE) << "\n\tReceived valid completion code for \n\t\tGet Serial Over Lan Configuration Command "
                               "from UUT.";
    // Data byte 0 is the parameter revision and is not stored. Each stored byte widens into an int
    // field.
    settings->*fields.byte1 = response->data[PARAMETER_BYTE_1];
    if (fields.byte2 != nullptr) settings->*fields.byte2 = response->data[PARAMETER_BYTE_2];
  }
  // Printed only after all seven parameters were read successfully.
  printSolSettings(*settings);
  return TEST_PASS;
}

// Raises the session to operator privilege before each request. testTmode therefore sets it again
// for every one of its three reads.
int sendGetSerialModemConfiguration(int channel, uint8_t parameter, int inBand, IpmiResponse* response) {
  setSessionPrivilegeLevel(PRIVILEGE_OPERATOR, inBand);
  return sendCommand(GET_SERIAL_MODEM_CONFIGURATION, {uint8_t(channel), parameter, SET_SELECTOR, BLOCK_SELECTOR},
                     response);
}

// Operator privilege is set once, and every SOL read after it runs at that level.
TestResult testSol(int channel, int inBand) {
  setSessionPrivilegeLevel(PRIVILEGE_OPERATOR, inBand);
  // Zero-initialized, so any field not yet read holds 0.
  SolSettings settings = {};
  IpmiResponse response;
  // The result of checkSolConfiguration passes through unchanged: pass, fail, abort or the
  // length-break result.
  int result = checkSolConfiguration(&settings, &response, channel);
  if (result == TEST_PASS) {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tSerial Over Lan, checking values from Unit Under Test was successful.\n";
  } else {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tSerial Over Lan, checking of original values was not successful.\n";
  }
  return result;
}

// Reads parameters 3, 7 and 29 in that order through one shared response, stopping at the first
// failed read.
TestResult testTmode(int channel, int inBand) {
  IpmiResponse response;
  TestResult result = TEST_PASS;
  if (serialParameterFailed(channel, SERIAL_PARAMETER_CONNECTION_MODE, inBand, PARAMETER_BYTE_1, response, result))
    return result;
  // The bit count is taken now, because the next read overwrites response.
  int present = reportConnectionMode(response.data[PARAMETER_BYTE_1]);

  if (serialParameterFailed(channel, SERIAL_PARAMETER_MESSAGING_SETTINGS, inBand, MESSAGING_BIT_RATE, response,
                            result))
    return result;
  reportBaudRate(response.data[MESSAGING_BIT_RATE]);
  // When either connection-mode bit is missing, the test passes without reading terminal-mode
  // parameter 29.
  if (present != TMODE_SUPPORT_COMPLETE) return TEST_PASS;

  // Parameter 29 needs both data bytes, indexes 1 and 2.
  if (serialParameterFailed(channel, SERIAL_PARAMETER_TERMINAL_MODE, inBand, PARAMETER_BYTE_2, response, result))
    return result;
  reportTerminalMode(response.data[PARAMETER_BYTE_1], response.data[PARAMETER_BYTE_2]);
  return TEST_PASS;
}
