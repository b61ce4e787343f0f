// Test 12: DCMI Get Power Reading, Get Power Limit, Set Power Limit and Activate/Deactivate
// Power Limit, addressed to the power management controller of the capability cache.
#include "PowerManagement.h"

#include <iomanip>
#include <ios>

#include "Capabilities.h"
#include "IpmiCommand.h"
#include "Logger.h"
#include "ResponseChecks.h"

using TransportPlugin::Logger;

namespace {

const IpmiCommand GET_POWER_READING = {NETFN_DCMI, 0x02, 18, 18, "Get Power Reading"};
const IpmiCommand GET_POWER_LIMIT = {NETFN_DCMI, 0x03, 14, 14, "Get Power Limit"};
const IpmiCommand SET_POWER_LIMIT = {NETFN_DCMI, 0x04, 0, 1, "Set Power Limit"};
const IpmiCommand ACTIVATE_POWER_LIMIT = {NETFN_DCMI, 0x05, 1, 1, "Activate/Deactivate Power Limit"};

// Mode 01h asks for system power statistics; when the mode is refused, reportPowerReading prints
// it after the group extension ID.
enum : uint8_t { READING_MODE_SYSTEM_POWER_STATISTICS = 0x01 };

// Get Power Reading response data.
enum : uint32_t {
  // The 16-bit values at 1, 3, 5 and 7 and the 32-bit values at 9 and 13 are little-endian, so
  // bytes 2Ch 01h at 1-2 give a current power of 300 W.
  READING_GROUP_EXTENSION = 0,
  READING_CURRENT = 1,
  READING_MINIMUM = 3,
  READING_MAXIMUM = 5,
  READING_AVERAGE = 7,
  READING_TIMESTAMP = 9,
  READING_REPORTING_PERIOD = 13,
  READING_STATE = 17,
};

// Get Power Limit response data; Set Power Limit request data is the same behind one more byte.
enum : uint32_t {
  // The one-byte shift in practice: the limit sits at 4-5 here and at request bytes 5-6 in
  // sendSetPowerLimit; the correction time moves from 6-9 to 7-10, and the sampling period from
  // 12-13 to 13-14.
  LIMIT_GROUP_EXTENSION = 0,
  LIMIT_EXCEPTION_ACTIONS = 3,
  LIMIT_POWER = 4,
  LIMIT_CORRECTION_TIME = 6,
  LIMIT_SAMPLING_PERIOD = 12,
};

// Activate/Deactivate Power Limit response data.
enum : uint32_t { ACTIVATION_GROUP_EXTENSION = 0 };

// DCMI range codes of Set Power Limit: a conforming answer.
enum : uint8_t {
  // setPowerLimit takes any of these as a valid answer: it logs which value was out of range and
  // returns TEST_PASS.
  POWER_LIMIT_OUT_OF_RANGE = 0x84,
  CORRECTION_TIME_OUT_OF_RANGE = 0x85,
  SAMPLING_PERIOD_OUT_OF_RANGE = 0x89,
};

// Shared by statusFailed, switchPowerLimit and setPowerLimit so that these paths log the same
// wording.
const char* const LENGTH_LINE = "\n\tError : Response Length is not spec compliant";
const char* const BRIDGE_LINE = "\n\tTo be implemented IPMI bridge mechanism for Satelite Controller,....\n";
const char* const TRANSPORT_LINE = "\n\tTransport Errors encountered, command not sent to BMC";

uint8_t lowByte(unsigned value) { return static_cast<uint8_t>(value & 0xFF); }
// byteOf(value, i) shifts out i bytes and keeps the next one, so byteOf(0x12345678, 1) is 0x56;
// requests are built least significant byte first.
uint8_t byteOf(unsigned value, int index) { return lowByte(value >> (8 * index)); }

// A power request for the power management controller; false when that is not the BMC on channel 0.
bool powerRequest(const IpmiCommand& command, std::initializer_list<uint8_t> data, IpmiRequest* request) {
  // Both values come from the shared capability cache. Only the BMC address on channel 0 is
  // addressed directly; for any other controller the function returns false and nothing is sent.
  uint8_t address = dcmiCapabilityCache.powerControllerAddress();
  unsigned channel = dcmiCapabilityCache.powerControllerChannelNumber();
  if (address != BMC_SLAVE_ADDRESS || channel != 0) return false;
  *request = commandRequest(command, data);
  request->rsAddr = address;
  // The check above leaves only channel 0 at this point, so rsLun is always 0.
  request->rsLun = lowByte(channel);
  return true;
}

// When no request can be built, E_BRIDGE_REQUIRED is returned and response is never written.
int sendPowerCommand(const IpmiCommand& command, std::initializer_list<uint8_t> data, IpmiResponse* response) {
  IpmiRequest request;
  if (!powerRequest(command, data, &request)) return E_BRIDGE_REQUIRED;
  return sendCommand(command, &request, response);
}

// The statuses that leave no response to judge, as the reading and limit reports write them.
bool statusFailed(int status, TestResult& result) {
  // Zero means a response arrived, whatever its completion code. A length break or a needed bridge
  // fails the test; any other status counts as a transport error and aborts it.
  if (status == 0) return false;
  if (status == E_LENGTH_NOT_COMPLIANT) {
    Logger(LOG_LEVEL_ERROR) << LENGTH_LINE;
    result = TEST_FAIL;
  } else if (status == E_BRIDGE_REQUIRED) {
    Logger(LOG_LEVEL_ERROR) << BRIDGE_LINE;
    result = TEST_FAIL;
  } else {
    Logger(LOG_LEVEL_ERROR) << TRANSPORT_LINE;
    result = TEST_ABORTED;
  }
  return true;
}

bool rangeCode(uint8_t code) {
  return code == POWER_LIMIT_OUT_OF_RANGE || code == CORRECTION_TIME_OUT_OF_RANGE ||
         code == SAMPLING_PERIOD_OUT_OF_RANGE;
}

const char* rangeLine(uint8_t code) {
  switch (code) {
    case POWER_LIMIT_OUT_OF_RANGE: return "\n\tPower Limit is out of range ";
    case CORRECTION_TIME_OUT_OF_RANGE: return "\n\tCorrection Time is out of range ";
    // Reached only with a code that rangeCode accepted, so the default stands for
    // SAMPLING_PERIOD_OUT_OF_RANGE.
    default: return "\n\tStatistics reporting period is out of range ";
  }
}

// What an Activate/Deactivate Power Limit did, as far as its answer tells: a refusal did
// nothing, a lost, short or foreign answer may hide a request carried out.
enum class Effect { Done, NotDone, Unknown };

struct Activation {
  int result;  // as activatePowerLimit returns it
  Effect effect;
};

// The checks run in order: bridge, length, transport, completion code, then group extension ID.
// For the bridge case nothing was sent, so the effect is NotDone. A refused command returns its
// completion code as the result and did nothing. A wrong group extension ID leaves the effect
// unknown.
Activation switchPowerLimit(int activate) {
  uint8_t code = 0;
  uint8_t groupExtensionId = 0;
  int status = sendActivatePowerLimit(activate, &code, &groupExtensionId);
  if (status == E_BRIDGE_REQUIRED) {
    Logger(LOG_LEVEL_ERROR) << BRIDGE_LINE;
    return {TEST_FAIL, Effect::NotDone};
  }
  if (status == E_LENGTH_NOT_COMPLIANT) {
    Logger(LOG_LEVEL_ERROR) << LENGTH_LINE;
    return {TEST_FAIL, Effect::Unknown};
  }
  if (status != 0) {
    Logger(LOG_LEVEL_ERROR) << "\n\tTransport Errors encountered, command not send to BMC";
    return {TEST_ABORTED, Effect::Unknown};
  }
  if (code != 0) {
    Logger(LOG_LEVEL_ERROR) << "\n\tReceived Invalid Completion Code of 0x" << std::hex << unsigned(code);
    reportCompletionCode(code, "Activate/Deactivate Power Limit: ");
    return {code, Effect::NotDone};
  }
  Logger(LOG_LEVEL_DETAILS) << "\n\tReceived valid completion code for \n\t\t-Activate/Deactivate Power Limit from UUT.";
  if (groupExtensionId == DCMI_GROUP_EXTENSION_ID) return {TEST_PASS, Effect::Done};
  Logger(LOG_LEVEL_ERROR) << "\n\tReceived invalid Group Ext ID in Active Power Limit response";
  return {TEST_FAIL, Effect::Unknown};
}

// One Activate (1) or Deactivate (0) of 12.3, with limitActive following what it did.
int switchAndFollow(PowerTestState& state, int activate) {
  Activation activation = switchPowerLimit(activate);
  if (activation.effect == Effect::Done) state.limitActive = activate;
  if (activation.effect == Effect::Unknown) state.limitActive = POWER_LIMIT_STATE_UNKNOWN;
  return activation.result;
}

// 12.3 with a limit read: deactivate an active one, write it back, activate it. With the
// activation at the start unknown only the limit is written back.
void rewriteSavedLimit(PowerTestState& state, int& lastResult) {
  // Activation is sent at the end only while this stays TEST_PASS. An unknown start (skipped) or a
  // failed deactivation (fail) both prevent that activation.
  state.activationResult = TEST_PASS;
  if (state.limitActiveAtStart == POWER_LIMIT_STATE_UNKNOWN) {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tPower Limit activation left as found: its state at the start is unknown.";
    state.activationResult = TEST_SKIPPED;
  }
  // Deactivation is tried only when the limit is known to be active, so an unknown limitActive
  // skips it. A failed deactivation does not stop the write.
  if (state.limitActive == 1) {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tDeactivate existing Power Limit.";
    if (switchAndFollow(state, 0) != 0) {
      Logger(LOG_LEVEL_ERROR) << "\n\tERROR :Unable to deactivate current Power Limit";
      Logger(LOG_LEVEL_ERROR) << "\n\t       Proceeding to test Set Power Limit command";
      state.activationResult = TEST_FAIL;
    } else {
      Logger(LOG_LEVEL_SUMMARY) << "\n\tPowerLimit successfully deactivated.";
    }
  }
  Logger(LOG_LEVEL_SUMMARY) << "\n\tCheck support for Set Power Limit Command";
  const PowerLimitRecord& saved = state.savedLimit;
  // The limit that 12.2 read is written back unchanged. A range code from the platform still comes
  // back as TEST_PASS.
  lastResult = setPowerLimit(saved.powerLimit, saved.samplingPeriod, saved.correctionTime, saved.exceptionActions);
  if (lastResult != 0) {
    Logger(LOG_LEVEL_ERROR) << "\n\tERROR: Unable to Set powerlimit.";
    state.setResult = TEST_FAIL;
    return;
  }
  Logger(LOG_LEVEL_SUMMARY) << "\n\tPlatform supports Set Power Limit Command";
  state.setResult = TEST_PASS;
  if (state.activationResult != TEST_PASS) return;
  lastResult = switchAndFollow(state, 1);
  if (lastResult != 0) state.activationResult = TEST_FAIL;
}

// The reading called the limit inactive and 12.3 has activated it. A reading state that still
// says inactive does not follow the activation; Get Power Limit's answer of a limit, which
// DCMI gives only for an active one, then stands for the state at the start.
void checkReadingFollowsActivation(PowerTestState& state) {
  // A failed read, a refusal, a wrong group extension ID or a state that shows the limit active
  // each return without a change, so the restore step then deactivates the limit again.
  PowerReadingRecord reading = {};
  if (sendGetPowerReading(&reading) != 0 || reading.compCode != 0) return;
  if (reading.groupExtensionId != DCMI_GROUP_EXTENSION_ID || (reading.readingState & POWER_LIMIT_ACTIVE)) return;
  Logger(LOG_LEVEL_SUMMARY) << "\n\tPower Limit left active: the power reading state does not follow its activation,"
                               " and Get Power Limit reported an active limit.";
  // Setting the start to active makes it match limitActive, so the restore step sends nothing.
  state.limitActiveAtStart = 1;
}

// An abort anywhere returns at once; otherwise a single failure fails the whole test. Any value
// other than TEST_ABORTED and TEST_FAIL, TEST_SKIPPED among them, leaves the verdict as it is.
TestResult combined(const PowerTestState& state) {
  const TestResult results[] = {state.readingResult, state.limitResult, state.activationTestResult, state.setResult,
                                state.activationResult};
  TestResult verdict = TEST_PASS;
  for (TestResult result : results) {
    if (result == TEST_ABORTED) return TEST_ABORTED;
    if (result == TEST_FAIL) verdict = TEST_FAIL;
  }
  return verdict;
}

}  // namespace

int sendGetPowerReading(PowerReadingRecord* reading) {
  IpmiResponse response;
  // Request bytes: the group extension ID, mode 01h and two zero bytes.
  int status = sendPowerCommand(GET_POWER_READING,
                                {DCMI_GROUP_EXTENSION_ID, READING_MODE_SYSTEM_POWER_STATISTICS, 0x00, 0x00}, &response);
  if (status != 0) return status;
  // compCode is written for every response, but the other fields only for code 0, so a refused
  // reading leaves them as the caller initialised them.
  reading->compCode = response.compCode;
  if (response.compCode != 0) return status;
  reading->groupExtensionId = response.data[READING_GROUP_EXTENSION];
  reading->currentPower = responseLe16(response, READING_CURRENT);
  reading->minimumPower = responseLe16(response, READING_MINIMUM);
  reading->maximumPower = responseLe16(response, READING_MAXIMUM);
  reading->averagePower = responseLe16(response, READING_AVERAGE);
  reading->timestamp = responseLe32(response, READING_TIMESTAMP);
  reading->reportingPeriod = responseLe32(response, READING_REPORTING_PERIOD);
  reading->readingState = response.data[READING_STATE];
  return status;
}

int sendGetPowerLimit(PowerLimitRecord* limit) {
  IpmiResponse response;
  int status = sendPowerCommand(GET_POWER_LIMIT, {DCMI_GROUP_EXTENSION_ID, 0x00, 0x00}, &response);
  if (status != 0) return status;
  // Unlike the reading, every field here is decoded whatever the completion code; reportPowerLimit
  // and testPowerLimit check compCode before using any of them.
  limit->compCode = response.compCode;
  limit->groupExtensionId = response.data[LIMIT_GROUP_EXTENSION];
  limit->exceptionActions = response.data[LIMIT_EXCEPTION_ACTIONS];
  limit->powerLimit = responseLe16(response, LIMIT_POWER);
  limit->correctionTime = responseLe32(response, LIMIT_CORRECTION_TIME);
  limit->samplingPeriod = responseLe16(response, LIMIT_SAMPLING_PERIOD);
  return status;
}

int sendSetPowerLimit(uint16_t powerLimit, uint16_t samplingPeriod, uint32_t correctionTime, uint8_t exceptionActions,
                      uint8_t* compCode) {
  IpmiResponse response;
  // Bytes 1-3 and 11-12 are zero. A limit of 300 W (012Ch) goes out as 2Ch 01h at bytes 5-6.
  int status = sendPowerCommand(SET_POWER_LIMIT,
                                {DCMI_GROUP_EXTENSION_ID, 0x00, 0x00, 0x00, exceptionActions, byteOf(powerLimit, 0),
                                 byteOf(powerLimit, 1), byteOf(correctionTime, 0), byteOf(correctionTime, 1),
                                 byteOf(correctionTime, 2), byteOf(correctionTime, 3), 0x00, 0x00,
                                 byteOf(samplingPeriod, 0), byteOf(samplingPeriod, 1)},
                                &response);
  // compCode is written only when a response came back; on any other status it keeps the caller's
  // value.
  if (status == 0) *compCode = response.compCode;
  return status;
}

int sendActivatePowerLimit(int activate, uint8_t* compCode, uint8_t* groupExtensionId) {
  IpmiResponse response;
  // Any nonzero activate sends 01h.
  uint8_t activation = activate ? 0x01 : 0x00;
  int status = sendPowerCommand(ACTIVATE_POWER_LIMIT, {DCMI_GROUP_EXTENSION_ID, activation, 0x00, 0x00}, &response);
  if (status != 0) return status;
  *compCode = response.compCode;
  *groupExtensionId = response.data[ACTIVATION_GROUP_EXTENSION];
  return status;
}

TestResult reportPowerReading(int status, const PowerReadingRecord& reading) {
  TestResult result = TEST_PASS;
  // statusFailed handles the statuses that bring no response; after that, only the completion code
  // and the group extension ID decide.
  if (statusFailed(status, result)) return result;
  if (reading.compCode != 0) {
    Logger(LOG_LEVEL_ERROR) << "\n\tReceived invalid completion code of 0x" << std::hex << std::setw(2)
                            << std::setfill('0') << unsigned(reading.compCode);
    reportCompletionCode(reading.compCode, "Get Power Reading: ");
    Logger(LOG_LEVEL_ERROR) << "\n\tGet Power Reading for parameters: 0x" << std::hex
                            << unsigned(DCMI_GROUP_EXTENSION_ID) << unsigned(READING_MODE_SYSTEM_POWER_STATISTICS)
                            << " is not supported.";
    // The completion code itself is returned as the result, not TEST_FAIL.
    return reading.compCode;
  }
  Logger(LOG_LEVEL_DETAILS) << "\n\tReceived valid completion code for Get Power Reading from UUT.";
  if (reading.groupExtensionId != DCMI_GROUP_EXTENSION_ID) {
    Logger(LOG_LEVEL_ERROR) << "\n\tReceived invalid Group extension id: 0x" << std::hex
                            << unsigned(reading.groupExtensionId);
    return TEST_FAIL;
  }
  Logger(LOG_LEVEL_DETAILS) << "\n\tSystem Current Power in Watts           : " << reading.currentPower;
  Logger(LOG_LEVEL_DETAILS) << "\n\tMinimum over sampling duration in Watts : " << reading.minimumPower;
  Logger(LOG_LEVEL_DETAILS) << "\n\tMaximum over sampling duration in Watts : " << reading.maximumPower;
  Logger(LOG_LEVEL_DETAILS) << "\n\tAverage over sampling duration in Watts : " << reading.averagePower;
  // Here the limit-active bit is only logged; testPowerReading is the one that records it in the
  // test state.
  if (reading.readingState & POWER_LIMIT_ACTIVE) {
    Logger(LOG_LEVEL_DETAILS) << "\n\tSystem Power Limit is active. ";
  } else {
    Logger(LOG_LEVEL_DETAILS) << "\n\tSystem Power Limit is not active.";
  }
  return TEST_PASS;
}

TestResult reportPowerLimit(int status, const PowerLimitRecord& limit) {
  TestResult result = TEST_PASS;
  if (statusFailed(status, result)) return result;
  // POWER_LIMIT_NOT_SET is a conforming answer meaning no limit is set. It is passed through as
  // the result, and testSetPowerLimit reads it to skip the write.
  if (limit.compCode != 0 && limit.compCode != POWER_LIMIT_NOT_SET) {
    logInvalidCompletionCode(LOG_LEVEL_ERROR, limit.compCode);
    reportCompletionCode(limit.compCode, "Get Power Limit: ");
    Logger(LOG_LEVEL_ERROR) << "\n\tGet Power Limit for parameters: 0x" << std::hex << unsigned(DCMI_GROUP_EXTENSION_ID)
                            << " is not supported.\n\n";
    return TEST_FAIL;
  }
  Logger(LOG_LEVEL_DETAILS) << "\n\tReceived valid completion code for Get Power Limit from UUT.";
  if (limit.compCode == POWER_LIMIT_NOT_SET) {
    Logger(LOG_LEVEL_DETAILS) << "\n\tSystem Power Limit is not Active ";
    return POWER_LIMIT_NOT_SET;
  }
  Logger(LOG_LEVEL_DETAILS) << "\n\tSystem Power Limit Active";
  // The group extension ID is checked only for an active limit, because the NOT_SET case has
  // already returned.
  if (limit.groupExtensionId != DCMI_GROUP_EXTENSION_ID) {
    Logger(LOG_LEVEL_ERROR) << "\n\tReceived invalid Group extension id: 0x" << std::hex
                            << unsigned(limit.groupExtensionId);
    return TEST_FAIL;
  }
  Logger(LOG_LEVEL_DETAILS) << "\n\tSystem  Power Limit in Watts                 : " << limit.powerLimit;
  Logger(LOG_LEVEL_DETAILS) << "\n\tSystem  Correction time limit in milliseconds: " << limit.correctionTime;
  return TEST_PASS;
}

int setPowerLimit(uint16_t powerLimit, uint16_t samplingPeriod, uint32_t correctionTime, uint8_t exceptionActions) {
  uint8_t code = 0;
  int status = sendSetPowerLimit(powerLimit, samplingPeriod, correctionTime, exceptionActions, &code);
  // Unlike statusFailed, a bridge or transport error here counts as a failure rather than an
  // abort.
  if (status == E_BRIDGE_REQUIRED) {
    Logger(LOG_LEVEL_ERROR) << BRIDGE_LINE;
    return TEST_FAIL;
  }
  if (status != 0) {
    Logger(LOG_LEVEL_ERROR) << TRANSPORT_LINE;
    return TEST_FAIL;
  }
  if (code != 0 && !rangeCode(code)) {
    Logger(LOG_LEVEL_ERROR) << "\n\tReceived Invalid Completion Code of 0x" << std::hex << unsigned(code);
    reportCompletionCode(code, "Set Power Limit: ");
    return TEST_FAIL;
  }
  Logger(LOG_LEVEL_DETAILS) << "\n\tReceived valid completion code for Set Power Limit from UUT.";
  if (code == 0) {
    Logger(LOG_LEVEL_DETAILS) << "\n\tSet Power Limit for system successfully";
  } else {
    Logger(LOG_LEVEL_ERROR) << rangeLine(code);
  }
  return TEST_PASS;
}

// Drops the effect, so callers of this wrapper cannot tell whether the limit state changed.
int activatePowerLimit(int activate) { return switchPowerLimit(activate).result; }

// Nothing about support is said, and no flag changes, when the request brought no response to judge.
TestResult testPowerReading(PowerReadingRecord& reading, PowerTestState& state) {
  int status = sendGetPowerReading(&reading);
  TestResult result = reportPowerReading(status, reading);
  // Returning early on a lost response leaves limitActiveAtStart and limitActive as they were.
  if (status != 0) return result;
  if (reading.compCode != 0) {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tDCMI Get Power Reading not supported";
    return result;
  }
  // Both flags take the same 0 or 1 from the reading state bit; 12.3 later compares them to decide
  // what to restore.
  state.limitActiveAtStart = state.limitActive = (reading.readingState & POWER_LIMIT_ACTIVE) ? 1 : 0;
  Logger(LOG_LEVEL_SUMMARY) << "\n\tDCMI Get Power Reading supported ";
  return result;
}

// A read limit is saved in state.savedLimit for 12.3 to write back. POWER_LIMIT_NOT_SET sets
// limitRead to 0 and leaves savedLimit untouched.
TestResult testPowerLimit(PowerLimitRecord& limit, PowerTestState& state) {
  int status = sendGetPowerLimit(&limit);
  TestResult result = reportPowerLimit(status, limit);
  if (status != 0) return result;
  if (limit.compCode != 0 && limit.compCode != POWER_LIMIT_NOT_SET) {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tDCMI Get Power Limit not supported";
    return result;
  }
  Logger(LOG_LEVEL_SUMMARY) << "\n\tDCMI Get Power Limit supported ";
  if (limit.compCode == POWER_LIMIT_NOT_SET) {
    state.limitRead = 0;
  } else {
    state.savedLimit = limit;
    state.limitRead = 1;
  }
  return result;
}

void testSetPowerLimit(PowerTestState& state) {
  // Stays 0 when neither a Set Power Limit nor an activation is sent.
  int lastResult = 0;
  // Branches on the result of 12.2: a read limit is rewritten, an answer of no limit set skips the
  // test, and anything else counts as a failure.
  if (state.limitResult == TEST_PASS) {
    rewriteSavedLimit(state, lastResult);
  } else if (state.limitResult == POWER_LIMIT_NOT_SET) {
    Logger(LOG_LEVEL_SUMMARY) << "Test Skipped, as platform does not have a previously set limit";
    state.setResult = TEST_SKIPPED;
  } else {
    Logger(LOG_LEVEL_SUMMARY) << "Test Aborted, as Get Power Limit is not supported in platform";
    state.setResult = TEST_FAIL;
  }
  // Only a limit that this test switched from inactive to active is checked against the reading
  // state.
  if (state.limitActiveAtStart == 0 && state.limitActive == 1) checkReadingFollowsActivation(state);
  // A request whose outcome is unknown may have been carried out: the state of the start is sent again.
  if (state.limitActiveAtStart != POWER_LIMIT_STATE_UNKNOWN && state.limitActive != state.limitActiveAtStart)
    lastResult = switchAndFollow(state, state.limitActiveAtStart);
  // lastResult holds the result of the last request sent: the write, the activation or the restore
  // switch.
  if (lastResult == 0) {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tRestored System state to initial Power Limits.";
  } else {
    Logger(LOG_LEVEL_ERROR) << "\n\tFailed to restore System state to initial Power Limits.";
  }
}

TestResult testPowerManagement(int inBand) {
  PowerTestState state;
  PowerReadingRecord reading = {};
  PowerLimitRecord limit = {};
  // User privilege covers the two reads; 12.3 raises the session to operator before it writes.
  setSessionPrivilegeLevel(PRIVILEGE_USER, inBand);

  Logger(LOG_LEVEL_SUMMARY) << "\n\nTest Case 12.1:  DCMI Get Power Reading.";
  // Order matters: 12.1 sets the activation flags, and 12.2 sets the saved limit and limitResult;
  // 12.3 reads all of them.
  state.readingResult = testPowerReading(reading, state);

  Logger(LOG_LEVEL_SUMMARY) << "\n\nTest Case 12.2:  DCMI Get Power Limit.";
  state.limitResult = testPowerLimit(limit, state);

  // The activation test is always skipped, and combined counts it as skipped.
  Logger(LOG_LEVEL_ERROR) << "\n\tSKIP: Power limit activation test is not per DCMI spec!";
  state.activationTestResult = TEST_SKIPPED;

  Logger(LOG_LEVEL_SUMMARY) << "\n\nTest Case 12.3:  Kestrum Set, activate\\deactivate Power Limit.";
  setSessionPrivilegeLevel(PRIVILEGE_OPERATOR, inBand);
  testSetPowerLimit(state);

  return combined(state);
}
