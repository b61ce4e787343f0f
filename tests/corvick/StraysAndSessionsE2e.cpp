// Veltrane with Corvick against a bmcsim with one session slot: datagrams that are not the awaited
// reply (late, repeated, of another session) are dropped and the connect and the verdicts stand;
// a connect or a cipher-suite run that fails part way leaves no session on the controller, so a
// whole run right after it gets the slot and passes every row.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "E2e.h"
#include "PluginLogLines.h"
#include "ResultRows.h"
#include "SessionTable.h"
#include "SimRun.h"

namespace {

using corvick_test::sessionSlots;

const char* const DROPPED = "Dropped a datagram that is not the reply to its request: ";
using Slots = std::optional<std::pair<int, int>>;
const Slots NO_SESSION = std::make_pair(1, 0);  // one slot, no active session

// A bmcsim of one slot with these reply rules, and the runs against it.
class OneSlot : public ::testing::Test {
 protected:
  e2e::SimRunSpec spec(const std::string& replies) {
    e2e::SimRunSpec s;
    s.scenario = R"({"maxSessions": 1, "replies": [)" + replies + "]}";
    s.receiveTimeoutMs = 400;
    s.logToFile = "debug";
    s.input = "DCMI\n";  // the DHCP host name
    s.after = [this](const std::string& socket) { slots = sessionSlots(socket); };
    return s;
  }
  static void cipherSuiteRun(e2e::SimRunSpec& s) { s.stdinText = "3\n" + s.password + "\n"; }

  // The faulty run, with bmcsim's session table checked after it.
  e2e::SimRunOutcome faultyRun(const e2e::SimRunSpec& s) {
    EXPECT_TRUE(runner.start(s));
    slots.reset();
    e2e::SimRunOutcome outcome = runner.program(s);
    EXPECT_EQ(slots, NO_SESSION) << outcome.log;
    return outcome;
  }

  // A whole out-of-band run on the same controller: it gets the one slot, every row passes, and
  // it leaves the slot free. Returns bmcsim's whole request log.
  std::string wholeRunAfter(e2e::SimRunSpec s) {
    s.stdinText.reset();
    s.exitCode = 0;
    slots.reset();
    e2e::SimRunOutcome whole = runner.program(s);
    EXPECT_NE(whole.result.out.find(e2e::kResultsTableHeading), std::string::npos) << whole.result.out;
    std::vector<std::string> table = verdictsOf(whole.result.out);
    for (int row = 0; row < e2e::kResultRowCount; ++row) EXPECT_EQ(table[row], "PASS") << kResultRowTitles[row];
    EXPECT_EQ(slots, NO_SESSION);
    runner.stop(whole);
    EXPECT_EQ(whole.simLog.find("status=01"), std::string::npos) << "an Open Session refused for want of a slot";
    return whole.simLog;
  }

  e2e::SimRunner runner;
  Slots slots;
};

// The session-less probe answered 800 ms late, after its own 400 ms wait ended, while the next
// wait of the handshake is on: its reply is dropped there and the connect goes on.
TEST_F(OneSlot, LateProbeReplyDuringEachHandshakeStepIsDropped) {
  for (const char* step : {"openSession", "rakp2", "rakp4"}) {
    SCOPED_TRACE(step);
    e2e::SimRunSpec s = spec(R"({"netFn": "2c", "cmd": "01", "requestData": "dc 01", "delayMs": 800, "times": 1},
                                {"handshake": ")" + std::string(step) + R"(", "delayMs": 450, "times": 1})");
    s.receiveTimeoutMs = 600;
    e2e::SimRunOutcome outcome = faultyRun(s);
    EXPECT_EQ(outcome.log.find("ABORT: RMCP+ connect returned an error"), std::string::npos) << outcome.log;
    EXPECT_NE(outcome.log.find("Did not receive response for GetDCMICapabilityInfo Command."), std::string::npos);
    EXPECT_NE(outcome.log.find(std::string(DROPPED) + "RMCPP: Unexpected response"), std::string::npos)
        << outcome.log;
    std::vector<std::string> table = verdictsOf(outcome.result.out);
    for (int row = 0; row < e2e::kResultRowCount; ++row) EXPECT_EQ(table[row], "PASS") << kResultRowTitles[row];
    runner.stop(outcome);
  }
}

// A reply sent twice, its second copy arriving while the next step waits for its own reply (that
// one 150 ms late): the copy is dropped there and the connect goes on.
TEST_F(OneSlot, RepeatedReplyDuringTheNextStepIsDropped) {
  const struct {
    const char* name;
    const char* repeated;  // the rule that sends a reply twice
    const char* next;      // the next step's reply, late
    std::vector<const char*> suites;
  } cases[] = {
      {"channel authentication capabilities", R"({"netFn": "06", "cmd": "38", "repeatAfterMs": 40, "times": 1})",
       R"({"handshake": "openSession", "delayMs": 150, "times": 1})", {"3"}},
      {"Open Session", R"({"handshake": "openSession", "repeatAfterMs": 40, "times": 1})",
       R"({"handshake": "rakp2", "delayMs": 150, "times": 1})", {"3"}},
      {"RAKP 2", R"({"handshake": "rakp2", "repeatAfterMs": 40, "times": 1})",
       R"({"handshake": "rakp4", "delayMs": 150, "times": 1})", {"3"}},
      // A stale RAKP 4 in the privilege wait: no trailer where the session has integrity, and
      // no session ID of the session without.
      {"RAKP 4", R"({"handshake": "rakp4", "repeatAfterMs": 40, "times": 1})",
       R"({"netFn": "06", "cmd": "3b", "requestData": "04", "delayMs": 150, "times": 1})", {"0", "3", "7", "12"}},
  };
  for (const auto& c : cases) {
    for (const char* suite : c.suites) {
      SCOPED_TRACE(std::string(c.name) + ", suite " + suite);
      e2e::SimRunSpec s = spec(std::string(c.repeated) + ", " + c.next);
      s.cipherSuite = suite;
      e2e::SimRunOutcome outcome = faultyRun(s);
      EXPECT_EQ(outcome.log.find("ABORT: RMCP+ connect returned an error"), std::string::npos) << outcome.log;
      EXPECT_NE(outcome.log.find(DROPPED), std::string::npos) << outcome.log;
      std::vector<std::string> table = verdictsOf(outcome.result.out);
      for (int row = 0; row < e2e::kResultRowCount; ++row) EXPECT_EQ(table[row], "PASS") << kResultRowTitles[row];
      runner.stop(outcome);
      EXPECT_NE(outcome.simLog.find("repeat"), std::string::npos) << outcome.simLog;
    }
  }
}

// A reply under another session ID (genuine, signed in the session) is no reply of this session:
// the first Get Device ID's is dropped, and its retry passes Test 1.
TEST_F(OneSlot, ReplyWithAnotherSessionIdIsDroppedAndTheRetryAnswered) {
  e2e::SimRunOutcome outcome =
      faultyRun(spec(R"({"netFn": "06", "cmd": "01", "wrongSessionId": true, "times": 1})"));
  EXPECT_EQ(verdictOf(outcome.result.out, 0), "PASS") << outcome.result.out;
  // bmcsim inverts the session's console session ID.
  std::vector<std::string> ids = corvick_test::consoleSessionIds(outcome.log);
  ASSERT_FALSE(ids.empty()) << outcome.log;
  std::string inverted = ids[0];
  for (size_t at = 0; at < inverted.size(); at += 3) {
    char byte[3];
    std::snprintf(byte, sizeof(byte), "%02x", 0xFF ^ std::stoi(inverted.substr(at, 2), nullptr, 16));
    inverted.replace(at, 2, byte);
  }
  EXPECT_NE(outcome.log.find(std::string(DROPPED) + "session ID " + inverted + " is not this session's"),
            std::string::npos)
      << outcome.log;
  runner.stop(outcome);
  EXPECT_EQ(e2e::count(outcome.simLog, " wrongSessionId"), 1u) << outcome.simLog;
}

// The cipher-suite run whose suite list cannot be read tests no suite; the session of the list
// is closed all the same.
TEST_F(OneSlot, ValidationRunWithoutASuiteListClosesItsSession) {
  e2e::SimRunSpec s = spec(R"({"netFn": "06", "cmd": "54", "completionCode": "c1", "times": 1})");
  cipherSuiteRun(s);
  e2e::SimRunOutcome outcome = faultyRun(s);
  EXPECT_NE(outcome.result.out.find("\n\tCipher Test Result\n"), std::string::npos) << outcome.result.out;
  EXPECT_EQ(outcome.result.out.find("Connected to Cipher - "), std::string::npos) << outcome.result.out;
  // Closed by the run's disconnect, not left for the plug-in's unloading.
  EXPECT_EQ(e2e::count(outcome.log, "RmcppTransportPlugin::RmcppIpmiSession::close"), 1u) << outcome.log;
  std::string simLog = wholeRunAfter(s);
  EXPECT_EQ(e2e::count(simLog, "cmd=54 cc=c1"), 1u) << simLog;
}

// Set Session Privilege Level's reply lost: the connect fails after the controller accepted RAKP 3,
// and closes the session it opened before it reports the failure.
TEST_F(OneSlot, ConnectFailingAfterRakp3ClosesItsSession) {
  e2e::SimRunSpec s = spec(R"({"netFn": "06", "cmd": "3b", "requestData": "04", "drop": true, "times": 1})");
  s.exitCode = 255;
  e2e::SimRunOutcome outcome = faultyRun(s);
  EXPECT_NE(outcome.log.find("ABORT: RMCP+ connect returned an error"), std::string::npos) << outcome.log;
  size_t error = outcome.log.find("ERROR: connect(): WINAPI recv failed");
  EXPECT_NE(error, std::string::npos) << outcome.log;
  EXPECT_EQ(outcome.log.find("Closing the session of the failed connect failed"), std::string::npos) << outcome.log;
  std::string simLog = wholeRunAfter(s);
  // The Close Session of the failed connect comes before the whole run's Open Session.
  size_t close = simLog.find("cmd=3c cc=00");
  ASSERT_NE(close, std::string::npos) << simLog;
  EXPECT_LT(close, simLog.rfind("lan rx open-session")) << simLog;
}

// In the cipher-suite run: the last suite's privilege reply lost, or one suite's RAKP 4 lost.
// Each failed connect closes its session, so the later suites and the whole run get the slot.
TEST_F(OneSlot, ValidationRunConnectsFailingAfterRakp3CloseTheirSessions) {
  const struct {
    const char* name;
    const char* replies;
    const char* abortedSuite;
    int exitCode;  // the last connect's status, low 8 bits
  } cases[] = {
      {"privilege reply of the last suite",
       R"({"netFn": "06", "cmd": "3b", "requestData": "04", "delayMs": 1, "times": 9},
          {"netFn": "06", "cmd": "3b", "requestData": "04", "drop": true, "times": 1})",
       "12", 1},
      {"RAKP 4 of suite 3",
       R"({"handshake": "rakp4", "delayMs": 1, "times": 4}, {"handshake": "rakp4", "drop": true, "times": 1})", "3",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::SimRunSpec s = spec(c.replies);
    cipherSuiteRun(s);
    s.exitCode = c.exitCode;
    e2e::SimRunOutcome outcome = faultyRun(s);
    for (const char* suite : {"0", "1", "2", "3", "6", "7", "8", "11", "12"}) {
      const char* verdict = std::string(suite) == c.abortedSuite ? " ABORTED \n" : " PASS \n";
      EXPECT_NE(outcome.result.out.find(std::string("\n\tCipher ") + suite + " -" + verdict), std::string::npos)
          << suite << "\n" << outcome.result.out;
    }
    std::string simLog = wholeRunAfter(s);
    // The list's session, the nine suites' and the whole run's: each closed, none refused.
    EXPECT_EQ(e2e::count(simLog, "cmd=3c cc=00"), 1u + 9u + 1u) << simLog;
  }
}

}  // namespace
