// A host that returns from main while connected, the plug-in still loaded: it exits normally
// and its session is closed on the controller at exit.
#include <gtest/gtest.h>

#include <string>

#include "E2e.h"
#include "SessionTable.h"
#include "SimRun.h"

namespace {

using corvick_test::sessionSlots;

class LeavingConnected : public ::testing::TestWithParam<const char*> {};

TEST_P(LeavingConnected, ExitsNormallyAndClosesItsSession) {
  e2e::SimRunner runner;
  e2e::SimRunSpec spec;
  ASSERT_TRUE(runner.start(spec));
  auto before = sessionSlots(runner.socket());
  ASSERT_TRUE(before);
  EXPECT_EQ(before->second, 0);

  e2e::RunResult result =
      e2e::run(e2e::binDir() + "/corvick_leaving_host", runner.dir.path(), "", {{"CORVICK_RECEIVE_TIMEOUT_MS", "2000"}},
               60, {e2e::binDir() + "/Corvick.so", spec.address, spec.user, spec.password, GetParam()});
  auto after = sessionSlots(runner.socket());
  e2e::SimRunOutcome outcome;
  runner.stop(outcome);

  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("connect 0 getdeviceid 0 cc 0\n"), std::string::npos) << result.out;
  ASSERT_TRUE(after);
  EXPECT_EQ(after->second, 0) << "active sessions left on the controller";
  EXPECT_EQ(e2e::receivedRequests(outcome.simLog, "06", {"3c"}).size(), 1u) << outcome.simLog;
}

INSTANTIATE_TEST_SUITE_P(Suites, LeavingConnected, ::testing::Values("0", "3", "12"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string("suite") + info.param;
                         });

}  // namespace
