// Menu choice 2 of the real program with the real plug-ins, against the simulated controller's
// in-band socket or with no controller at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "E2e.h"

namespace {

const char* const CONNECT_ABORT = "\n\nABORT: KCS Host Interface connect returned an error\n";

class InbandEndToEnd : public ::testing::Test {
 protected:
  e2e::RunResult runChoice2(const std::map<std::string, std::string>& env) {
    std::string program = e2e::installProgram(dir.path());
    e2e::writeFile(dir.file("userconf.cfg"),
                   "[Veltrane]\nscreen-output=summary\nlog-file-name=run.log\nlog-to-file=debug\n"
                   "[RMCPP]\ntargetip=127.0.0.1\nusername=admin\nciphersuite=0\n"
                   "[KCS]\nlun=0\n"
                   "[TimeOutValues]\nTimeOutLedBlink=0\nTimeOutPwrOn=0\nTimeOutPwrOff=0\n"
                   "AcpiOffCheckInterval=0\nAcpiOnCheckInterval=0\nTimeOutSELReserve=0\n"
                   "TimeOutSELGet=0\nTimeOutSELClear=0\n");
    e2e::RunResult result = e2e::run(program, dir.path(), "2\n", env, 120);
    EXPECT_FALSE(result.timedOut);
    log = e2e::readFile(dir.file("run.log"));
    return result;
  }

  // The plug-in's own logger reaches no one: none of the proxy's lines may show anywhere.
  void expectNoProxyLines(const e2e::RunResult& result) {
    for (const char* proxyLine : {"Initializing COM Security", "WMI object instance:", "BMC Address: 0x",
                                  "IpmiProxy::requestResponse() invoked", "NetworkFunction set to"}) {
      EXPECT_EQ(result.out.find(proxyLine), std::string::npos) << proxyLine;
      EXPECT_EQ(log.find(proxyLine), std::string::npos) << proxyLine;
    }
  }

  e2e::TempDir dir;
  std::string log;
};

TEST_F(InbandEndToEnd, RunsTheTestSetThroughTheSimulatedController) {
  std::string socket = dir.file("ipmi.sock");
  e2e::BmcSim sim({"--inband-socket", socket, "--max-seconds", "120"});
  ASSERT_TRUE(sim.ready()) << sim.firstLine();
  e2e::RunResult result = runChoice2({{"TAMBERIN_IPMI_SOCKET", socket}, {"TAMBERIN_IPMI_TIMEOUT_MS", "2000"}});

  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("\t\tConformance Test Results."), std::string::npos) << result.out;
  for (const char* row : {"Test Case 1    : Get Device Id                               :  PASS",
                          "Test Case 2.1  : Supported DCMI Capabilities                 :  PASS",
                          "Test Case 3    : Get System Guid                             :  PASS"}) {
    EXPECT_NE(result.out.find(row), std::string::npos) << row;
  }
  EXPECT_EQ(result.out.find("ABORTED"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Press any key to exit..."), std::string::npos);

  // The KCS section's entry is refused and the run goes on.
  EXPECT_NE(log.find("[KCS transport]: Configure: lun = 0\n"), std::string::npos);
  EXPECT_NE(log.find("[KCS transport]: Configure: Unknown configuration parameter:lun\n"), std::string::npos);
  EXPECT_GT(e2e::count(log, "[KCS transport]: Dcmi_SendCmd(): Received response: compCode=0x00"), 5u);
  // In band there is no session: no Set Session Privilege Level request.
  EXPECT_EQ(log.find("Request to be sent: netFun=0x06, cmd=0x3b"), std::string::npos);
  EXPECT_EQ(log.find("ERROR: sendIpmiCmd()"), std::string::npos);
  expectNoProxyLines(result);
}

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
