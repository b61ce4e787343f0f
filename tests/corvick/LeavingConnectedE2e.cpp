// A host that returns from main while connected, the plug-in still loaded: it exits normally,
// its session is closed on the controller at exit, no log call reaches the host once its own exit
// handlers ran, and a controller that no longer answers holds the exit up for a second at most.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "E2e.h"
#include "SessionTable.h"
#include "SimRun.h"

namespace {

using corvick_test::sessionSlots;

struct Leaving {
  const char* name;
  const char* suite;
  bool exitHandler;     // the host frees its log state in an exit handler registered after the connect
  bool closeDropped;    // bmcsim sends no reply to Close Session
  const char* timeout;  // CORVICK_RECEIVE_TIMEOUT_MS; "" the plug-in's own
};

void PrintTo(const Leaving& c, std::ostream* out) { *out << c.name; }

class LeavingConnected : public ::testing::TestWithParam<Leaving> {};

TEST_P(LeavingConnected, ExitsNormallyAndClosesItsSession) {
  const Leaving& c = GetParam();
  e2e::SimRunner runner;
  e2e::SimRunSpec spec;
  if (c.closeDropped) spec.scenario = R"({"replies": [{"netFn": "06", "cmd": "3c", "drop": true}]})";
  ASSERT_TRUE(runner.start(spec));
  auto before = sessionSlots(runner.socket());
  ASSERT_TRUE(before);
  EXPECT_EQ(before->second, 0);

  std::vector<std::string> args = {e2e::binDir() + "/Corvick.so", spec.address, spec.user, spec.password, c.suite};
  if (c.exitHandler) args.push_back("exit-handler");
  auto start = std::chrono::steady_clock::now();
  e2e::RunResult result = e2e::run(e2e::binDir() + "/corvick_leaving_host", runner.dir.path(), "",
                                   {{"CORVICK_RECEIVE_TIMEOUT_MS", c.timeout}}, 60, args);
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  auto after = sessionSlots(runner.socket());
  e2e::SimRunOutcome outcome;
  runner.stop(outcome);

  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("connect 0 getdeviceid 0 cc 0\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("log call after the host's exit handler"), std::string::npos) << result.out;
  EXPECT_EQ(result.err.find("ERROR: AddressSanitizer"), std::string::npos) << result.err;
  ASSERT_TRUE(after);
  EXPECT_EQ(after->second, 0) << "active sessions left on the controller";
  EXPECT_EQ(e2e::receivedRequests(outcome.simLog, "06", {"3c"}).size(), 1u) << outcome.simLog;
  if (c.closeDropped) {
    EXPECT_LT(elapsed.count(), 2.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, LeavingConnected,
                         ::testing::Values(Leaving{"suite0", "0", false, false, "2000"},
                                           Leaving{"suite3", "3", false, false, "2000"},
                                           Leaving{"suite12", "12", false, false, "2000"},
                                           Leaving{"suite3ExitHandler", "3", true, false, "2000"},
                                           Leaving{"suite12ExitHandler", "12", true, false, "2000"},
                                           Leaving{"suite3CloseUnanswered", "3", true, true, ""},
                                           Leaving{"suite12CloseUnansweredLongWait", "12", true, true, "600000"}),
                         [](const ::testing::TestParamInfo<Leaving>& info) { return std::string(info.param.name); });

}  // namespace
