// Test 5 through the real program: Veltrane with Corvick over RMCP+ or with Tamberin in band,
// against bmcsim's SEL, checking rows 7 to 13, the texts and the requests bmcsim received.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2e.h"
#include "ResultRows.h"
#include "SimRun.h"

namespace {


const int FIRST_ROW = 7, LAST_ROW = 13;
const char* const TEST_5_HEADER = "\n\nTest Case 5: Checking SEL support Commands \n";
const char* const TEST_6_HEADER = "\n\nTest Case 6:";
const char* const NO_ENTRIES = "\n\tWarning: There are no SEL entries, skipping the test";
const char* const RESERVE_FAILED = "\n\tReserve SEL failed, aborting test";
const char* const ZERO_WAIT = "\n\tWaiting for 0 seconds.";
const char* const RESERVED_ANEW =
    "\n\tClear SEL was sent again after its reply was lost; the erase may be done and the reservation "
    "cancelled, so the SEL is reserved anew.";

// The console text of Test 5 alone.
std::string test5Section(const std::string& out) {
  size_t from = out.find(TEST_5_HEADER);
  if (from == std::string::npos) return "";
  return out.substr(from, out.find(TEST_6_HEADER, from) - from);
}

std::vector<std::string> verdicts(const std::string& out) {
  std::vector<std::string> rows;
  for (int row = FIRST_ROW; row <= LAST_ROW; ++row) rows.push_back(verdictOf(out, row));
  return rows;
}

struct ProgramRun {
  e2e::RunResult result;
  std::string test5;  // Test 5's console text
};

class SelEndToEnd : public ::testing::Test {
 protected:
  // bmcsim on the loopback address and the in-band socket, with the scenario and its log.
  void startSim(const std::string& scenarioJson) {
    spec.scenario = scenarioJson;
    ASSERT_TRUE(runner.start(spec));
  }

  // Menu choice 1 (Corvick) or 2 (Tamberin) with zero waits, against the running bmcsim.
  ProgramRun run(int choice, const std::string& screen = "summary") {
    spec.way = choice == 1 ? e2e::Way::OutOfBand : e2e::Way::InBand;
    spec.screen = screen;
    ProgramRun outcome;
    outcome.result = runner.program(spec).result;
    EXPECT_NE(outcome.result.out.find(e2e::kResultsTableHeading), std::string::npos) << outcome.result.out;
    outcome.test5 = test5Section(outcome.result.out);
    return outcome;
  }

  // The storage commands of Test 5 as bmcsim's log shows them arriving: "42", "43 01 00 00 00 00 10".
  std::vector<std::string> received() const {
    return e2e::receivedRequests(e2e::readFile(runner.dir.file("bmcsim.log")), "0a", {"40", "42", "43", "47"});
  }

  e2e::SimRunSpec spec = [] {
    e2e::SimRunSpec s;
    s.password = "sel-pw-1";
    return s;
  }();
  e2e::SimRunner runner;
};

const std::vector<std::string> ALL_PASS(7, "PASS");

// What Test 5 sends against a controller that grants every reservation: 0001h to 0003h.
const std::vector<std::string> DEFAULT_REQUESTS = {
    "40",
    "42",
    "43 01 00 00 00 00 10",
    "43 00 00 00 00 00 10",
    "43 00 00 ff ff 00 10",
    "42",
    "47 02 00 43 4c 52 aa",
    "42",
    "47 03 00 43 4c 52 00",
};

class BothTransports : public SelEndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(BothTransports, DefaultControllerPassesRows7To13) {
  startSim("");
  ProgramRun outcome = run(GetParam(), "details");
  EXPECT_EQ(verdicts(outcome.result.out), ALL_PASS) << outcome.test5;
  EXPECT_EQ(received(), DEFAULT_REQUESTS);
  // The first record of the default log, read by 5.3.1 and 5.3.2; the last by 5.3.3.
  const std::string FIRST_RECORD =
      "\n\tSEL Values are:\n\n\t\tRecord ID:\t 0x1\n\t\tNext Record ID:\t 0x2\n\t\tRecord Type:\t 0x2"
      "\n\t\tTimestamp:\t 0x69412E00\n\t\tGenerator ID:\t 0x20\n\t\tEvent Msg Rev:\t 0x4\n\t\tSensor Type:\t 0x1"
      "\n\t\tSensor Number:\t 0x30\n\t\tEvent Type:\t 0x1\n\t\tEvent Data 1:\t 0x59\n\t\tEvent Data 2:\t 0x4A"
      "\n\t\tEvent Data 3:\t 0x46";
  EXPECT_EQ(e2e::count(outcome.test5, FIRST_RECORD), 2u) << outcome.test5;
  EXPECT_NE(outcome.test5.find("\n\t\tRecord ID:\t 0x3\n\t\tNext Record ID:\t 0xFFFF"), std::string::npos);
  EXPECT_NE(outcome.test5.find("\n\tNumber of SEL entries is: 0x3"), std::string::npos);
  EXPECT_NE(outcome.test5.find("\n\tSEL is indicated as cleared."), std::string::npos);
  // Reserve, three gets and two clear waits configured to 0 seconds, and the second after Clear SEL.
  EXPECT_EQ(e2e::count(outcome.test5, ZERO_WAIT), 6u);
  EXPECT_EQ(e2e::count(outcome.test5, "\n\tWaiting for 1 seconds."), 1u);
  EXPECT_EQ(outcome.test5.find("Privilege Level set to") != std::string::npos, GetParam() == 1);
}

INSTANTIATE_TEST_SUITE_P(Transports, BothTransports, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? "OutOfBand" : "InBand";
                         });

// The log lives as long as bmcsim: a second run finds it cleared by the first.
TEST_F(SelEndToEnd, SecondRunFindsTheLogEmpty) {
  startSim("");
  run(1);
  ProgramRun second = run(2);
  EXPECT_EQ(verdicts(second.result.out),
            (std::vector<std::string>{"PASS", "PASS", "SKIPPED", "SKIPPED", "SKIPPED", "PASS", "PASS"}));
  EXPECT_EQ(e2e::count(second.test5, NO_ENTRIES), 3u) << second.test5;
  EXPECT_EQ(e2e::count(second.test5, ZERO_WAIT), 6u) << "the skipped reads still wait";
  std::vector<std::string> requests = received();
  ASSERT_EQ(requests.size(), DEFAULT_REQUESTS.size() + 6);
  EXPECT_EQ(std::vector<std::string>(requests.begin() + 9, requests.end()),
            (std::vector<std::string>{"40", "42", "42", "47 05 00 43 4c 52 aa", "42", "47 06 00 43 4c 52 00"}));
}

// One controller fault per case: rows 7 to 13, texts Test 5 prints, and the requests bmcsim
// received (all of them, in order) or a check on them.
struct Case {
  const char* name;
  const char* scenario;
  std::vector<std::string> rows;
  std::vector<std::string> mustPrint;
  std::vector<std::string> requests;  // empty: not checked
  std::vector<std::string> mustNotPrint = {};
  const char* cipherSuite = "3";
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The erase sent again after its reply was lost, answered C5h, then reserved and sent anew.
const std::vector<std::string> RESENT_ERASE_REQUESTS = {
    "40", "42", "43 01 00 00 00 00 10", "43 00 00 00 00 00 10", "43 00 00 ff ff 00 10", "42",
    "47 02 00 43 4c 52 aa", "47 02 00 43 4c 52 aa", "42", "47 03 00 43 4c 52 aa", "42", "47 04 00 43 4c 52 00"};

const Case CASES[] = {
    {"EmptyLog",
     R"({"sel": {"entries": []}})",
     {"PASS", "PASS", "SKIPPED", "SKIPPED", "SKIPPED", "PASS", "PASS"},
     {std::string("\n\tTest Case 5.3.1:  Get SEL Entry, with Reservation ID.") + NO_ENTRIES + ZERO_WAIT +
      "\n\tTest Case 5.3.2:  Get First SEL Entry after Reservation." + NO_ENTRIES + ZERO_WAIT +
      "\n\tTest Case 5.3.3:  Get Last SEL Entry and Verify." + NO_ENTRIES + ZERO_WAIT},
     {"40", "42", "42", "47 02 00 43 4c 52 aa", "42", "47 03 00 43 4c 52 00"}},
    // A refused reservation takes no ID: the later ones are 0001h and 0002h.
    {"ReserveRefusedIn52",
     R"({"replies": [{"netFn": "0a", "cmd": "42", "completionCode": "c1", "times": 1}]})",
     {"PASS", "FAIL", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {"\n\tInvalid completion code of 0xc1\n\tReserve SEL:  failed -  Invalid Command"},
     {"40", "42", "43 00 00 00 00 00 10", "43 00 00 00 00 00 10", "43 00 00 ff ff 00 10", "42",
      "47 01 00 43 4c 52 aa", "42", "47 02 00 43 4c 52 00"}},
    {"ReserveRefusedOnlyBefore54",
     R"({"replies": [{"netFn": "0a", "cmd": "42", "times": 1},
                     {"netFn": "0a", "cmd": "42", "completionCode": "c0", "times": 1}]})",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "SKIPPED", "PASS"},
     {std::string("\n\nTest Case 5.4:  Clear SEL \n\tReserve SEL, prepare for SEL Clear.") +
          "\n\tInvalid completion code of 0xc0\n\tReserve SEL:  failed -  Node Busy" + RESERVE_FAILED +
          "\n\nTest Case 5.5:  Verify SEL Clear Action.",
      "\n\tSEL is indicated as cleared."},  // raised to OPERATOR for the status read
     {"40", "42", "43 01 00 00 00 00 10", "43 00 00 00 00 00 10", "43 00 00 ff ff 00 10", "42", "42",
      "47 02 00 43 4c 52 00"},
     {"Issuing SEL CLEAR"}},
    {"ReserveRefusedBefore55",
     R"({"replies": [{"netFn": "0a", "cmd": "42", "times": 2},
                     {"netFn": "0a", "cmd": "42", "completionCode": "c0"}]})",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "SKIPPED"},
     {std::string("\n\tReserve SEL, prepare to verify SEL Clear.\n\tInvalid completion code of 0xc0"
                  "\n\tReserve SEL:  failed -  Node Busy") +
      RESERVE_FAILED},
     {"40", "42", "43 01 00 00 00 00 10", "43 00 00 00 00 00 10", "43 00 00 ff ff 00 10", "42",
      "47 02 00 43 4c 52 aa", "42"},
     {"Issuing SEL Clear Action Verify."}},
    {"EraseStillInProgress",
     R"({"sel": {"eraseInProgressReads": 1}})",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "FAIL"},
     {"\n\tIssuing SEL Clear Action Verify.\n\tClear SEL command issued to the UUT received valid completion "
      "code.\n\tSEL is indicated as NOT Cleared."},
     DEFAULT_REQUESTS},
    {"SelInfoOfFifteenBytes",
     R"({"replies": [{"netFn": "0a", "cmd": "40", "length": 15}]})",
     {"FAIL", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {"\nTest Case 5.1: Get SEL Info.The response length does not comply with IPMI/DCMI spec\n\nTest Case 5.2:"},
     DEFAULT_REQUESTS,
     {NO_ENTRIES}},
    {"MissingRecordsAnswerCbh",
     R"({"replies": [{"netFn": "0a", "cmd": "43", "completionCode": "cb"}]})",
     {"PASS", "PASS", "FAIL", "FAIL", "FAIL", "PASS", "PASS"},
     {"\n\tInvalid completion code of 0xcb\n\tGet SEL Entry:  failed -  Requested Sensor, data, or record not present"},
     DEFAULT_REQUESTS},
    // Refused once, nothing lost: the controller's verdict.
    {"StaleReservationOfClearSel",
     R"({"replies": [{"netFn": "0a", "cmd": "47", "requestData": "02 00", "completionCode": "c5"}]})",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "FAIL", "PASS"},
     {"\n\tClear SEL:  failed -  Invalid Reservation ID"},
     DEFAULT_REQUESTS,
     {RESERVED_ANEW}},
    // The erase done, its reply lost or late: the resend finds the reservation cancelled
    // (C5h), the SEL is reserved again and the erase asked for with the new ID.
    {"ClearSelReplyLost",
     R"({"replies": [{"netFn": "0a", "cmd": "47", "drop": true, "times": 1}]})",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {std::string(RESERVED_ANEW) + "\n\tReceived valid completion code for Reserve SEL from UUT.",
      "\n\tSEL is indicated as cleared."},
     RESENT_ERASE_REQUESTS,
     {"Invalid Reservation ID"}},
    {"ClearSelRepliesLostTwice",
     R"({"replies": [{"netFn": "0a", "cmd": "47", "drop": true, "times": 2}]})",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {RESERVED_ANEW},
     {"40", "42", "43 01 00 00 00 00 10", "43 00 00 00 00 00 10", "43 00 00 ff ff 00 10", "42",
      "47 02 00 43 4c 52 aa", "47 02 00 43 4c 52 aa", "47 02 00 43 4c 52 aa", "42", "47 03 00 43 4c 52 aa", "42",
      "47 04 00 43 4c 52 00"},
     {"Invalid Reservation ID"}},
    {"ClearSelReplyLateSuite0",
     R"({"replies": [{"netFn": "0a", "cmd": "47", "delayMs": 1500, "times": 1}]})",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {RESERVED_ANEW},
     RESENT_ERASE_REQUESTS,
     {"Invalid Reservation ID"},
     "0"},
    {"ClearSelReplyLateSuite12",
     R"({"replies": [{"netFn": "0a", "cmd": "47", "delayMs": 1500, "times": 1}]})",
     {"PASS", "PASS", "PASS", "PASS", "PASS", "PASS", "PASS"},
     {RESERVED_ANEW},
     RESENT_ERASE_REQUESTS,
     {"Invalid Reservation ID"},
     "12"},
};

class SelFaults : public SelEndToEnd, public ::testing::WithParamInterface<Case> {};

TEST_P(SelFaults, RowsTextsAndRequests) {
  const Case& c = GetParam();
  spec.cipherSuite = c.cipherSuite;
  spec.input = "DCMI\n";  // the DHCP host name
  startSim(c.scenario);
  ProgramRun outcome = run(1);
  EXPECT_EQ(verdicts(outcome.result.out), c.rows);
  // A fault that leaves Test 5 passing leaves the whole run passing.
  if (c.rows == ALL_PASS) {
    std::vector<std::string> table = verdictsOf(outcome.result.out);
    for (int row = 0; row < e2e::kResultRowCount; ++row) EXPECT_EQ(table[row], "PASS") << kResultRowTitles[row];
  }
  for (const std::string& text : c.mustPrint)
    EXPECT_NE(outcome.test5.find(text), std::string::npos) << "missing: " << ::testing::PrintToString(text);
  for (const std::string& text : c.mustNotPrint)
    EXPECT_EQ(outcome.test5.find(text), std::string::npos) << "present: " << ::testing::PrintToString(text);
  if (!c.requests.empty()) {
    EXPECT_EQ(received(), c.requests);
  }
  if (HasFailure()) ADD_FAILURE() << outcome.test5;
}

INSTANTIATE_TEST_SUITE_P(Faults, SelFaults, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A lost Get SEL Entry reply: the request path sends it again and the entry is printed once.
TEST_F(SelEndToEnd, DroppedReplyIsRetried) {
  startSim(R"({"replies": [{"netFn": "0a", "cmd": "43", "drop": 1}]})");
  ProgramRun outcome = run(1, "debug");
  EXPECT_EQ(verdicts(outcome.result.out), ALL_PASS);
  EXPECT_EQ(e2e::count(outcome.test5, "\nE_NETWORK_PROBLEM: retry 1 of 3"), 1u) << outcome.test5;
  EXPECT_EQ(e2e::count(outcome.test5, "\n\tSEL Values are:\n"), 3u);
  EXPECT_EQ(e2e::count(outcome.test5, "\n\tGet SEL Entry command issued to the UUT received valid completion code."),
            3u);
  std::vector<std::string> requests = received();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[2], "43 01 00 00 00 00 10");
  EXPECT_EQ(requests[3], "43 01 00 00 00 00 10") << "sent again";
  EXPECT_EQ(requests.size(), DEFAULT_REQUESTS.size() + 1);
}

}  // namespace
