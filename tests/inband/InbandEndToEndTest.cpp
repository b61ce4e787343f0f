// Menu choice 2 of the real program with the real plug-ins, against the simulated controller's
// in-band socket or with no controller at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "E2e.h"
#include "ResultRows.h"
#include "SimRun.h"

namespace {

const char* const CONNECT_ABORT = "\n\nABORT: KCS Host Interface connect returned an error\n";

class InbandEndToEnd : public ::testing::Test {
 protected:
  // Menu choice 2 with the log file at "debug", against bmcsim when it runs.
  e2e::RunResult runChoice2(const std::map<std::string, std::string>& env) {
    e2e::SimRunOutcome outcome = runner.program(spec(env));
    log = outcome.log;
    return outcome.result;
  }

  // The plug-in's own logger reaches no one: none of the proxy's lines may show anywhere.
  void expectNoProxyLines(const e2e::RunResult& result) {
    for (const char* proxyLine : {"Initializing COM Security", "WMI object instance:", "BMC Address: 0x",
                                  "IpmiProxy::requestResponse() invoked", "NetworkFunction set to"}) {
      EXPECT_EQ(result.out.find(proxyLine), std::string::npos) << proxyLine;
      EXPECT_EQ(log.find(proxyLine), std::string::npos) << proxyLine;
      EXPECT_EQ(result.err.find(proxyLine), std::string::npos) << proxyLine;
    }
  }

  // Choice 2 against bmcsim on its in-band socket with the given reply rules.
  e2e::RunResult runAgainstSim(const std::string& replyRules) {
    e2e::SimRunSpec withSim = spec({});
    withSim.scenario = "{\"replies\": " + replyRules + "}";
    e2e::SimRunOutcome outcome = runner.run(withSim);
    log = outcome.log;
    simLog = outcome.simLog;
    return outcome.result;
  }

  e2e::SimRunSpec spec(const std::map<std::string, std::string>& env) const {
    e2e::SimRunSpec s;
    s.way = e2e::Way::InBand;
    s.bothEndpoints = false;
    s.screen = screenOutput;
    s.logToFile = "debug";
    s.cipherSuite = "0";
    s.kcs = kcsSection;
    s.maxSimSeconds = 120;
    s.env = env;
    s.exitCode.reset();  // checked by each test
    return s;
  }

  e2e::SimRunner runner;
  const e2e::TempDir& dir = runner.dir;
  std::string log;
  std::string simLog;
  std::string screenOutput = "summary";
  std::string kcsSection = "[KCS]\nlun=0\n";
};

// Lines of bmcsim's log for requests that reached it in band.
std::vector<std::string> inbandRequests(const std::string& simLog) {
  std::vector<std::string> requests;
  std::istringstream lines(simLog);
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find(" inband rx ");
    if (at != std::string::npos) requests.push_back(line.substr(at + 11));
  }
  return requests;
}

TEST_F(InbandEndToEnd, RunsTheTestSetThroughTheSimulatedController) {
  e2e::RunResult result = runAgainstSim("[]");

  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("\t\tConformance Test Results."), std::string::npos) << result.out;
  for (int row : {0, 1, 5}) EXPECT_EQ(verdictOf(result.out, row), "PASS") << kResultRowTitles[row];
  EXPECT_EQ(result.out.find("ABORTED"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Press any key to exit..."), std::string::npos);

  // The KCS section's entry is refused and the run goes on.
  EXPECT_NE(log.find("[KCS transport]: Configure: lun = 0\n"), std::string::npos);
  EXPECT_NE(log.find("[KCS transport]: Configure: Unknown configuration parameter:lun\n"), std::string::npos);
  EXPECT_EQ(log.find("ERROR: sendIpmiCmd()"), std::string::npos);

  // Every request went to the instance's BMCAddress; in band there is no session, so no
  // Set Session Privilege Level request.
  std::vector<std::string> requests = inbandRequests(simLog);
  EXPECT_GT(requests.size(), 5u) << simLog;
  for (const std::string& request : requests) {
    EXPECT_EQ(request.rfind("rsAddr=20 ", 0), 0u) << request;
    EXPECT_EQ(request.find("netFn=06 lun=0 cmd=3b"), std::string::npos) << request;
    EXPECT_EQ(request.find("netFn=06 lun=0 cmd=3B"), std::string::npos) << request;
  }
  expectNoProxyLines(result);
}

// A password written in the KCS section shows in no sink at "debug": not on the console, not in
// the log file, not on standard error. The trace still names the entry. (The host hands over
// the section's entries up to the first refusal, so this one alone reaches the plug-in.)
TEST_F(InbandEndToEnd, PasswordOfTheKcsSectionReachesNoSink) {
  const char* const password = "Vq4-kcs-password";
  screenOutput = "debug";
  kcsSection = std::string("[KCS]\npassword=") + password + "\nlun=0\n";
  e2e::RunResult result = runAgainstSim("[]");
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  for (const std::string* sink : {&result.out, &log, &result.err}) {
    EXPECT_EQ(sink->find(password), std::string::npos) << *sink;
    EXPECT_EQ(sink->find("Vq4"), std::string::npos) << *sink;
  }
  for (const std::string* sink : {&result.out, &log}) {
    EXPECT_NE(sink->find("[KCS transport]: Configure: password = \n"), std::string::npos) << *sink;
    EXPECT_NE(sink->find("[KCS transport]: Configure: Unknown configuration parameter:password\n"), std::string::npos)
        << *sink;
  }
  EXPECT_NE(result.out.find("Test Case 1    : Get Device Id                               :  PASS"), std::string::npos);
}

TEST_F(InbandEndToEnd, DroppedReplyAbortsOneRowWithoutRetry) {
  e2e::RunResult result = runAgainstSim(R"([{"netFn": "06", "cmd": "37", "drop": 1}])");
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(verdictOf(result.out, 5), "ABORTED") << result.out;
  EXPECT_EQ(e2e::count(result.out, "ABORTED"), 1u) << result.out;
  EXPECT_EQ(verdictOf(result.out, 0), "PASS");
  EXPECT_NE(log.find("[KCS transport]: ERROR: sendIpmiCmd(): WINAPI IpmiProxy::requestResponse: "
                     "IWbemServices::ExecMethod failed rc: 800705b4"),
            std::string::npos)
      << log;
  size_t guidRequests = 0;
  for (const std::string& request : inbandRequests(simLog)) guidRequests += request.find("cmd=37") != std::string::npos;
  EXPECT_EQ(guidRequests, 1u) << "sent once, never retried\n" << simLog;
  EXPECT_EQ(log.find("Lost connection with the BMC"), std::string::npos);
}

struct LongReply {
  const char* name;
  const char* rule;
  const char* logLine;  // nullptr: the reply is taken
  const char* row;
};
void PrintTo(const LongReply& reply, std::ostream* out) { *out << reply.name; }

class LongReplyTest : public InbandEndToEnd, public ::testing::WithParamInterface<LongReply> {};

TEST_P(LongReplyTest, MoreThan491DataBytesAreRefused) {
  e2e::RunResult result = runAgainstSim(GetParam().rule);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(verdictOf(result.out, 5), GetParam().row) << result.out;
  if (GetParam().logLine != nullptr) {
    EXPECT_NE(log.find(GetParam().logLine), std::string::npos) << log;
  } else {
    EXPECT_EQ(log.find("ERROR: sendIpmiCmd()"), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LongReplyTest,
    ::testing::Values(
        LongReply{"Reply600", R"([{"netFn": "06", "cmd": "37", "length": 600, "times": 1}])",
                  "[KCS transport]: ERROR: sendIpmiCmd(): ResponseData of 601 bytes exceeds the completion code and "
                  "491 data bytes\n\n",
                  "ABORTED"},
        LongReply{"Oversized", R"([{"netFn": "06", "cmd": "37", "oversized": 1}])",
                  "[KCS transport]: ERROR: sendIpmiCmd(): ResponseData of 493 bytes exceeds the completion code and "
                  "491 data bytes\n\n",
                  "ABORTED"},
        // The plug-in takes it; the test finds the length wrong for Get System GUID.
        LongReply{"Largest", R"([{"netFn": "06", "cmd": "37", "length": 491, "times": 1}])", nullptr, "FAIL"}),
    [](const ::testing::TestParamInfo<LongReply>& info) { return info.param.name; });

TEST_F(InbandEndToEnd, NoControllerEndsWithTheInbandAbort) {
  e2e::RunResult result = runChoice2({{"TAMBERIN_IPMI_SOCKET", dir.file("nothing-listens-here.sock")}});
  EXPECT_EQ(result.exitCode, 255);  // -1
  EXPECT_NE(result.out.find(CONNECT_ABORT), std::string::npos) << result.out;
  EXPECT_NE(log.find("[KCS transport]: \nERROR: connect(): No Microsoft_IPMI object found\n\n"), std::string::npos)
      << log;
  EXPECT_EQ(result.out.find("Conformance Test Results."), std::string::npos);
  expectNoProxyLines(result);
}

TEST_F(InbandEndToEnd, WithoutSocketTheKernelDeviceIsLookedFor) {
  if (access("/dev/ipmi0", F_OK) == 0) GTEST_SKIP() << "this machine has an IPMI device";
  e2e::RunResult result = runChoice2({});
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_NE(result.out.find(CONNECT_ABORT), std::string::npos) << result.out;
  EXPECT_NE(log.find("ERROR: connect(): No Microsoft_IPMI object found"), std::string::npos) << log;
}

}  // namespace
