// Veltrane with Corvick against bmcsim when replies come late or sessions are few: a verdict
// rests only on its own request's reply, and no run leaves a session open on the controller.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "E2e.h"
#include "PluginLogLines.h"
#include "ResultRows.h"
#include "SessionTable.h"
#include "SimRun.h"

namespace {

enum {
  ROW_SEL_CLEAR = 12,
  ROW_SEL_VERIFY = 13,
  ROW_VLAN = 23,
  ROW_GRATUITOUS_ARP = 27,
  ROW_ARP_CONTROL = 28,
  ROW_IP_SOURCE = 29,
  ROW_ACCESS_MODE = 30,
  ROW_SESSIONS = 31,
};

const char* const DROPPED = "Dropped a datagram that is not the reply to its request: ";

using corvick_test::sessionSlots;

// A whole out-of-band run against a bmcsim of its own, with a receive wait of 300 ms.
e2e::SimRunOutcome lateRun(const std::string& scenario) {
  e2e::SimRunSpec spec;
  spec.scenario = scenario;
  spec.receiveTimeoutMs = 300;
  spec.logToFile = "debug";
  e2e::SimRunner runner;
  e2e::SimRunOutcome outcome = runner.run(spec);
  EXPECT_NE(outcome.result.out.find(e2e::kResultsTableHeading), std::string::npos) << outcome.result.out;
  return outcome;
}

// Set Session Privilege Level (user) of Test 13 answered 330 ms late once, then Get Channel
// Access refused: the late privilege reply is dropped, and 13.4 judges the refusal.
TEST(LateReplies, AccessModeIsJudgedOnItsOwnReply) {
  e2e::SimRunOutcome outcome = lateRun(
      R"({"replies": [{"netFn": "06", "cmd": "3b", "requestData": "02", "delayMs": 1, "times": 10},
                      {"netFn": "06", "cmd": "3b", "requestData": "02", "delayMs": 330, "times": 1},
                      {"netFn": "06", "cmd": "41", "completionCode": "c1", "delayMs": 150}]})");
  EXPECT_EQ(verdictOf(outcome.result.out, ROW_ACCESS_MODE), "FAIL") << outcome.result.out;
  EXPECT_NE(outcome.simLog.find("cmd=41 cc=c1"), std::string::npos);
  EXPECT_NE(outcome.log.find(std::string(DROPPED) + "netFn 07h, cmd 3Bh"), std::string::npos) << outcome.log;
}

// Every LAN configuration reply 360 ms late: each LAN configuration test gets no reply of its
// own in time and is aborted, run after run; the other tests are judged as without the delay.
TEST(LateReplies, LateLanConfigurationRepliesGiveOneTable) {
  const std::string scenario = R"({"replies": [{"netFn": "0c", "cmd": "02", "delayMs": 360}]})";
  std::vector<std::string> first = verdictsOf(lateRun(scenario).result.out);
  for (int row : {int(ROW_VLAN), int(ROW_GRATUITOUS_ARP), int(ROW_ARP_CONTROL), int(ROW_IP_SOURCE)})
    EXPECT_EQ(first[row], "ABORTED") << kResultRowTitles[row];
  for (int row : {0, int(ROW_SEL_VERIFY), int(ROW_ACCESS_MODE), int(ROW_SESSIONS)}) EXPECT_EQ(first[row], "PASS") << kResultRowTitles[row];
  for (int run = 2; run <= 3; ++run) EXPECT_EQ(verdictsOf(lateRun(scenario).result.out), first) << "run " << run;
}

// Every Clear SEL reply 400 ms late: 5.4 and 5.5 are aborted, run after run, and 5.5 never
// takes one of 5.4's late replies for its own.
TEST(LateReplies, LateClearSelGivesOneVerifyVerdict) {
  const std::string scenario = R"({"replies": [{"netFn": "0a", "cmd": "47", "delayMs": 400}]})";
  for (int run = 1; run <= 3; ++run) {
    e2e::SimRunOutcome outcome = lateRun(scenario);
    EXPECT_EQ(verdictOf(outcome.result.out, ROW_SEL_CLEAR), "ABORTED") << "run " << run;
    EXPECT_EQ(verdictOf(outcome.result.out, ROW_SEL_VERIFY), "ABORTED") << "run " << run;
  }
}

// The cipher-suite run connects once per suite without a disconnect after the first connect:
// against a controller with a single session slot, each session is closed before the next
// opens, none is left behind, and a whole run right after it gets its session. Every session of
// the two runs has a console session ID of its own, none zero.
TEST(SessionSlots, ValidationRunLeavesNoSessionOpen) {
  e2e::SimRunSpec spec;
  spec.scenario = R"({"maxSessions": 1})";
  spec.logToFile = "debug";
  spec.stdinText = "3\n" + spec.password + "\n";  // the cipher-suite run
  e2e::SimRunner runner;
  ASSERT_TRUE(runner.start(spec));
  std::optional<std::pair<int, int>> slots;
  spec.after = [&](const std::string& socket) { slots = sessionSlots(socket); };

  e2e::SimRunOutcome validation = runner.program(spec);
  const char* const suites[] = {"0", "1", "2", "3", "6", "7", "8", "11", "12"};
  for (const char* suite : suites) {
    EXPECT_NE(validation.result.out.find(std::string("\n\tCipher ") + suite + " - PASS \n"), std::string::npos)
        << suite << "\n" << validation.result.out;
  }
  ASSERT_TRUE(slots);
  EXPECT_EQ(*slots, std::make_pair(1, 0));
  // The session of the suite list, then one per suite; each closed in its own session.
  EXPECT_EQ(e2e::receivedRequests(validation.simLog, "06", {"3c"}).size(), 1u + 9u) << validation.simLog;
  EXPECT_EQ(e2e::count(validation.simLog, "cmd=3c cc=00"), 1u + 9u) << validation.simLog;
  EXPECT_EQ(validation.simLog.find("status=01"), std::string::npos) << "no Open Session refused for want of a slot";

  spec.stdinText.reset();
  spec.input = "DCMI\n";  // the DHCP host name
  slots.reset();
  e2e::SimRunOutcome whole = runner.program(spec);
  EXPECT_NE(whole.result.out.find(e2e::kResultsTableHeading), std::string::npos) << whole.result.out;
  std::vector<std::string> verdicts = verdictsOf(whole.result.out);
  for (int row = 0; row < e2e::kResultRowCount; ++row) EXPECT_EQ(verdicts[row], "PASS") << kResultRowTitles[row];
  EXPECT_EQ(whole.result.out.find("Lost connection"), std::string::npos);
  ASSERT_TRUE(slots);
  EXPECT_EQ(*slots, std::make_pair(1, 0));
  runner.stop(whole);

  std::vector<std::string> ids = corvick_test::consoleSessionIds(validation.log + whole.log);
  EXPECT_GE(ids.size(), 1u + 9u + 1u) << validation.log.substr(0, 4000);
  std::set<std::string> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), ids.size());
  EXPECT_EQ(distinct.count("00 00 00 00"), 0u);
  for (const std::string& id : ids) EXPECT_EQ(id.size(), std::string("00 00 00 00").size()) << id;
}

}  // namespace
