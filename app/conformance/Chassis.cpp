// Test 8: the chassis commands, and out of band power off, power on and a power cycle.
#include "Chassis.h"

#include <ios>

#include "IpmiCommand.h"
#include "Logger.h"
#include "ResponseChecks.h"

using TransportPlugin::Logger;

namespace {

// The six-byte response length declared here is what testChassisCapabilities relies on when it
// prints six data bytes, one per caption.
const IpmiCommand GET_CHASSIS_CAPABILITIES = {NETFN_CHASSIS, 0x00, 6, 6, "Get Chassis Capabilities"};
const IpmiCommand GET_CHASSIS_STATUS = {NETFN_CHASSIS, 0x01, 3, 4, "Get Chassis Status"};
const IpmiCommand CHASSIS_CONTROL = {NETFN_CHASSIS, 0x02, 0, 0, "Chassis Control"};
const IpmiCommand CHASSIS_IDENTIFY = {NETFN_CHASSIS, 0x04, 0, 0, "Chassis Identify"};
const IpmiCommand GET_ACPI_POWER_STATE = {NETFN_APP, 0x07, 2, 2, "Get ACPI Power State"};

// Get Chassis Status response: the current power state byte, bit 0 set while powered.
enum { CHASSIS_STATUS_POWER_STATE = 0 };
// powerIsOn tests only this bit, so a power state byte of 0x21 reads as on and 0x20 as off.
enum : uint8_t { POWER_STATE_ON = 0x01 };

// Chassis Identify request: the identify interval (none: the force byte decides), then force identify.
enum : uint8_t { IDENTIFY_INTERVAL_NONE = 0x00, FORCE_IDENTIFY_ON = 0x01, FORCE_IDENTIFY_OFF = 0x00 };

// Get ACPI Power State response: the system power state in bits 6 to 0, bit 7 reserved.
enum { ACPI_SYSTEM_POWER_STATE = 0 };
// checkAcpiState clears bit 7 before comparing, so a raw byte of 0x85 is judged as 0x05.
enum : uint8_t { ACPI_STATE_MASK = 0x7F };

// A masked state found in neither list fails both checkAcpiStateOn and checkAcpiStateOff; 0x20
// counts as on while 0x21 counts as off.
const uint8_t ACPI_STATES_ON[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x06, 0x08, 0x09, 0x20};
const uint8_t ACPI_STATES_OFF[] = {0x05, 0x07, 0x0A, 0x21};

const char* const CHASSIS_CONTROL_TEXT = "Chassis Control: ";
const char* const CHASSIS_STATUS_TEXT = "Get Chassis Status: ";
const char* const ERROR_CODE_CAPTION = "\n\tError: Received invalid completion code of 0x";
const char* const CONTROL_VALID_LINE = "\n\tReceived valid completion code for Chassis Control Command from UUT.";
const char* const REQUEST_CAPTION = "\n\tCommand Data being sent to BMC is = ";

// The line runChassisControl writes for an accepted action.
const char* actionLine(uint8_t action) {
  // Only the three ChassisControlAction values have a line; any other action byte yields nullptr,
  // and runChassisControl then writes no summary line.
  switch (action) {
    case CHASSIS_POWER_DOWN: return "\n\tSystem Powered down by Chassis Command";
    case CHASSIS_POWER_UP: return "\n\tSystem Powered up by Chassis Control Command";
    case CHASSIS_POWER_CYCLE: return "\n\tSystem reset issued by Chassis Control Command";
    default: return nullptr;
  }
}

// Builds the request from the command and its data bytes, logs it under caption before it goes
// out, and returns sendCommand's status unchanged.
int sendTraced(const IpmiCommand& command, const char* caption, std::initializer_list<uint8_t> data,
               IpmiResponse* response) {
  IpmiRequest request = commandRequest(command, data);
  traceRequest(caption, request);
  return sendCommand(command, &request, response);
}

// A request that brought no answer: the length line and FAIL, or ABORTED.
TestResult statusResult(int status) {
  // Callers pass only non-zero statuses: a length mismatch becomes whatever
  // reportLengthNonCompliance returns, and any other failure of the request path becomes
  // TEST_ABORTED.
  return status == E_LENGTH_NOT_COMPLIANT ? reportLengthNonCompliance() : TEST_ABORTED;
}

// A refusal reported at the summary level; false for completion code 0.
bool refused(uint8_t compCode, const char* commandText) {
  // Callers differ after a true result: testChassisStatus returns TEST_FAIL, while
  // runChassisControl and testAcpiPowerState return the completion code itself as the result.
  if (compCode == 0) return false;
  logInvalidCompletionCode(LOG_LEVEL_SUMMARY, compCode);
  reportCompletionCode(compCode, commandText);
  return true;
}

bool powerIsOn(uint8_t powerState) { return (powerState & POWER_STATE_ON) != 0; }

// N is deduced from the array, so each ACPI list is scanned whole without a separate count.
template <size_t N>
bool contains(const uint8_t (&states)[N], uint8_t state) {
  for (uint8_t valid : states)
    if (valid == state) return true;
  return false;
}

// One Get ACPI Power State judged against one set of valid states.
template <size_t N>
TestResult checkAcpiState(int inBand, const uint8_t (&validStates)[N]) {
  // Drops to user privilege on every call, because acpiWithSystemOn raises the session to operator
  // for its power-down between the on and off checks.
  setSessionPrivilegeLevel(PRIVILEGE_USER, inBand);
  IpmiResponse response;
  int status = sendGetAcpiPowerState(&response);
  if (status != 0) return statusResult(status);
  if (response.compCode != 0) {
    Logger(LOG_LEVEL_ERROR) << "\nReceived invalid completion code of 0x" << std::hex << unsigned(response.compCode);
    reportCompletionCode(response.compCode, "\nGet ACPI Power State: ");
    // A refusal yields the completion code as the result, neither TEST_PASS nor TEST_FAIL.
    return response.compCode;
  }
  Logger(LOG_LEVEL_SUMMARY) << "\n\tReceived valid completion code for Get ACPI Power State from UUT.";
  uint8_t state = response.data[ACPI_SYSTEM_POWER_STATE] & ACPI_STATE_MASK;
  if (contains(validStates, state)) {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tACPI Power State is indicated correctly " << prefixedHex(state);
    return TEST_PASS;
  }
  Logger(LOG_LEVEL_ERROR) << "\n\tACPI Power State received - " << prefixedHex(state) << " is not valid  ";
  return TEST_FAIL;
}

// A Chassis Control of 8.4 refused with a completion code.
void reportRefusedControl(uint8_t compCode) {
  Logger(LOG_LEVEL_ERROR) << "\n\tChassis Control Command failed for ";
  reportCompletionCode(compCode, CHASSIS_CONTROL_TEXT);
}

// 8.4 powers the system up again after it switched it off; offResult is the off check's.
TestResult restorePower(const UserConfig* configuration, int inBand, TestResult offResult) {
  // Returns offResult only when the power-up is accepted, so a failed off check still reaches the
  // 8.4 row; a transport failure here gives TEST_ABORTED and a refusal TEST_FAIL, either one
  // replacing offResult.
  Logger(LOG_LEVEL_SUMMARY) << "\n\tRestoring System State to ON";
  setSessionPrivilegeLevel(PRIVILEGE_OPERATOR, inBand);
  IpmiResponse response;
  int status = sendChassisControl(CHASSIS_POWER_UP, &response);
  if (status != 0 || response.compCode != 0) {
    Logger(LOG_LEVEL_ERROR) << "\n\tChassis Control command failed to turn System ON";
    return status != 0 ? TEST_ABORTED : TEST_FAIL;
  }
  waitConfiguredTimeout(configuration, "TimeOutPwrOn");
  return offResult;
}

// From the on state: in band only the on check runs; out of band the system is powered down, the
// off state is checked after AcpiOffCheckInterval, and power is then restored.
TestResult acpiWithSystemOn(const UserConfig* configuration, int inBand) {
  Logger(LOG_LEVEL_SUMMARY) << "\n\tChecking for valid ACPI System Power State, when system is ON";
  TestResult on = checkAcpiStateOn(inBand);
  if (on != TEST_PASS) return on;
  if (inBand) return TEST_PASS;

  setSessionPrivilegeLevel(PRIVILEGE_OPERATOR, inBand);
  Logger(LOG_LEVEL_SUMMARY) << "\n\tTurn off system, to check for valid ACPI Power State when system is OFF";
  IpmiResponse response;
  int status = sendChassisControl(CHASSIS_POWER_DOWN, &response);
  // A power-down that got no answer returns at once and skips restorePower, as no power-down was
  // acknowledged.
  if (status != 0) return statusResult(status);
  TestResult off;
  if (response.compCode == 0) {
    waitConfiguredTimeout(configuration, "AcpiOffCheckInterval");
    off = checkAcpiStateOff(inBand);
  } else {
    reportRefusedControl(response.compCode);
    // A refused power-down still goes through restorePower, which sends the power-up regardless.
    off = response.compCode;
  }
  return restorePower(configuration, inBand, off);
}

// From the off state this path has no in-band test and always ends by sending a power-up; a failed
// off check does not stop it, only TEST_ABORTED returns early.
TestResult acpiWithSystemOff(const UserConfig* configuration, int inBand) {
  Logger(LOG_LEVEL_SUMMARY) << "\n\tChecking for valid ACPI Power State, when system is OFF";
  waitConfiguredTimeout(configuration, "AcpiOffCheckInterval");
  TestResult off = checkAcpiStateOff(inBand);
  if (off == TEST_ABORTED) return TEST_ABORTED;

  Logger(LOG_LEVEL_SUMMARY) << "\n\tTurn on system, to check for valid ACPI Power State when system is ON";
  setSessionPrivilegeLevel(PRIVILEGE_OPERATOR, inBand);
  IpmiResponse response;
  int status = sendChassisControl(CHASSIS_POWER_UP, &response);
  if (status != 0) return statusResult(status);
  if (response.compCode != 0) {
    reportRefusedControl(response.compCode);
    return response.compCode;
  }
  waitConfiguredTimeout(configuration, "AcpiOnCheckInterval");
  TestResult on = checkAcpiStateOn(inBand);
  if (on == TEST_ABORTED) return TEST_ABORTED;
  // Both checks must pass; a completion code returned by either check counts as TEST_FAIL here,
  // for example off TEST_PASS with on refused gives TEST_FAIL.
  return off == TEST_PASS && on == TEST_PASS ? TEST_PASS : TEST_FAIL;
}

// 8.5 to 8.7: one power action, and its wait when it was accepted.
TestResult powerAction(uint8_t action, const char* waitKey, const UserConfig* configuration) {
  // The completion code filled by runChassisControl is not used; the wait under waitKey follows
  // only an accepted action, so a refused power-off skips TimeOutPwrOff.
  uint8_t compCode = 0;
  TestResult result = runChassisControl(action, &compCode);
  if (result == TEST_PASS) waitConfiguredTimeout(configuration, waitKey);
  return result;
}

}  // namespace

int sendChassisControl(uint8_t action, IpmiResponse* response) {
  return sendTraced(CHASSIS_CONTROL, REQUEST_CAPTION, {action}, response);
}

// The power state is read from data byte 0 even when the completion code is non-zero; callers look
// at the completion code first.
int sendGetChassisStatus(uint8_t* compCode, uint8_t* powerState) {
  IpmiResponse response;
  int status = sendTraced(GET_CHASSIS_STATUS, REQUEST_CAPTION, {}, &response);
  if (status != 0) return status;
  *compCode = response.compCode;
  *powerState = response.data[CHASSIS_STATUS_POWER_STATE];
  return 0;
}

// The interval byte is always none, so forceIdentify alone decides whether the identify light is
// on.
int sendChassisIdentify(uint8_t forceIdentify, uint8_t* compCode) {
  IpmiResponse response;
  int status = sendTraced(CHASSIS_IDENTIFY, "\n\tCommand Data being sent to BMC is ",
                          {IDENTIFY_INTERVAL_NONE, forceIdentify}, &response);
  if (status == 0) *compCode = response.compCode;
  return status;
}

// The only sender here that builds no traced request and logs no request data.
int sendGetAcpiPowerState(IpmiResponse* response) { return sendCommand(GET_ACPI_POWER_STATE, {}, response); }

int sendGetChassisCapabilities(IpmiResponse* response) {
  return sendTraced(GET_CHASSIS_CAPABILITIES, REQUEST_CAPTION, {}, response);
}

// *compCode stays untouched when the request path failed, which is why callers preset it to 0.
TestResult runChassisControl(uint8_t action, uint8_t* compCode) {
  IpmiResponse response;
  int status = sendChassisControl(action, &response);
  if (status != 0) return statusResult(status);
  *compCode = response.compCode;
  if (refused(response.compCode, CHASSIS_CONTROL_TEXT)) return response.compCode;
  Logger(LOG_LEVEL_DETAILS) << CONTROL_VALID_LINE;
  // Written at summary level after the details-level acceptance line.
  if (const char* line = actionLine(action)) Logger(LOG_LEVEL_SUMMARY) << line;
  return TEST_PASS;
}

TestResult checkAcpiStateOn(int inBand) { return checkAcpiState(inBand, ACPI_STATES_ON); }

TestResult checkAcpiStateOff(int inBand) { return checkAcpiState(inBand, ACPI_STATES_OFF); }

// Prints the six response bytes only after completion code 0; a refusal is logged as the platform
// lacking the command and returns the code.
TestResult testChassisCapabilities() {
  IpmiResponse response;
  int status = sendGetChassisCapabilities(&response);
  if (status != 0) return statusResult(status);
  if (response.compCode != 0) {
    Logger(LOG_LEVEL_ERROR) << ERROR_CODE_CAPTION << std::hex << unsigned(response.compCode) << " from UUT.";
    Logger(LOG_LEVEL_SUMMARY) << "\n\tPlatform does not support Chassis Capabilities command.";
    return response.compCode;
  }
  static const char* const captions[] = {
      "\n\tCapabilities Flags\t\t\t : ",
      "\n\tChassis FRU Info Device Address\t\t : ",
      "\n\tChassis SDR Device Address\t\t : ",
      "\n\tChassis SEL Device Address\t\t : ",
      "\n\tChassis System Management Device Address : ",
      "\n\tChassis Bridge Device Address\t\t : ",
  };
  Logger(LOG_LEVEL_SUMMARY) << "\n\tGet Chassis Capabilities Command returned valid completion code.";
  // The loop bound is the caption count, six, matching the response length declared for this
  // command.
  for (size_t i = 0; i < sizeof captions / sizeof captions[0]; ++i)
    Logger(LOG_LEVEL_SUMMARY) << captions[i] << prefixedHex(response.data[i]);
  return TEST_PASS;
}

// Makes sure the system is on before the later sub-tests: when bit 0 of the power state is clear
// it raises the session to operator, powers up and waits TimeOutPwrOn. The session stays at
// operator afterwards.
TestResult testChassisStatus(const UserConfig* configuration, int inBand) {
  uint8_t compCode = 0, powerState = 0;
  int status = sendGetChassisStatus(&compCode, &powerState);
  if (status != 0) return statusResult(status);
  // A refused Get Chassis Status is a plain TEST_FAIL here, not the completion code.
  if (refused(compCode, CHASSIS_STATUS_TEXT)) return TEST_FAIL;
  Logger(LOG_LEVEL_DETAILS) << "\n\tReceived valid completion code for Get Chassis Status Command from UUT.";
  if (powerIsOn(powerState)) {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tSystem Power is indicated as on, continuing test";
    return TEST_PASS;
  }
  Logger(LOG_LEVEL_SUMMARY) << "\n\tPower is indicated as off.  Turning on power to start test.";
  setSessionPrivilegeLevel(PRIVILEGE_OPERATOR, inBand);
  uint8_t controlCode = 0;
  TestResult result = runChassisControl(CHASSIS_POWER_UP, &controlCode);
  if (result != TEST_PASS) return result;
  // runChassisControl has already written this line once, so after a power-up it appears twice at
  // details level.
  Logger(LOG_LEVEL_DETAILS) << CONTROL_VALID_LINE;
  waitConfiguredTimeout(configuration, "TimeOutPwrOn");
  return TEST_PASS;
}

// Switches the identify light on, waits TimeOutLedBlink for the operator to look at it, then
// switches it off.
TestResult testChassisIdentify(const UserConfig* configuration) {
  uint8_t compCode = 0;
  int status = sendChassisIdentify(FORCE_IDENTIFY_ON, &compCode);
  if (status != 0) return statusResult(status);
  if (compCode != 0) {
    Logger(LOG_LEVEL_ERROR) << ERROR_CODE_CAPTION << std::hex << unsigned(compCode) << " from UUT.";
    Logger(LOG_LEVEL_SUMMARY) << "\n\tPlatform  does not support Chassis Identify command";
    return compCode;
  }
  Logger(LOG_LEVEL_SUMMARY) << "\n\tChassis identify Command issued to blink LED on UUT \n\t\t-returned valid completion code.";
  Logger(LOG_LEVEL_SUMMARY) << "\n\tPlease verify the Chassis Identify LED is blinking on UUT.";
  waitConfiguredTimeout(configuration, "TimeOutLedBlink");
  Logger(LOG_LEVEL_SUMMARY) << "\n\tTurning UUT Identify LED OFF";
  // The status and completion code of switching the light off are not checked, so the result is
  // TEST_PASS once the first request was accepted.
  sendChassisIdentify(FORCE_IDENTIFY_OFF, &compCode);
  return TEST_PASS;
}

// Picks the 8.4 path from the current power state: on leads to acpiWithSystemOn, off to
// acpiWithSystemOff.
TestResult testAcpiPowerState(int inBand, const UserConfig* configuration) {
  setSessionPrivilegeLevel(PRIVILEGE_USER, inBand);
  uint8_t compCode = 0, powerState = 0;
  int status = sendGetChassisStatus(&compCode, &powerState);
  if (status != 0) return statusResult(status);
  if (refused(compCode, CHASSIS_STATUS_TEXT)) return compCode;
  return powerIsOn(powerState) ? acpiWithSystemOn(configuration, inBand) : acpiWithSystemOff(configuration, inBand);
}

// Runs the sub-tests in a fixed order: 8.2 may power the system up before 8.3 and 8.4, and 8.4,
// when it starts with the system on, restores power after its own power-down.
void testChassis(int inBand, ConformanceResults& results, const UserConfig* configuration) {
  Logger(LOG_LEVEL_SUMMARY) << "\n\nTest Case 8: Checking Chassis Commands.\n";
  setSessionPrivilegeLevel(PRIVILEGE_USER, inBand);

  Logger(LOG_LEVEL_SUMMARY) << "\n\nTest Case 8.1: Issuing Get Chassis Capabilities Command.";
  results[ROW_CHASSIS_CAPABILITIES] = testChassisCapabilities();

  Logger(LOG_LEVEL_SUMMARY) << "\n\nTest Case 8.2:  Checking Chassis Status for Initial Power State.";
  results[ROW_CHASSIS_STATUS] = testChassisStatus(configuration, inBand);

  Logger(LOG_LEVEL_SUMMARY) << "\n\nTest Case 8.3:  Checking Chassis Identify Command supported.";
  setSessionPrivilegeLevel(PRIVILEGE_OPERATOR, inBand);
  results[ROW_CHASSIS_IDENTIFY] = testChassisIdentify(configuration);

  Logger(LOG_LEVEL_SUMMARY) << "\n\nTest Case 8.4: Check GetACPIPowerState";
  results[ROW_ACPI_POWER_STATE] = testAcpiPowerState(inBand, configuration);
  // In band the power-off, power-on and power-cycle rows are left unwritten.
  if (inBand) return;

  Logger(LOG_LEVEL_SUMMARY) << "\n\nTest Case 8.5:  Turn System Off.";
  // 8.5 to 8.7 run one after another whatever each result was, so a refused power-off is still
  // followed by a power-on and a cycle.
  setSessionPrivilegeLevel(PRIVILEGE_OPERATOR, inBand);
  results[ROW_CHASSIS_POWER_OFF] = powerAction(CHASSIS_POWER_DOWN, "TimeOutPwrOff", configuration);

  Logger(LOG_LEVEL_SUMMARY) << "\n\nTest Case 8.6:  Turn System On.";
  results[ROW_CHASSIS_POWER_ON] = powerAction(CHASSIS_POWER_UP, "TimeOutPwrOn", configuration);

  Logger(LOG_LEVEL_SUMMARY) << "\n\nTest Case 8.7:  Reboot System.";
  results[ROW_CHASSIS_RESET] = powerAction(CHASSIS_POWER_CYCLE, "TimeOutPwrOn", configuration);
}
