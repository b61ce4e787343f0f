// Test 12 against a scripted transport: the request bytes, the order of 12.3, the restore step,
// the texts with their levels and the combined verdict.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Capabilities.h"
#include "FakeTransport.h"
#include "PowerManagement.h"

using fake::answer;
using fake::Message;
using fake::Reply;

namespace {

// Short aliases for the log levels that are paired with each expected text below.
const int ERROR = LOG_LEVEL_ERROR, SUMMARY = LOG_LEVEL_SUMMARY, DETAILS = LOG_LEVEL_DETAILS;
// Group extension byte that leads every request body and every scripted reply here; rows that need
// a wrong one pass their own, such as DDh or 00h.
const uint8_t DC = 0xDC;

// Get Power Reading data: 182, 121, 263 and 175 watts, a timestamp, a period of 1000 ms, the state.
Reply reading(uint8_t state, uint8_t groupExtension = DC) {
  // Completion code 0 and a fixed body whose last byte is the state; rows pass 0x40 where the
  // expected log says the limit is active and 0x00 where it is not.
  return answer(0, {groupExtension, 0xB6, 0x00, 0x79, 0x00, 0x07, 0x01, 0xAF, 0x00, 0x01, 0x02, 0x03, 0x04, 0xE8,
                    0x03, 0x00, 0x00, state});
}

// Get Power Limit data: actions 01h, 450 W, 6000 ms, sampling 10 s.
Reply limit(uint8_t groupExtension = DC) {
  // Completion code 0 with the limit that SET_SAVED writes back; the group extension is a
  // parameter so LimitWrongGroupExtensionAbortsTheRewrite can answer with 00h.
  return answer(0, {groupExtension, 0x00, 0x00, 0x01, 0xC2, 0x01, 0x70, 0x17, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00});
}

// Success answer that carries only the group extension, used for Set Power Limit and
// Activate/Deactivate; a two-byte body (SetPowerLimitWithTwoDataBytesIsATransportError) or an
// empty one (EmptyActivationAnswerIsUndone) is rejected instead.
Reply done() { return answer(0, {DC}); }

// The Set Power Limit request that writes the limit of limit() back.
const std::vector<uint8_t> SET_SAVED = {DC, 0, 0, 0, 0x01, 0xC2, 0x01, 0x70, 0x17, 0x00, 0x00, 0, 0, 0x0A, 0x00};
// Body of every Get Power Reading request (command 02h): both the first reading of 12.1 and the
// state check after an activation.
const std::vector<uint8_t> READ_ALL = {DC, 0x01, 0x00, 0x00};
// Body of every Get Power Limit request (command 03h).
const std::vector<uint8_t> READ_LIMIT = {DC, 0x00, 0x00};
// Sent with command 05h; it has the same bytes as READ_ALL, so only the command byte in Sent tells
// them apart, and it differs from DEACTIVATE only in its second byte.
const std::vector<uint8_t> ACTIVATE = {DC, 0x01, 0x00, 0x00};
// Sent with command 05h in two cases: to take an active limit down before the rewrite, and as the
// restore that undoes the activation of a limit that was inactive at the start.
const std::vector<uint8_t> DEACTIVATE = {DC, 0x00, 0x00, 0x00};

// One expected request: the command byte under network function 2Ch and its body; expectSent
// checks the fixed address fields itself.
struct Sent {
  uint8_t cmd;
  std::vector<uint8_t> data;
};

// RESTORED and NOT_RESTORED are the closing lines of the restore step; rows expect one and often
// list the other as absent, to pin whether the start state came back.
const char* const RESTORED = "\n\tRestored System state to initial Power Limits.";
const char* const NOT_RESTORED = "\n\tFailed to restore System state to initial Power Limits.";
// Logged when the Deactivate of an active limit gets no usable answer (a refusing completion code,
// a transport failure or a short answer), and the Set Power Limit is still sent after it.
const char* const DEACTIVATION_REFUSED = "\n\tERROR :Unable to deactivate current Power Limit";
const char* const PROCEEDING = "\n\t       Proceeding to test Set Power Limit command";
// SKIP_NO_LIMIT ends 12.3 when Get Power Limit answers 80h, which alone leaves the verdict to the
// other sub-tests; ABORTED_NO_LIMIT ends it when the limit could not be read, and those rows fail
// or abort.
const char* const SKIP_NO_LIMIT = "Test Skipped, as platform does not have a previously set limit";
const char* const ABORTED_NO_LIMIT = "Test Aborted, as Get Power Limit is not supported in platform";
// TRANSPORT and LENGTH are the texts for a reply that never arrived and for one whose body length
// does not fit the command.
const char* const TRANSPORT = "\n\tTransport Errors encountered, command not sent to BMC";
const char* const LENGTH = "\n\tError : Response Length is not spec compliant";
// Logged when the first reading gave no usable state: the limit is written back, but neither
// Activate nor Deactivate is sent, as the three-request rows show.
const char* const STATE_UNKNOWN = "\n\tPower Limit activation left as found: its state at the start is unknown.";
// Logged when the reading after an activation still shows the state clear; no Deactivate follows,
// so that row expects five requests and no restore failure.
const char* const LEFT_ACTIVE =
    "\n\tPower Limit left active: the power reading state does not follow its activation, and Get Power Limit "
    "reported an active limit.";

// One scripted run of testPowerManagement(1): the replies fed to the fake transport, the requests
// it must have received, the verdict, the lines that must appear and the texts that must not.
struct Case {
  const char* name;
  std::vector<Reply> replies;
  std::vector<Sent> sent;  // commands 2Ch/cmd in order
  // Verdict combined over 12.1, 12.2 and 12.3; a failure in one sub-test fails the whole even when
  // 12.3 passes, as in ReadingWrongGroupExtension.
  TestResult result;
  std::vector<Message> logged;
  // Texts, often fragments of a line, that must appear in no message; each is checked with
  // loggedAnywhere and named when found.
  std::vector<std::string> absent;
};

// Lets gtest print a failing parameter by its name instead of dumping its vectors byte by byte.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Each row lists one reply per request it expects. The order of 12.3 follows the first reading's
// state: an inactive limit is written back, activated, read again and, when the state follows,
// deactivated as the restore. An active limit is deactivated, written back and activated, which
// already restores it. Failures after the activation request still end in an undo.
const Case CASES[] = {
    {"InactiveLimitIsRewrittenActivatedAndDeactivatedAgain",
     {reading(0x00), limit(), answer(0, {DC}), done(), reading(0x40), done()},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x04, SET_SAVED}, {0x05, ACTIVATE}, {0x02, READ_ALL}, {0x05, DEACTIVATE}},
     TEST_PASS,
     {{DETAILS, "\n\tSystem Current Power in Watts           : 182"},
      {DETAILS, "\n\tMinimum over sampling duration in Watts : 121"},
      {DETAILS, "\n\tMaximum over sampling duration in Watts : 263"},
      {DETAILS, "\n\tAverage over sampling duration in Watts : 175"},
      {DETAILS, "\n\tSystem Power Limit is not active."},
      {SUMMARY, "\n\tDCMI Get Power Reading supported "},
      {DETAILS, "\n\tSystem Power Limit Active"},
      {DETAILS, "\n\tSystem  Power Limit in Watts                 : 450"},
      {DETAILS, "\n\tSystem  Correction time limit in milliseconds: 6000"},
      {SUMMARY, "\n\tDCMI Get Power Limit supported "},
      {ERROR, "\n\tSKIP: Power limit activation test is not per DCMI spec!"},
      {SUMMARY, "\n\nTest Case 12.3:  Kestrum Set, activate\\deactivate Power Limit."},
      {SUMMARY, "\n\tCheck support for Set Power Limit Command"},
      {DETAILS, "\n\tReceived valid completion code for Set Power Limit from UUT."},
      {DETAILS, "\n\tSet Power Limit for system successfully"},
      {SUMMARY, "\n\tPlatform supports Set Power Limit Command"},
      {DETAILS, "\n\tReceived valid completion code for \n\t\t-Activate/Deactivate Power Limit from UUT."},
      {SUMMARY, RESTORED}},
     {"Deactivate existing", NOT_RESTORED, LEFT_ACTIVE, STATE_UNKNOWN}},
    {"ActiveLimitIsDeactivatedRewrittenAndActivatedWithoutRestore",
     {reading(0x40), limit(), done(), done(), done()},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x05, DEACTIVATE}, {0x04, SET_SAVED}, {0x05, ACTIVATE}},
     TEST_PASS,
     {{DETAILS, "\n\tSystem Power Limit is active. "},
      {SUMMARY, "\n\tDeactivate existing Power Limit."},
      {SUMMARY, "\n\tPowerLimit successfully deactivated."},
      {SUMMARY, RESTORED}},
     {NOT_RESTORED}},
    {"NoLimitSetSkipsTheRewrite",
     {reading(0x00), answer(0x80)},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}},
     TEST_PASS,
     {{DETAILS, "\n\tReceived valid completion code for Get Power Limit from UUT."},
      {DETAILS, "\n\tSystem Power Limit is not Active "},
      {SUMMARY, "\n\tDCMI Get Power Limit supported "},
      {SUMMARY, SKIP_NO_LIMIT},
      {SUMMARY, RESTORED}},
     {"Parameter not supported", "Check support"}},
    {"PowerLimitOutOfRangeIsAConformingAnswer",
     {reading(0x00), limit(), answer(0x84), done(), reading(0x40), done()},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x04, SET_SAVED}, {0x05, ACTIVATE}, {0x02, READ_ALL}, {0x05, DEACTIVATE}},
     TEST_PASS,
     {{DETAILS, "\n\tReceived valid completion code for Set Power Limit from UUT."},
      {ERROR, "\n\tPower Limit is out of range "},
      {SUMMARY, "\n\tPlatform supports Set Power Limit Command"},
      {SUMMARY, RESTORED}},
     {"Set Power Limit for system successfully", "Invalid Completion Code"}},
    {"CorrectionTimeOutOfRange",
     {reading(0x00), limit(), answer(0x85), done(), reading(0x40), done()},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x04, SET_SAVED}, {0x05, ACTIVATE}, {0x02, READ_ALL}, {0x05, DEACTIVATE}},
     TEST_PASS,
     {{ERROR, "\n\tCorrection Time is out of range "}},
     {}},
    {"SamplingPeriodOutOfRange",
     {reading(0x00), limit(), answer(0x89), done(), reading(0x40), done()},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x04, SET_SAVED}, {0x05, ACTIVATE}, {0x02, READ_ALL}, {0x05, DEACTIVATE}},
     TEST_PASS,
     {{ERROR, "\n\tStatistics reporting period is out of range "}},
     {}},
    {"SetPowerLimitRefusedLeavesTheActivationOut",
     {reading(0x00), limit(), answer(0xC1)},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x04, SET_SAVED}},
     TEST_FAIL,
     {{ERROR, "\n\tReceived Invalid Completion Code of 0xc1"},
      {SUMMARY, "\n\tSet Power Limit:  failed -  "},
      {ERROR, "\n\tERROR: Unable to Set powerlimit."},
      {ERROR, NOT_RESTORED}},
     {"Platform supports Set Power Limit"}},
    {"SetPowerLimitWithTwoDataBytesIsATransportError",
     {reading(0x00), limit(), answer(0, {DC, 0x00})},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x04, SET_SAVED}},
     TEST_FAIL,
     {{ERROR, TRANSPORT}, {ERROR, "\n\tERROR: Unable to Set powerlimit."}, {ERROR, NOT_RESTORED}},
     {}},
    {"ReadingInvalidCommandWritesTheLimitBackAndLeavesTheActivation",
     {answer(0xC1), limit(), done()},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x04, SET_SAVED}},
     TEST_PASS,
     {{ERROR, "\n\tReceived invalid completion code of 0xc1"},
      {SUMMARY, "\n\tGet Power Reading:  failed -  "},
      {SUMMARY, "Invalid Command"},
      {ERROR, "\n\tGet Power Reading for parameters: 0xdc1 is not supported."},
      {SUMMARY, "\n\tDCMI Get Power Reading not supported"},
      {SUMMARY, "\n\nTest Case 12.3:  Kestrum Set, activate\\deactivate Power Limit."},
      {SUMMARY, STATE_UNKNOWN},
      {SUMMARY, "\n\tCheck support for Set Power Limit Command"},
      {SUMMARY, "\n\tPlatform supports Set Power Limit Command"},
      {SUMMARY, RESTORED}},
     {"Deactivate existing", "DCMI Get Power Reading supported"}},
    {"ReadingCompletionCodeIsPaddedToTwoDigits",
     {answer(0x05), answer(0x80)},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}},
     TEST_PASS,
     {{ERROR, "\n\tReceived invalid completion code of 0x05"}},
     {}},
    {"ReadingWrongGroupExtension",
     {reading(0x40, 0xDD), answer(0x80)},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}},
     TEST_FAIL,
     {{ERROR, "\n\tReceived invalid Group extension id: 0xdd"}, {SUMMARY, "\n\tDCMI Get Power Reading supported "}},
     {"System Current Power"}},
    {"ReadingOfSeventeenBytesSaysNothingAboutSupport",
     {answer(0, std::vector<uint8_t>(17, DC)), answer(0x80)},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}},
     TEST_FAIL,
     {{ERROR, LENGTH}, {SUMMARY, SKIP_NO_LIMIT}, {SUMMARY, RESTORED}},
     {"Get Power Reading supported", "Get Power Reading not supported", STATE_UNKNOWN}},
    {"ReadingOfSeventeenBytesWritesTheLimitBackOnly",
     {answer(0, std::vector<uint8_t>(17, DC)), limit(), done()},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x04, SET_SAVED}},
     TEST_FAIL,
     {{ERROR, LENGTH}, {SUMMARY, STATE_UNKNOWN}, {SUMMARY, RESTORED}},
     {}},
    {"LimitInsufficientPrivilegeAbortsTheRewrite",
     {reading(0x40), answer(0xD4)},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}},
     TEST_FAIL,
     {{ERROR, "\n\tReceived invalid completion code of 0xd4"},
      {ERROR, "\n\tGet Power Limit for parameters: 0xdc is not supported.\n\n"},
      {SUMMARY, "\n\tDCMI Get Power Limit not supported"},
      {SUMMARY, ABORTED_NO_LIMIT},
      {SUMMARY, RESTORED}},
     {"Check support"}},
    {"LimitWrongGroupExtensionAbortsTheRewrite",
     {reading(0x00), limit(0x00)},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}},
     TEST_FAIL,
     {{ERROR, "\n\tReceived invalid Group extension id: 0x0"}, {SUMMARY, ABORTED_NO_LIMIT}},
     {"System  Power Limit in Watts"}},
    {"RefusedDeactivationStillSetsButNeitherActivatesNorRestores",
     {reading(0x40), limit(), answer(0xD5), done()},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x05, DEACTIVATE}, {0x04, SET_SAVED}},
     TEST_FAIL,
     {{ERROR, "\n\tReceived Invalid Completion Code of 0xd5"},
      {SUMMARY, "\n\tActivate/Deactivate Power Limit:  failed -  "},
      {ERROR, DEACTIVATION_REFUSED},
      {ERROR, PROCEEDING},
      {SUMMARY, "\n\tPlatform supports Set Power Limit Command"},
      {SUMMARY, RESTORED}},
     {"successfully deactivated"}},
    {"ActivationWithWrongGroupExtensionFailsAndIsUndone",
     {reading(0x40), limit(), done(), done(), answer(0, {0xDD}), done()},
     {{0x02, READ_ALL},
      {0x03, READ_LIMIT},
      {0x05, DEACTIVATE},
      {0x04, SET_SAVED},
      {0x05, ACTIVATE},
      {0x05, ACTIVATE}},
     TEST_FAIL,
     {{ERROR, "\n\tReceived invalid Group Ext ID in Active Power Limit response"}, {SUMMARY, RESTORED}},
     {}},
    {"FailedRestoreShowsOnlyInTheClosingLine",
     {reading(0x00), limit(), done(), done(), reading(0x40), answer(0xC0)},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x04, SET_SAVED}, {0x05, ACTIVATE}, {0x02, READ_ALL}, {0x05, DEACTIVATE}},
     TEST_PASS,
     {{ERROR, "\n\tReceived Invalid Completion Code of 0xc0"}, {ERROR, NOT_RESTORED}},
     {RESTORED}},
    {"ActivationTransportFailureSaysSendAndIsUndone",
     {reading(0x00), limit(), done(), fake::transportFailure(), done()},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x04, SET_SAVED}, {0x05, ACTIVATE}, {0x05, DEACTIVATE}},
     TEST_FAIL,
     {{ERROR, "\n\tTransport Errors encountered, command not send to BMC"}, {SUMMARY, RESTORED}},
     {NOT_RESTORED}},
    {"ReadingTransportFailureAbortsTheRowAndLeavesTheActivation",
     {fake::transportFailure(), limit(), done()},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x04, SET_SAVED}},
     TEST_ABORTED,
     {{ERROR, TRANSPORT}, {SUMMARY, STATE_UNKNOWN}, {SUMMARY, RESTORED}},
     {"Get Power Reading supported", "Get Power Reading not supported"}},
    // An Activate or Deactivate without a usable answer may have been carried out: the restore
    // sends the state of the start, and only its answer tells whether it is back.
    {"EmptyActivationAnswerIsUndone",
     {reading(0x00), limit(), done(), answer(0), done()},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x04, SET_SAVED}, {0x05, ACTIVATE}, {0x05, DEACTIVATE}},
     TEST_FAIL,
     {{ERROR, LENGTH}, {SUMMARY, RESTORED}},
     {NOT_RESTORED}},
    {"ActivationWithWrongGroupExtensionOfAnInactiveLimitIsUndone",
     {reading(0x00), limit(), done(), answer(0, {0xDD}), done()},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x04, SET_SAVED}, {0x05, ACTIVATE}, {0x05, DEACTIVATE}},
     TEST_FAIL,
     {{ERROR, "\n\tReceived invalid Group Ext ID in Active Power Limit response"}, {SUMMARY, RESTORED}},
     {}},
    {"LostDeactivationOfAnActiveLimitIsUndone",
     {reading(0x40), limit(), fake::transportFailure(), done(), done()},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x05, DEACTIVATE}, {0x04, SET_SAVED}, {0x05, ACTIVATE}},
     TEST_FAIL,
     {{ERROR, DEACTIVATION_REFUSED}, {ERROR, PROCEEDING}, {SUMMARY, RESTORED}},
     {"successfully deactivated", NOT_RESTORED}},
    {"ShortDeactivationAnswerIsUndone",
     {reading(0x40), limit(), answer(0), done(), done()},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x05, DEACTIVATE}, {0x04, SET_SAVED}, {0x05, ACTIVATE}},
     TEST_FAIL,
     {{ERROR, LENGTH}, {ERROR, DEACTIVATION_REFUSED}, {SUMMARY, RESTORED}},
     {NOT_RESTORED}},
    {"UndoWithoutAnswerIsNotARestore",
     {reading(0x00), limit(), done(), fake::transportFailure(), fake::transportFailure()},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x04, SET_SAVED}, {0x05, ACTIVATE}, {0x05, DEACTIVATE}},
     TEST_FAIL,
     {{ERROR, NOT_RESTORED}},
     {RESTORED}},
    // After the activation the reading is asked again: a state bit still clear does not follow
    // the activation, and the limit stays active.
    {"ReadingStateThatDoesNotFollowTheActivationLeavesTheLimitActive",
     {reading(0x00), limit(), done(), done(), reading(0x00)},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x04, SET_SAVED}, {0x05, ACTIVATE}, {0x02, READ_ALL}},
     TEST_PASS,
     {{SUMMARY, "\n\tPlatform supports Set Power Limit Command"}, {SUMMARY, LEFT_ACTIVE}, {SUMMARY, RESTORED}},
     {NOT_RESTORED}},
    {"SecondReadingWithoutStateKeepsTheRestore",
     {reading(0x00), limit(), done(), done(), answer(0xC1), done()},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}, {0x04, SET_SAVED}, {0x05, ACTIVATE}, {0x02, READ_ALL}, {0x05, DEACTIVATE}},
     TEST_PASS,
     {{SUMMARY, RESTORED}},
     {LEFT_ACTIVE, "0xc1"}},
    {"LimitTransportFailureAbortsTheRowAndTheRewrite",
     {reading(0x00), fake::transportFailure()},
     {{0x02, READ_ALL}, {0x03, READ_LIMIT}},
     TEST_ABORTED,
     {{ERROR, TRANSPORT}, {SUMMARY, ABORTED_NO_LIMIT}},
     {"Get Power Limit supported", "Get Power Limit not supported"}},
};

// Fixture that points the power controller at the address expectSent checks, and compares the
// requests the fake transport recorded.
class PowerManagementTest : public fake::TransportTest {
 protected:
  void SetUp() override {
    fake::TransportTest::SetUp();
    // Address 20h on channel 0 lets the builders send directly; PowerBridgeCases shows that other
    // addresses or channels send nothing.
    dcmiCapabilityCache.optionalAttributes[OPTIONAL_POWER_CONTROLLER_ADDRESS] = 0x20;
  }

  void expectSent(const std::vector<Sent>& wanted) {
    // ASSERT_EQ leaves only this helper on a count mismatch, so the caller's log checks still run;
    // without it the loop below would index past the shorter vector.
    ASSERT_EQ(sent().size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
      // Each check is tagged with its index so a failure names the request; every request here
      // must go to network function 2Ch, LUN 0.
      EXPECT_EQ(sent()[i].netFun, 0x2C) << i;
      EXPECT_EQ(sent()[i].cmd, wanted[i].cmd) << i;
      EXPECT_EQ(sent()[i].rsAddr, 0x20) << i;
      EXPECT_EQ(sent()[i].rsLun, 0) << i;
      EXPECT_EQ(sent()[i].data, wanted[i].data) << i;
    }
  }
};

// Runs each CASES row as its own test.
class PowerScriptCases : public PowerManagementTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PowerScriptCases, RequestsTextsAndVerdict) {
  const Case& c = GetParam();
  script(c.replies);
  // Argument 1 runs without the privilege command 3Bh, unlike the 0 of
  // PrivilegeUserForReadsOperatorForTheRewrite.
  EXPECT_EQ(testPowerManagement(1), c.result);
  expectSent(c.sent);
  expectLogged(c.logged);
  for (const std::string& text : c.absent) EXPECT_FALSE(loggedAnywhere(text)) << "present: " << text;
  // The whole log is printed only when a check above failed, so the mismatch can be read against
  // the full run.
  if (HasFailure()) ADD_FAILURE() << logText();
}

// The lambda names each instance after Case::name, so names must stay unique and be valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Controller, PowerScriptCases, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The second reading, which only checks the state bit, prints nothing.
TEST_F(PowerManagementTest, SecondReadingIsSilent) {
  // Same script as the first CASES row: the fifth reply is the second reading, with the state set,
  // and the sixth answers the restoring Deactivate.
  script({reading(0x00), limit(), done(), done(), reading(0x40), done()});
  EXPECT_EQ(testPowerManagement(1), TEST_PASS);
  EXPECT_EQ(sent().size(), 6u);
  size_t readingLines = 0;
  // A bool adds 0 or 1, counting messages that mention the reading; all four expected ones come
  // from 12.1, so any line from the second reading would raise the count.
  for (const Message& message : messages())
    readingLines += message.text.find("Power Reading") != std::string::npos ||
                    message.text.find("System Current Power") != std::string::npos;
  EXPECT_EQ(readingLines, 4u) << "12.1's header, valid line, power and supported line: " << logText();
}

// Out of band the session is raised to USER before 12.1 and to OPERATOR before 12.3.
TEST_F(PowerManagementTest, PrivilegeUserForReadsOperatorForTheRewrite) {
  // Replies: the answer to the first privilege request, the reading, 80h for Get Power Limit, then
  // the answer to the second privilege request; 80h means no limit, so no Set follows and four
  // requests are all.
  script({answer(0, {0x02}), reading(0x00), answer(0x80), answer(0, {0x03})});
  // 0 selects out of band, which adds command 3Bh before 12.1 and again before 12.3, even though
  // 12.3 then skips.
  EXPECT_EQ(testPowerManagement(0), TEST_PASS);
  ASSERT_EQ(sent().size(), 4u);
  EXPECT_EQ(sent()[0].cmd, 0x3B);
  EXPECT_EQ(sent()[0].data, std::vector<uint8_t>{0x02});
  EXPECT_EQ(sent()[1].cmd, 0x02);
  EXPECT_EQ(sent()[2].cmd, 0x03);
  EXPECT_EQ(sent()[3].cmd, 0x3B);
  EXPECT_EQ(sent()[3].data, std::vector<uint8_t>{0x03});
  // The headers, in order, with the skip line between 12.2 and 12.3.
  const std::string log = logText();
  size_t h1 = log.find("\n\nTest Case 12.1:  DCMI Get Power Reading.");
  size_t h2 = log.find("\n\nTest Case 12.2:  DCMI Get Power Limit.");
  size_t skip = log.find("\n\tSKIP: Power limit activation test is not per DCMI spec!");
  size_t h3 = log.find("\n\nTest Case 12.3:  Kestrum Set, activate\\deactivate Power Limit.");
  // Only h3 is asserted found, yet the EXPECT_LT chain forces the others too: npos is the largest
  // size_t, so a missing skip, h2 or h1 cannot be less than the next found position.
  ASSERT_NE(h3, std::string::npos) << log;
  EXPECT_LT(h1, h2);
  EXPECT_LT(h2, skip);
  EXPECT_LT(skip, h3);
}

// A power controller other than the BMC on channel 0: nothing is sent, each builder reports
// E_BRIDGE_REQUIRED and each sub-test the bridge line.
class PowerBridgeCases : public PowerManagementTest, public ::testing::WithParamInterface<std::pair<uint8_t, uint8_t>> {};

// Each parameter is an address and channel pair that is not the BMC on channel 0: another address,
// a channel bit above the revision bits of DeviceRevisionBitsDoNotMakeABridge, or address 00h.
TEST_P(PowerBridgeCases, NothingIsSent) {
  dcmiCapabilityCache.optionalAttributes[OPTIONAL_POWER_CONTROLLER_ADDRESS] = GetParam().first;
  dcmiCapabilityCache.optionalAttributes[OPTIONAL_POWER_CONTROLLER_CHANNEL] = GetParam().second;
  // An empty script: any request that got through would find no reply, and sent() must stay empty.
  script({});
  PowerReadingRecord readingRecord = {};
  PowerLimitRecord limitRecord = {};
  uint8_t code = 0, group = 0;
  EXPECT_EQ(sendGetPowerReading(&readingRecord), E_BRIDGE_REQUIRED);
  EXPECT_EQ(sendGetPowerLimit(&limitRecord), E_BRIDGE_REQUIRED);
  EXPECT_EQ(sendSetPowerLimit(1, 2, 3, 4, &code), E_BRIDGE_REQUIRED);
  EXPECT_EQ(sendActivatePowerLimit(1, &code, &group), E_BRIDGE_REQUIRED);
  // The sub-test wrappers turn E_BRIDGE_REQUIRED into TEST_FAIL without sending.
  EXPECT_EQ(setPowerLimit(1, 2, 3, 4), TEST_FAIL);
  EXPECT_EQ(activatePowerLimit(0), TEST_FAIL);
  EXPECT_EQ(testPowerManagement(1), TEST_FAIL);
  EXPECT_TRUE(sent().empty());
  const std::string bridge = "\n\tTo be implemented IPMI bridge mechanism for Satelite Controller,....\n";
  size_t lines = 0;
  // Four lines for seven calls: the send builders return the code without logging it, and
  // testPowerManagement logs it only from 12.1 and 12.2, since the unread limit ends 12.3 with
  // ABORTED_NO_LIMIT.
  for (const Message& message : messages()) lines += message.level == ERROR && message.text == bridge;
  EXPECT_EQ(lines, 4u) << "setPowerLimit, activatePowerLimit, 12.1 and 12.2";
  EXPECT_TRUE(logged(SUMMARY, ABORTED_NO_LIMIT));
}

INSTANTIATE_TEST_SUITE_P(Controllers, PowerBridgeCases,
                         ::testing::Values(std::make_pair(uint8_t(0x2C), uint8_t(0x00)),
                                           std::make_pair(uint8_t(0x20), uint8_t(0x10)),
                                           std::make_pair(uint8_t(0x00), uint8_t(0x00))));

// The channel's low bits are the device revision, not the channel: still the BMC on channel 0.
TEST_F(PowerManagementTest, DeviceRevisionBitsDoNotMakeABridge) {
  // 0Fh sets only the low bits, so address 20h from SetUp still sends directly.
  dcmiCapabilityCache.optionalAttributes[OPTIONAL_POWER_CONTROLLER_CHANNEL] = 0x0F;
  script({reading(0x00)});
  PowerReadingRecord record = {};
  // 0 is the builder's success code; the record is read little-endian, so timestamp bytes 01 02 03
  // 04 become 0x04030201 and E8 03 becomes 1000.
  EXPECT_EQ(sendGetPowerReading(&record), 0);
  expectSent({{0x02, READ_ALL}});
  EXPECT_EQ(record.currentPower, 182);
  EXPECT_EQ(record.timestamp, 0x04030201u);
  EXPECT_EQ(record.reportingPeriod, 1000u);
}

// Watts and milliseconds are unsigned decimal numbers, little-endian on the wire.
TEST_F(PowerManagementTest, LargeValuesPrintUnsigned) {
  // First reply: little-endian FF FF, FE FF and 00 80 must print as 65535, 65534 and 32768, not as
  // negatives; second reply: limit FF FF and correction time FF FF FF FF, the widest unsigned
  // values.
  script({answer(0, {DC, 0x00, 0x00, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x40}),
          answer(0, {DC, 0, 0, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x34, 0x12})});
  // One state is passed through both sub-tests in order: the reading fills the activation flags,
  // and the limit fills limitRead and savedLimit, the values that SET_SAVED writes back in the
  // scripted runs.
  PowerTestState state;
  PowerReadingRecord readingRecord = {};
  PowerLimitRecord limitRecord = {};
  EXPECT_EQ(testPowerReading(readingRecord, state), TEST_PASS);
  // State 40h sets both the start flag and the current flag.
  EXPECT_EQ(state.limitActiveAtStart, 1);
  EXPECT_EQ(state.limitActive, 1);
  EXPECT_EQ(testPowerLimit(limitRecord, state), TEST_PASS);
  EXPECT_EQ(state.limitRead, 1);
  EXPECT_EQ(state.savedLimit.exceptionActions, 0x11);
  EXPECT_EQ(state.savedLimit.samplingPeriod, 0x1234);
  expectLogged({{DETAILS, "\n\tSystem Current Power in Watts           : 0"},
                {DETAILS, "\n\tMinimum over sampling duration in Watts : 65535"},
                {DETAILS, "\n\tMaximum over sampling duration in Watts : 65534"},
                {DETAILS, "\n\tAverage over sampling duration in Watts : 32768"},
                {DETAILS, "\n\tSystem  Power Limit in Watts                 : 65535"},
                {DETAILS, "\n\tSystem  Correction time limit in milliseconds: 4294967295"}});
}

}  // namespace
