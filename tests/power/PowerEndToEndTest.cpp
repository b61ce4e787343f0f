// Test 12 through the real program: Veltrane with Corvick (out of band) or Tamberin (in band)
// against bmcsim, one controller scenario per case. Each case checks row 26, the texts, the
// power requests in bmcsim's log and bmcsim's power-limit state before and after the run.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "E2e.h"
#include "ResultRows.h"

namespace {

const char* const ADDRESS = "127.0.0.1";
const char* const USER = "admin";
const char* const PASSWORD = "pw-of-test-12";
const int ROW_POWER_MANAGEMENT = 26;

using Bytes = std::vector<uint8_t>;

// One request and reply on bmcsim's in-band socket: netFn, LUN, cmd, rsAddr, data; the reply's
// completion code and data. Empty when the socket gives no answer.
Bytes inbandRequest(const std::string& path, uint8_t netFn, uint8_t cmd, const Bytes& data) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  timeval timeout = {2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  Bytes frame = {0, 0, netFn, 0x00, cmd, 0x20};
  frame.insert(frame.end(), data.begin(), data.end());
  frame[0] = uint8_t(frame.size() - 2);
  Bytes reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      write(fd, frame.data(), frame.size()) == ssize_t(frame.size())) {
    uint8_t buffer[1100];
    ssize_t got = 0, n = 0;
    while ((n = read(fd, buffer + got, sizeof buffer - size_t(got))) > 0) {
      got += n;
      if (got >= 2 && got >= 2 + (buffer[0] | buffer[1] << 8)) break;
    }
    if (got > 2) reply.assign(buffer + 2, buffer + got);
  }
  close(fd);
  return reply;
}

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
  state.limitReply = inbandRequest(socketPath, 0x2C, 0x03, {0xDC, 0xFF, 0xFF});
  Bytes reading = inbandRequest(socketPath, 0x2C, 0x02, {0xDC, 0x01, 0x00, 0xFF});
  if (reading.size() == 19 && reading[0] == 0) state.active = (reading[18] & 0x40) ? 1 : 0;
  return state;
}

// Get Power Limit replies as bmcsim gives them: the default limit (400 W, 6000 ms, 10 s) or none.
const Bytes DEFAULT_LIMIT = {0x00, 0xDC, 0, 0, 0x00, 0x90, 0x01, 0x70, 0x17, 0, 0, 0, 0, 0x0A, 0x00};
const Bytes NO_LIMIT = {0x80, 0xDC};

// The program's power requests (2Ch/02h to 05h) in bmcsim's log: "cmd data".
std::vector<std::string> powerRequests(const std::string& log) {
  std::vector<std::string> requests;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" rx ") == std::string::npos || line.find("netFn=2c") == std::string::npos) continue;
    size_t cmd = line.find("cmd=");
    size_t data = line.find("data=[");
    if (cmd == std::string::npos || data == std::string::npos) continue;
    std::string code = line.substr(cmd + 4, 2);
    if (code < "02" || code > "05") continue;
    std::string bytes = line.substr(data + 6, line.find(']', data) - data - 6);
    if (bytes.find("ff") != std::string::npos && (code == "02" || code == "03")) continue;  // the probe
    requests.push_back(code + " " + bytes);
  }
  return requests;
}

const std::string READ_ALL = "02 dc 01 00 00";
const std::string READ_LIMIT = "03 dc 00 00";
const std::string SET_DEFAULT = "04 dc 00 00 00 00 90 01 70 17 00 00 00 00 0a 00";
const std::string ACTIVATE = "05 dc 01 00 00";
const std::string DEACTIVATE = "05 dc 00 00 00";

const char* const RESTORED = "\n\tRestored System state to initial Power Limits.";
const char* const HEADER_12_3 = "\n\nTest Case 12.3:  Kestrum Set, activate\\deactivate Power Limit.";

struct Case {
  const char* name;
  const char* json;
  const char* verdict;  // row 26
  std::vector<std::string> requests;
  Bytes limitAtStart;
  int activeAtStart;
  bool stateKept;  // false: the run leaves bmcsim's limit state changed
  std::vector<std::string> mustPrint;
  std::vector<std::string> mustNotPrint;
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
     {READ_ALL, READ_LIMIT, SET_DEFAULT, ACTIVATE, DEACTIVATE},
     DEFAULT_LIMIT,
     0,
     true,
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
     true,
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
     true,
     {"\n\tReceived valid completion code for Get Power Limit from UUT."
      "\n\tSystem Power Limit is not Active "
      "\n\tDCMI Get Power Limit supported ",
      std::string(HEADER_12_3) + "Test Skipped, as platform does not have a previously set limit" + RESTORED},
     {"Check support"}},
    {"SetPowerLimitOutOfRange",
     "{\"power\": {\"ranges\": {\"watts\": [500, 1000]}}}",
     "PASS",
     {READ_ALL, READ_LIMIT, SET_DEFAULT, ACTIVATE, DEACTIVATE},
     DEFAULT_LIMIT,
     0,
     true,
     {"\n\tReceived valid completion code for Set Power Limit from UUT.\n\tPower Limit is out of range "
      "\n\tPlatform supports Set Power Limit Command",
      RESTORED},
     {"Set Power Limit for system successfully"}},
    {"PowerReadingInvalidCommand",
     "{\"replies\": [" POWER_RULE("02", "dc 01 00 00", "\"completionCode\": \"c1\"") "]}",
     "PASS",
     {READ_ALL, READ_LIMIT, SET_DEFAULT, ACTIVATE, DEACTIVATE},
     DEFAULT_LIMIT,
     0,
     true,
     {"\n\tReceived invalid completion code of 0xc1\n\tGet Power Reading:  failed -  Invalid Command",
      "\n\tGet Power Reading for parameters: 0xdc1 is not supported.\n\tDCMI Get Power Reading not supported"},
     {"System Current Power"}},
    {"PowerLimitInsufficientPrivilege",
     "{\"replies\": [" POWER_RULE("03", "dc 00 00", "\"completionCode\": \"d4\"") "]}",
     "FAIL",
     {READ_ALL, READ_LIMIT},
     DEFAULT_LIMIT,
     0,
     true,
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
     true,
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
     true,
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
     true,
     {"\n\tThe Power Mgmt Controller Channel num          :\t0x1\n\tIPMI bridge mechanism required"},
     {"Test Case 12.1"}},
    {"PowerManagementNotSupported",
     "{\"dcmi\": {\"parameters\": {\"1\": \"01 00 09\"}}}",
     "SKIPPED",
     {},
     DEFAULT_LIMIT,
     0,
     true,
     {"\n\tWarning: Power Management is NOT Supported and it is Optional."},
     {"Power Mgmt Controller"}},
};

struct ProgramRun {
  e2e::RunResult result;
  std::string simLog;
  LimitState before, after;
};

class PowerEndToEnd : public ::testing::Test {
 protected:
  // choice 1: out of band through Corvick; 2: in band through Tamberin on bmcsim's socket.
  ProgramRun run(int choice, const std::string& scenarioJson, const std::string& screen = "details") {
    std::string socketPath = dir.file("ipmi.sock");
    std::string json = scenarioJson;
    // The scenario's own keys, with the log added.
    json.insert(json.find('{') + 1, "\"log\": \"" + dir.file("bmcsim.log") + "\"" + (json == "{}" ? "" : ", "));
    e2e::writeFile(dir.file("scenario.json"), json);
    e2e::BmcSim sim({"--address", ADDRESS, "--inband-socket", socketPath, "--user", USER, "--password", PASSWORD,
                     "--scenario", dir.file("scenario.json"), "--max-seconds", "120"});
    EXPECT_TRUE(sim.ready()) << sim.firstLine();
    std::string program = e2e::installProgram(dir.path());
    e2e::writeFile(dir.file("userconf.cfg"),
                   "[Veltrane]\nscreen-output=" + screen +
                       "\nlog-to-file=no\n"
                       "[RMCPP]\ntargetip=" + ADDRESS + "\nusername=" + USER +
                       "\nciphersuite=3\n"
                       "[KCS]\n" + e2e::kZeroWaits);
    ProgramRun outcome;
    outcome.before = probe(socketPath);
    std::string input = choice == 1 ? std::string("1\n") + PASSWORD + "\n" : "2\n";
    outcome.result = e2e::run(program, dir.path(), input,
                              {{"CORVICK_RECEIVE_TIMEOUT_MS", "500"},
                               {"TAMBERIN_IPMI_TIMEOUT_MS", "500"},
                               {"TAMBERIN_IPMI_SOCKET", socketPath}},
                              120);
    outcome.after = probe(socketPath);
    EXPECT_EQ(sim.stop(), 0);
    outcome.simLog = e2e::readFile(dir.file("bmcsim.log"));
    EXPECT_FALSE(outcome.result.timedOut);
    EXPECT_EQ(outcome.result.exitCode, 0) << outcome.result.err;
    EXPECT_EQ(outcome.result.out.find(PASSWORD), std::string::npos) << "the password is never shown";
    return outcome;
  }

  e2e::TempDir dir;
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
  EXPECT_EQ(powerRequests(outcome.simLog), c.requests) << outcome.simLog;
  EXPECT_EQ(outcome.before.limitReply, c.limitAtStart);
  EXPECT_EQ(outcome.before.active, c.activeAtStart);
  if (c.stateKept) {
    EXPECT_EQ(outcome.after, outcome.before);
  }
  for (const std::string& text : c.mustPrint)
    EXPECT_NE(out.find(text), std::string::npos) << "missing: " << ::testing::PrintToString(text);
  for (const std::string& text : c.mustNotPrint)
    EXPECT_EQ(out.find(text), std::string::npos) << "present: " << ::testing::PrintToString(text);
  if (HasFailure()) ADD_FAILURE() << outcome.result.out;
}

INSTANTIATE_TEST_SUITE_P(Controller, PowerEndToEndCases, ::testing::Combine(::testing::ValuesIn(CASES), ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<Case, int>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == 1 ? "_OutOfBand" : "_InBand");
                         });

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
  EXPECT_NE(out.find(RESTORED), std::string::npos) << out;
  std::vector<std::string> requests = powerRequests(outcome.simLog);
  ASSERT_GE(requests.size(), 4u) << outcome.simLog;
  EXPECT_EQ(std::count(requests.begin(), requests.end(), READ_ALL), 4) << "three tries and one after reconnecting";
  EXPECT_EQ(requests.back(), DEACTIVATE);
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
  EXPECT_EQ(powerRequests(outcome.simLog),
            (std::vector<std::string>{READ_ALL, READ_LIMIT, SET_DEFAULT, ACTIVATE, DEACTIVATE}));
  EXPECT_EQ(outcome.after, outcome.before);
}

}  // namespace
