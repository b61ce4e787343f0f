// The address that is validated is the address that is contacted. Both validators read the parts
// of targetip as decimal numbers, so 127.0.0.010 is 127.0.0.10; the platform's resolver read a
// leading zero as octal and sent the whole run to 127.0.0.8. bmcsim listens at both addresses
// here, each with a log of its own, and the run must reach the one the validators saw.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "E2e.h"

namespace {

const char* const USER = "admin";
const char* const PASSWORD = "Tq3-address-pw";
const char* const DECIMAL_ADDRESS = "127.0.0.10";  // 127.0.0.010 read as the validators read it
const char* const OCTAL_ADDRESS = "127.0.0.8";     // 127.0.0.010 read with an octal last part

class TargetAddress : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* address : {DECIMAL_ADDRESS, OCTAL_ADDRESS}) {
      std::string log = dir.file(std::string("sim-") + address + ".log");
      e2e::writeFile(dir.file(std::string("sim-") + address + ".json"), "{\"log\": \"" + log + "\"}");
    }
    decimal = std::make_unique<e2e::BmcSim>(simArgs(DECIMAL_ADDRESS));
    octal = std::make_unique<e2e::BmcSim>(simArgs(OCTAL_ADDRESS));
    ASSERT_TRUE(decimal->ready()) << decimal->firstLine();
    ASSERT_TRUE(octal->ready()) << octal->firstLine();
    program = e2e::installProgram(dir.path());
  }

  std::vector<std::string> simArgs(const char* address) {
    return {"--address", address, "--user", USER, "--password", PASSWORD, "--scenario",
            dir.file(std::string("sim-") + address + ".json"), "--max-seconds", "120"};
  }

  // Menu choice 1 with the given target; the logs of both controllers afterwards.
  e2e::RunResult runWithTarget(const std::string& target) {
    e2e::writeFile(dir.file("userconf.cfg"),
                   "[Veltrane]\nscreen-output=summary\nlog-file-name=run.log\nlog-to-file=debug\n"
                   "[RMCPP]\ntargetip=" + target + "\nusername=" + USER + "\nciphersuite=3\n"
                   "[TimeOutValues]\nTimeOutLedBlink=0\nTimeOutPwrOn=0\nTimeOutPwrOff=0\nAcpiOffCheckInterval=0\n"
                   "AcpiOnCheckInterval=0\nTimeOutSELReserve=0\nTimeOutSELGet=0\nTimeOutSELClear=0\n");
    e2e::RunResult result = e2e::run(program, dir.path(), std::string("1\n") + PASSWORD + "\n\n",
                                     {{"CORVICK_RECEIVE_TIMEOUT_MS", "1000"}}, 120);
    runLog = e2e::readFile(dir.file("run.log"));
    decimalLog = e2e::readFile(dir.file(std::string("sim-") + DECIMAL_ADDRESS + ".log"));
    octalLog = e2e::readFile(dir.file(std::string("sim-") + OCTAL_ADDRESS + ".log"));
    return result;
  }

  e2e::TempDir dir;
  std::unique_ptr<e2e::BmcSim> decimal, octal;
  std::string program;
  std::string runLog, decimalLog, octalLog;
};

TEST_F(TargetAddress, LeadingZeroReachesTheDecimalAddress) {
  e2e::RunResult result = runWithTarget("127.0.0.010");
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("Test Case 1    : Get Device Id                               :  PASS"), std::string::npos)
      << result.out;
  EXPECT_NE(runLog.find("Session established"), std::string::npos) << runLog.substr(0, 4000);
  EXPECT_NE(decimalLog.find("lan rx open-session"), std::string::npos) << decimalLog;
  EXPECT_NE(decimalLog.find("lan tx rakp4 status=00 session active"), std::string::npos) << decimalLog;
  EXPECT_EQ(octalLog.find("lan rx"), std::string::npos) << "the run went to " << OCTAL_ADDRESS << ":\n" << octalLog;
}

// Forms that both validators pass but that are no dotted quad (an empty part) fail with the
// connect error of an unknown host, before any datagram leaves.
TEST_F(TargetAddress, FormThatIsNoDottedQuadFailsWithTheConnectError) {
  for (const char* target : {"127..0.10", "127.0.10.", ".127.0.10"}) {
    e2e::RunResult result = runWithTarget(target);
    ASSERT_FALSE(result.timedOut) << target;
    EXPECT_EQ(result.exitCode, 255) << target << "\n" << result.out;
    EXPECT_NE(result.out.find("\nERROR: Unable to establish RMCP+ connection to UUT"), std::string::npos)
        << target << "\n" << result.out;
    EXPECT_NE(runLog.find("ERROR: connect(): WINAPI gethostbyname failed rc: 2af9 (No such host is known.)"),
              std::string::npos)
        << target << "\n" << runLog;
    EXPECT_EQ(decimalLog.find("lan rx"), std::string::npos) << target << "\n" << decimalLog;
    EXPECT_EQ(octalLog.find("lan rx"), std::string::npos) << target << "\n" << octalLog;
    std::remove(dir.file("run.log").c_str());
  }
}

}  // namespace
