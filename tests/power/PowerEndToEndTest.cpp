// Test 12 through the real program: Veltrane with Corvick (out of band) or Tamberin (in band)
// against bmcsim, one controller scenario per case. Each case checks row 26, the texts, the
// power requests in bmcsim's log and bmcsim's power-limit state before and after the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "E2e.h"
#include "ResultRows.h"
#include "SimRun.h"

namespace {

const char* const PASSWORD = "pw-of-test-12";
const int ROW_POWER_MANAGEMENT = 26;

using Bytes = std::vector<uint8_t>;

// What the controller says of its power limit: Get Power Limit's completion code and fields,
// and the activation bit of Get Power Reading. The probe's reserved bytes are FFh, so that no
// reply rule of a case (written for the program's requests) touches it.
struct LimitState {
  Bytes limitReply;  // completion code, then the data
  int active = -1;   // bit 6 of the reading state; -1 when not read
  bool operator==(const LimitState& other) const { return limitReply == other.limitReply && active == other.active; }
};

void PrintTo(const LimitState& state, std::ostream* out) {
  *out << "limit reply [";
  for (uint8_t b : state.limitReply) *out << ' ' << std::hex << unsigned(b);
  *out << " ] active " << std::dec << state.active;
}

LimitState probe(const std::string& socketPath) {
  LimitState state;
  state.limitReply = e2e::inbandRequest(socketPath, 0x2C, 0x03, {0xDC, 0xFF, 0xFF}).value_or(Bytes{});
  Bytes reading = e2e::inbandRequest(socketPath, 0x2C, 0x02, {0xDC, 0x01, 0x00, 0xFF}).value_or(Bytes{});
  if (reading.size() == 19 && reading[0] == 0) state.active = (reading[18] & 0x40) ? 1 : 0;
  return state;
}

// The activation that bmcsim notes in its log whenever it carries out an Activate/Deactivate
// Power Limit (the reading's bit may be fixed): 1, 0, or -1 when it carried out none.
int lastActivationLogged(const std::string& simLog) {
  size_t active = simLog.rfind("power limit active\n");
  size_t inactive = simLog.rfind("power limit inactive\n");
  if (active == std::string::npos && inactive == std::string::npos) return -1;
  if (active == std::string::npos) return 0;
  if (inactive == std::string::npos) return 1;
  return active > inactive ? 1 : 0;
}

// Get Power Limit replies as bmcsim gives them: the default limit (400 W, 6000 ms, 10 s) or none.
const Bytes DEFAULT_LIMIT = {0x00, 0xDC, 0, 0, 0x00, 0x90, 0x01, 0x70, 0x17, 0, 0, 0, 0, 0x0A, 0x00};
const Bytes NO_LIMIT = {0x80, 0xDC};

// The program's power requests (2Ch/02h to 05h) in bmcsim's log: "cmd data", the probe's left out.
std::vector<std::string> powerRequests(const std::string& log) {
  std::vector<std::string> requests;
  for (const std::string& request : e2e::receivedRequests(log, "2c", {"02", "03", "04", "05"})) {
    bool read = request.rfind("02", 0) == 0 || request.rfind("03", 0) == 0;
    if (!read || request.find("ff") == std::string::npos) requests.push_back(request);
  }
  return requests;
}

// The same with a request sent again at once (a lost reply, out of band) counted once.
std::vector<std::string> withoutRepeats(std::vector<std::string> requests) {
  requests.erase(std::unique(requests.begin(), requests.end()), requests.end());
  return requests;
}

const std::string READ_ALL = "02 dc 01 00 00";
const std::string READ_LIMIT = "03 dc 00 00";
const std::string SET_DEFAULT = "04 dc 00 00 00 00 90 01 70 17 00 00 00 00 0a 00";
const std::string ACTIVATE = "05 dc 01 00 00";
const std::string DEACTIVATE = "05 dc 00 00 00";

const char* const RESTORED = "\n\tRestored System state to initial Power Limits.";
const char* const NOT_RESTORED = "\n\tFailed to restore System state to initial Power Limits.";
const char* const STATE_UNKNOWN = "\n\tPower Limit activation left as found: its state at the start is unknown.";
const char* const LEFT_ACTIVE =
    "\n\tPower Limit left active: the power reading state does not follow its activation, and Get Power Limit "
    "reported an active limit.";
const char* const VALID_ACTIVATION =
    "\n\tReceived valid completion code for \n\t\t-Activate/Deactivate Power Limit from UUT.";
const char* const SEND_FAILED = "\n\tTransport Errors encountered, command not send to BMC";
const char* const SET_LINES =
    "\n\tCheck support for Set Power Limit Command"
    "\n\tReceived valid completion code for Set Power Limit from UUT."
    "\n\tSet Power Limit for system successfully"
    "\n\tPlatform supports Set Power Limit Command";
const char* const HEADER_12_3 = "\n\nTest Case 12.3:  Kestrum Set, activate\\deactivate Power Limit.";

struct Case {
  const char* name;
  const char* json;
  const char* verdict;  // row 26
  std::vector<std::string> requests;
  Bytes limitAtStart;
  int activeAtStart;
  std::vector<std::string> mustPrint;
  std::vector<std::string> mustNotPrint;
  bool repeatsCounted = true;  // false: a request sent again at once (a lost reply, out of band) counts once
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

#define POWER_RULE(cmd, request, rule) \
  "{\"netFn\": \"2c\", \"cmd\": \"" cmd "\", \"requestData\": \"" request "\", " rule "}"

// An active limit whose deactivation the controller refuses.
const char* const REFUSED_DEACTIVATION =
    "{\"power\": {\"active\": true}, \"replies\": [" POWER_RULE("05", "dc 00", "\"completionCode\": \"d5\"") "]}";

const Case CASES[] = {
    {"DefaultControllerRewritesActivatesAndRestores",
     "{}",
     "PASS",
     {READ_ALL, READ_LIMIT, SET_DEFAULT, ACTIVATE, READ_ALL, DEACTIVATE},
     DEFAULT_LIMIT,
     0,
     {"\n\nTest Case 12:  Get DCMI Discovery for Power Management Controller Info.\n"
      "\n\tThe Power Mgmt Controller Address is           :\t0x20"
      "\n\tThe Power Mgmt Controller Channel num          :\t0x0",
      "\n\nTest Case 12.1:  DCMI Get Power Reading."
      "\n\tReceived valid completion code for Get Power Reading from UUT."
      "\n\tSystem Current Power in Watts           : 182"
      "\n\tMinimum over sampling duration in Watts : 121"
      "\n\tMaximum over sampling duration in Watts : 263"
      "\n\tAverage over sampling duration in Watts : 175"
      "\n\tSystem Power Limit is not active."
      "\n\tDCMI Get Power Reading supported ",
      "\n\nTest Case 12.2:  DCMI Get Power Limit."
      "\n\tReceived valid completion code for Get Power Limit from UUT."
      "\n\tSystem Power Limit Active"
      "\n\tSystem  Power Limit in Watts                 : 400"
      "\n\tSystem  Correction time limit in milliseconds: 6000"
      "\n\tDCMI Get Power Limit supported "
      "\n\tSKIP: Power limit activation test is not per DCMI spec!",
      std::string(HEADER_12_3) + "\n\tCheck support for Set Power Limit Command"
      "\n\tReceived valid completion code for Set Power Limit from UUT."
      "\n\tSet Power Limit for system successfully"
      "\n\tPlatform supports Set Power Limit Command"
      "\n\tReceived valid completion code for \n\t\t-Activate/Deactivate Power Limit from UUT."
      "\n\tReceived valid completion code for \n\t\t-Activate/Deactivate Power Limit from UUT." +
          RESTORED,
      "\nPower Management\t\t\t-\tSupported."},
     {"Deactivate existing"}},
    {"LimitActiveAtStartIsDeactivatedRewrittenAndActivated",
     "{\"power\": {\"active\": true}}",
     "PASS",
     {READ_ALL, READ_LIMIT, DEACTIVATE, SET_DEFAULT, ACTIVATE},
     DEFAULT_LIMIT,
     1,
     {"\n\tSystem Power Limit is active. ",
      "\n\tDeactivate existing Power Limit."
      "\n\tReceived valid completion code for \n\t\t-Activate/Deactivate Power Limit from UUT."
      "\n\tPowerLimit successfully deactivated.",
      RESTORED},
     {}},
    {"NoLimitSet",
     "{\"power\": {\"limit\": null}}",
     "PASS",
     {READ_ALL, READ_LIMIT},
     NO_LIMIT,
     0,
     {"\n\tReceived valid completion code for Get Power Limit from UUT."
      "\n\tSystem Power Limit is not Active "
      "\n\tDCMI Get Power Limit supported ",
      std::string(HEADER_12_3) + "Test Skipped, as platform does not have a previously set limit" + RESTORED},
     {"Check support"}},
    {"SetPowerLimitOutOfRange",
     "{\"power\": {\"ranges\": {\"watts\": [500, 1000]}}}",
     "PASS",
     {READ_ALL, READ_LIMIT, SET_DEFAULT, ACTIVATE, READ_ALL, DEACTIVATE},
     DEFAULT_LIMIT,
     0,
     {"\n\tReceived valid completion code for Set Power Limit from UUT.\n\tPower Limit is out of range "
      "\n\tPlatform supports Set Power Limit Command",
      RESTORED},
     {"Set Power Limit for system successfully"}},
    {"PowerReadingInvalidCommand",
     "{\"replies\": [" POWER_RULE("02", "dc 01 00 00", "\"completionCode\": \"c1\"") "]}",
     "PASS",
     {READ_ALL, READ_LIMIT, SET_DEFAULT},
     DEFAULT_LIMIT,
     0,
     {"\n\tReceived invalid completion code of 0xc1\n\tGet Power Reading:  failed -  Invalid Command",
      "\n\tGet Power Reading for parameters: 0xdc1 is not supported.\n\tDCMI Get Power Reading not supported",
      std::string(HEADER_12_3) + STATE_UNKNOWN + SET_LINES + RESTORED},
     {"System Current Power"}},
    {"PowerLimitInsufficientPrivilege",
     "{\"replies\": [" POWER_RULE("03", "dc 00 00", "\"completionCode\": \"d4\"") "]}",
     "FAIL",
     {READ_ALL, READ_LIMIT},
     DEFAULT_LIMIT,
     0,
     {"\n\tReceived invalid completion code of 0xd4"
      "\n\tGet Power Limit:  failed -  Cannot execute command due to insufficient privilege level",
      "\n\tGet Power Limit for parameters: 0xdc is not supported.\n\n\n\tDCMI Get Power Limit not supported",
      std::string(HEADER_12_3) + "Test Aborted, as Get Power Limit is not supported in platform" + RESTORED},
     {"Check support"}},
    {"RefusedDeactivationOfAnActiveLimit",
     REFUSED_DEACTIVATION,
     "FAIL",
     {READ_ALL, READ_LIMIT, DEACTIVATE, SET_DEFAULT},
     DEFAULT_LIMIT,
     1,
     {"\n\tDeactivate existing Power Limit.\n\tReceived Invalid Completion Code of 0xd5"
      "\n\tActivate/Deactivate Power Limit:  failed -  Cannot execute command"
      "\n\tCompletion Code for Activate/Deactivate Power Limit: is: 0xd5"
      "\n\tERROR :Unable to deactivate current Power Limit"
      "\n\t       Proceeding to test Set Power Limit command"
      "\n\tCheck support for Set Power Limit Command",
      "\n\tPlatform supports Set Power Limit Command" + std::string(RESTORED)},
     {"successfully deactivated"}},
    {"PowerControllerAtAnotherAddress",
     "{\"dcmi\": {\"parameters\": {\"3\": \"2c 00\"}}}",
     "SKIPPED",
     {},
     DEFAULT_LIMIT,
     0,
     {"\n\tThe Power Mgmt Controller Address is           :\t0x2c"
      "\n\tThe Power Mgmt Controller Channel num          :\t0x0"
      "\n\tIPMI bridge mechanism required for issuing command to Satelite Controller, and Spec yet to be defined for "
      "this feature \n\n"},
     {"Test Case 12.1"}},
    {"PowerControllerOnAnotherChannel",
     "{\"dcmi\": {\"parameters\": {\"3\": \"20 10\"}}}",
     "SKIPPED",
     {},
     DEFAULT_LIMIT,
     0,
     {"\n\tThe Power Mgmt Controller Channel num          :\t0x1\n\tIPMI bridge mechanism required"},
     {"Test Case 12.1"}},
    {"PowerManagementNotSupported",
     "{\"dcmi\": {\"parameters\": {\"1\": \"01 00 09\"}}}",
     "SKIPPED",
     {},
     DEFAULT_LIMIT,
     0,
     {"\n\tWarning: Power Management is NOT Supported and it is Optional."},
     {"Power Mgmt Controller"}},
};

// Faults that left a controller changed: a reading without a state, and an Activate or
// Deactivate whose answer is lost. Each run ends with the state of the start and the closing
// line that says so.
const Case UNKNOWN_STATE_CASES[] = {
    {"ReadingInvalidCommandOnceWithAnActiveLimit",
     "{\"power\": {\"active\": true}, \"replies\": [" POWER_RULE("02", "dc 01 00 00",
                                                                "\"completionCode\": \"c1\", \"times\": 1") "]}",
     "PASS",
     {READ_ALL, READ_LIMIT, SET_DEFAULT},
     DEFAULT_LIMIT,
     1,
     {"\n\tDCMI Get Power Reading not supported", std::string(HEADER_12_3) + STATE_UNKNOWN + SET_LINES + RESTORED},
     {"Deactivate existing", NOT_RESTORED}},
    {"ReadingOfNineteenBytesWithAnActiveLimit",
     "{\"power\": {\"active\": true}, \"replies\": [" POWER_RULE("02", "dc 01 00 00", "\"length\": 19") "]}",
     "FAIL",
     {READ_ALL, READ_LIMIT, SET_DEFAULT},
     DEFAULT_LIMIT,
     1,
     {"\n\tError : Response Length is not spec compliant\n\nTest Case 12.2:",
      std::string(HEADER_12_3) + STATE_UNKNOWN + SET_LINES + RESTORED},
     {"Deactivate existing", NOT_RESTORED}},
    {"ReadingWithoutAnswerWithAnActiveLimit",
     "{\"power\": {\"active\": true}, \"replies\": [" POWER_RULE("02", "dc 01 00 00", "\"drop\": true") "]}",
     "ABORTED",
     {READ_ALL, READ_LIMIT, SET_DEFAULT},
     DEFAULT_LIMIT,
     1,
     {"\n\tTransport Errors encountered, command not sent to BMC\n\nTest Case 12.2:",
      STATE_UNKNOWN + std::string(SET_LINES) + RESTORED},
     {"Deactivate existing", NOT_RESTORED},
     false},
    {"LostDeactivationReplyOfAnActiveLimit",
     "{\"power\": {\"active\": true}, \"replies\": [" POWER_RULE("05", "dc 00", "\"drop\": true") "]}",
     "FAIL",
     {READ_ALL, READ_LIMIT, DEACTIVATE, SET_DEFAULT, ACTIVATE},
     DEFAULT_LIMIT,
     1,
     {std::string(SEND_FAILED) + "\n\tERROR :Unable to deactivate current Power Limit",
      "\n\tSet Power Limit for system successfully\n\tPlatform supports Set Power Limit Command" +
          std::string(VALID_ACTIVATION) + RESTORED},
     {NOT_RESTORED},
     false},
    {"LostActivationReplyOfAnInactiveLimit",
     "{\"replies\": [" POWER_RULE("05", "dc 01", "\"drop\": true") "]}",
     "FAIL",
     {READ_ALL, READ_LIMIT, SET_DEFAULT, ACTIVATE, DEACTIVATE},
     DEFAULT_LIMIT,
     0,
     {SET_LINES, SEND_FAILED, VALID_ACTIVATION + std::string(RESTORED)},
     {NOT_RESTORED},
     false},
    {"EmptyActivationReplyOfAnInactiveLimit",
     "{\"replies\": [" POWER_RULE("05", "dc 01", "\"length\": 0") "]}",
     "FAIL",
     {READ_ALL, READ_LIMIT, SET_DEFAULT, ACTIVATE, DEACTIVATE},
     DEFAULT_LIMIT,
     0,
     {std::string(SET_LINES) + "\n\tError : Response Length is not spec compliant"
                               "\n\tReceived valid completion code for \n\t\t-Activate/Deactivate Power Limit from UUT." +
          RESTORED},
     {NOT_RESTORED}},
    {"ActivationReplyWithWrongGroupByteOfAnInactiveLimit",
     "{\"replies\": [" POWER_RULE("05", "dc 01", "\"patch\": {\"0\": \"dd\"}") "]}",
     "FAIL",
     {READ_ALL, READ_LIMIT, SET_DEFAULT, ACTIVATE, DEACTIVATE},
     DEFAULT_LIMIT,
     0,
     {"\n\tReceived invalid Group Ext ID in Active Power Limit response"
      "\n\tReceived valid completion code for \n\t\t-Activate/Deactivate Power Limit from UUT." +
          std::string(RESTORED)},
     {NOT_RESTORED}},
};

struct ProgramRun {
  e2e::RunResult result;
  std::string simLog;
  LimitState before, after;
};

class PowerEndToEnd : public ::testing::Test {
 protected:
  // choice 1: out of band through Corvick; 2: in band through Tamberin on bmcsim's socket.
  // bmcsim's limit state is probed on its socket before the program starts and after it ended.
  ProgramRun run(int choice, const std::string& scenarioJson, const std::string& screen = "details") {
    ProgramRun outcome;
    e2e::SimRunSpec spec;
    spec.way = choice == 1 ? e2e::Way::OutOfBand : e2e::Way::InBand;
    spec.scenario = scenarioJson;
    spec.screen = screen;
    spec.password = PASSWORD;
    spec.maxSimSeconds = 120;
    spec.receiveTimeoutMs = 500;
    spec.inbandTimeoutMs = 500;
    spec.before = [&outcome](const std::string& socket) { outcome.before = probe(socket); };
    spec.after = [&outcome](const std::string& socket) { outcome.after = probe(socket); };
    e2e::SimRunOutcome ran = runner.run(spec);
    outcome.result = ran.result;
    outcome.simLog = ran.simLog;
    return outcome;
  }

  e2e::SimRunner runner;
};

class PowerEndToEndCases : public PowerEndToEnd, public ::testing::WithParamInterface<std::tuple<Case, int>> {};

// The output without the privilege lines, which only the out-of-band run prints.
std::string withoutPrivilegeLines(std::string out) {
  for (const char* line : {"\n\tPrivilege Level set to USER in UUT ", "\n\tPrivilege Level set to OPERATOR in UUT "}) {
    for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at)) out.erase(at, strlen(line));
  }
  return out;
}

TEST_P(PowerEndToEndCases, RowRequestsAndState) {
  const Case& c = std::get<0>(GetParam());
  ProgramRun outcome = run(std::get<1>(GetParam()), c.json);
  const std::string out = withoutPrivilegeLines(outcome.result.out);
  ASSERT_NE(out.find(e2e::kResultsTableHeading), std::string::npos) << out;
  EXPECT_EQ(verdictOf(out, ROW_POWER_MANAGEMENT), c.verdict);
  std::vector<std::string> requests = powerRequests(outcome.simLog);
  EXPECT_EQ(c.repeatsCounted ? requests : withoutRepeats(requests), c.requests) << outcome.simLog;
  EXPECT_EQ(outcome.before.limitReply, c.limitAtStart);
  EXPECT_EQ(outcome.before.active, c.activeAtStart);
  EXPECT_EQ(outcome.after, outcome.before);
  int activation = lastActivationLogged(outcome.simLog);
  if (activation != -1) {
    EXPECT_EQ(activation, c.activeAtStart) << outcome.simLog;
  }
  for (const std::string& text : c.mustPrint)
    EXPECT_NE(out.find(text), std::string::npos) << "missing: " << ::testing::PrintToString(text);
  for (const std::string& text : c.mustNotPrint)
    EXPECT_EQ(out.find(text), std::string::npos) << "present: " << ::testing::PrintToString(text);
  if (HasFailure()) ADD_FAILURE() << outcome.result.out;
}

std::string runName(const ::testing::TestParamInfo<std::tuple<Case, int>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == 1 ? "_OutOfBand" : "_InBand");
}

INSTANTIATE_TEST_SUITE_P(Controller, PowerEndToEndCases,
                         ::testing::Combine(::testing::ValuesIn(CASES), ::testing::Values(1, 2)), runName);

// Every case out of band; a reading without an answer and a lost activation also in band.
std::vector<std::tuple<Case, int>> unknownStateRuns() {
  std::vector<std::tuple<Case, int>> runs;
  for (const Case& c : UNKNOWN_STATE_CASES) {
    runs.emplace_back(c, 1);
    std::string name = c.name;
    if (name == "ReadingWithoutAnswerWithAnActiveLimit" || name == "LostActivationReplyOfAnInactiveLimit")
      runs.emplace_back(c, 2);
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(UnknownState, PowerEndToEndCases, ::testing::ValuesIn(unknownStateRuns()), runName);

// A controller whose reading state bit stays clear while its limit is active: Test 12 takes the
// limit for inactive, activates it, finds the bit still clear on a second reading and leaves the
// limit active, which bmcsim's log shows (the bit cannot).
TEST_F(PowerEndToEnd, ReadingBitThatStaysClearLeavesAnActiveLimitActive) {
  ProgramRun outcome = run(1, "{\"power\": {\"active\": true, \"activeBit\": \"clear\"}}");
  const std::string out = withoutPrivilegeLines(outcome.result.out);
  EXPECT_EQ(verdictOf(out, ROW_POWER_MANAGEMENT), "PASS") << out;
  EXPECT_EQ(powerRequests(outcome.simLog),
            (std::vector<std::string>{READ_ALL, READ_LIMIT, SET_DEFAULT, ACTIVATE, READ_ALL}))
      << outcome.simLog;
  EXPECT_NE(out.find("\n\tSystem Power Limit is not active."), std::string::npos) << out;
  EXPECT_NE(out.find("\n\tReceived valid completion code for \n\t\t-Activate/Deactivate Power Limit from UUT." +
                     std::string(LEFT_ACTIVE) + RESTORED),
            std::string::npos)
      << out;
  EXPECT_EQ(outcome.after, outcome.before);
  EXPECT_EQ(lastActivationLogged(outcome.simLog), 1) << outcome.simLog;
}

// A refused deactivation changes nothing in bmcsim: the limit stays active with the values
// written back; the program, told the deactivation failed, neither activates nor restores.
TEST_F(PowerEndToEnd, RefusedDeactivationLeavesTheLimitActive) {
  ProgramRun outcome = run(1, REFUSED_DEACTIVATION, "summary");
  EXPECT_EQ(outcome.after.limitReply, DEFAULT_LIMIT);
  EXPECT_EQ(outcome.after.active, 1);
  EXPECT_EQ(e2e::count(outcome.simLog, "cmd=05 data=[dc 01"), 0u) << outcome.simLog;
  EXPECT_EQ(verdictOf(outcome.result.out, ROW_POWER_MANAGEMENT), "FAIL");
}

// Out of band the session is USER for 12.1 and 12.2 and OPERATOR from 12.3 on, which bmcsim
// asks of Set and Activate/Deactivate Power Limit.
TEST_F(PowerEndToEnd, OperatorPrivilegeForTheRewrite) {
  ProgramRun outcome = run(1, "{}");
  const std::string& out = outcome.result.out;
  EXPECT_NE(out.find("\n\tThe Power Mgmt Controller Channel num          :\t0x0\n\tPrivilege Level set to USER in UUT "
                     "\n\nTest Case 12.1:  DCMI Get Power Reading."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(std::string(HEADER_12_3) + "\n\tPrivilege Level set to OPERATOR in UUT "), std::string::npos) << out;
  EXPECT_EQ(e2e::count(outcome.simLog, "cc=d4"), 0u) << outcome.simLog;
}

// The connection lost in 12.1: the request path gives up on Get Power Reading, 12.2 reconnects
// and the rest of Test 12 runs, but row 26 is ABORTED.
TEST_F(PowerEndToEnd, ConnectionLostInPowerReadingOutOfBand) {
  ProgramRun outcome =
      run(1, "{\"replies\": [" POWER_RULE("02", "dc 01 00 00", "\"corruptIntegrity\": true") "]}", "summary");
  const std::string& out = outcome.result.out;
  EXPECT_EQ(verdictOf(out, ROW_POWER_MANAGEMENT), "ABORTED") << out;
  EXPECT_NE(out.find("\nLost connection with the BMC, Aborting...\n\tTransport Errors encountered, command not sent "
                     "to BMC\n\nTest Case 12.2:  DCMI Get Power Limit."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(std::string(STATE_UNKNOWN) +
                     "\n\tCheck support for Set Power Limit Command\n\tPlatform supports Set Power Limit Command" +
                     RESTORED),
            std::string::npos)
      << out;
  std::vector<std::string> requests = powerRequests(outcome.simLog);
  ASSERT_GE(requests.size(), 4u) << outcome.simLog;
  EXPECT_EQ(std::count(requests.begin(), requests.end(), READ_ALL), 4) << "three tries and one after reconnecting";
  EXPECT_EQ(std::vector<std::string>(requests.end() - 2, requests.end()),
            (std::vector<std::string>{READ_LIMIT, SET_DEFAULT}))
      << "the activation is left as found";
  EXPECT_EQ(outcome.after, outcome.before);
}

TEST_F(PowerEndToEnd, ConnectionLostInPowerReadingInBand) {
  ProgramRun outcome = run(2, "{\"replies\": [" POWER_RULE("02", "dc 01 00 00", "\"drop\": true") "]}", "summary");
  const std::string& out = outcome.result.out;
  EXPECT_EQ(verdictOf(out, ROW_POWER_MANAGEMENT), "ABORTED") << out;
  EXPECT_NE(out.find("\n\tTransport Errors encountered, command not sent to BMC\n\nTest Case 12.2:  DCMI Get Power "
                     "Limit.\n\tDCMI Get Power Limit supported "),
            std::string::npos)
      << out;
  EXPECT_EQ(powerRequests(outcome.simLog), (std::vector<std::string>{READ_ALL, READ_LIMIT, SET_DEFAULT}));
  EXPECT_EQ(outcome.after, outcome.before);
}

}  // namespace
