// Test 5 against a scripted controller: the requests in their order, the texts and the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "ConformanceResults.h"
#include "FakeTransport.h"
#include "Sel.h"
#include "UserConfig.h"

using fake::answer;
using fake::Message;
using fake::Reply;

namespace {

// Short aliases for the log levels, so the expected message lists stay readable. upToSummary keeps
// every level numerically at or below SUMMARY, so an ERROR message counts as summary output only
// if LOG_LEVEL_ERROR is not above LOG_LEVEL_SUMMARY.
const int ERROR = LOG_LEVEL_ERROR, SUMMARY = LOG_LEVEL_SUMMARY, DETAILS = LOG_LEVEL_DETAILS, TRACE = LOG_LEVEL_TRACE;
// Rows hold these verdicts or a raw completion code such as 0xC1, so both kinds sit in the same
// std::vector<int> and compare directly.
const int PASS = TEST_PASS, FAIL = TEST_FAIL, SKIPPED = TEST_SKIPPED, ABORTED = TEST_ABORTED;

// Texts that several tests count or require.
const std::string LENGTH_LINE = "The response length does not comply with IPMI/DCMI spec";
const std::string NO_ENTRIES = "\n\tWarning: There are no SEL entries, skipping the test";
const std::string RESERVE_FAILED = "\n\tReserve SEL failed, aborting test";
const std::string ENTRY_VALID = "\n\tGet SEL Entry command issued to the UUT received valid completion code.";
const std::string CLEAR_VALID = "\n\tClear SEL command issued to the UUT received valid completion code.";

// Get SEL Info: version 51h, the entry count, free space, two timestamps, reserve supported.
std::vector<uint8_t> selInfo(uint8_t entries) {
  // Fourteen data bytes, with the entry count little-endian in bytes 1 and 2. selInfo(3) puts 03
  // 00 there, which is printed as "Number of SEL entries is: 0x3". Pushing one more byte gives the
  // 15-byte answer that fails 5.1.
  return {0x51, entries, 0x00, 0x00, 0x04, 0x78, 0x2E, 0x41, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0x02};
}

// Next record ID 0002h, then record 0001h with the timestamp 12345678h.
const std::vector<uint8_t> ENTRY = {0x02, 0x00, 0x01, 0x00, 0x02, 0x78, 0x56, 0x34, 0x12,
                                    0x20, 0x00, 0x04, 0x01, 0x30, 0x01, 0x59, 0x4A, 0x46};

// What the scripted controller answers, command by command.
struct Controller {
  // The default controller reports three entries, hands out reservations 0001h to 0003h in turn,
  // answers every Get SEL Entry with ENTRY and reports the erasure as completed.
  Reply info = answer(0, selInfo(3));
  // These are taken in order. Once they are used up, Reserve SEL is answered C1h.
  std::vector<Reply> reserves = {answer(0, {0x01, 0x00}), answer(0, {0x02, 0x00}), answer(0, {0x03, 0x00})};
  Reply entry = answer(0, ENTRY);
  // Each initiating Clear SEL takes the next reply. From the last one on, that reply repeats, so
  // the vector must hold at least one reply.
  std::vector<Reply> erases = {answer(0, {0x00})};  // in order, the last one repeated
  // The answer to a Clear SEL that asks for the erasure status, not for an erase. With 01h, 5.5
  // reports the SEL as cleared; with 00h it reports NOT Cleared.
  Reply status = answer(0, {0x01});
};

// The counters sit behind shared_ptr because the lambda is not mutable: its captured copies are
// const, but the objects they point to can still be advanced. A new pair is made for each call, so
// every run starts counting at zero.
fake::Responder respond(Controller c) {
  auto reserveCount = std::make_shared<size_t>(0);
  auto eraseCount = std::make_shared<size_t>(0);
  return [c, reserveCount, eraseCount](const IpmiRequest& request) {
    // Set Session Privilege Level (06h/3Bh) is granted by echoing the requested level back.
    if (request.netFun == 0x06 && request.cmd == 0x3B) return answer(0, {request.data[0]});
    // Any other network function is refused with C1h, so an unexpected request shows up as a
    // failed row.
    if (request.netFun != 0x0A) return answer(0xC1);
    switch (request.cmd) {
      case 0x40: return c.info;
      case 0x42: return *reserveCount < c.reserves.size() ? c.reserves[(*reserveCount)++] : answer(0xC1);
      case 0x43: return c.entry;
      case 0x47:
        // Data byte 5 follows the two reservation bytes and 'C', 'L', 'R'. AAh asks for an erase;
        // any other value is treated as a status read.
        if (request.data[5] != 0xAA) return c.status;
        // For example, with erases {LOST, C5h, 00h} the first send is lost, the second gets C5h,
        // and the third and every later one get 00h.
        return c.erases[std::min((*eraseCount)++, c.erases.size() - 1)];
    }
    // Storage commands other than 40h, 42h, 43h and 47h are refused.
    return answer(0xC1);
  };
}

// A request as "0a/43 01 00 00 00 00 10".
std::string describe(const fake::SentRequest& request) {
  // Stream width applies only to the next number, so it is set again before each field, while hex
  // and the '0' fill stay in force. netFun 0x0A and cmd 0x43 give "0a/43".
  std::ostringstream text;
  text << std::hex;
  text.width(2);
  text.fill('0');
  text << unsigned(request.netFun) << "/";
  text.width(2);
  text << unsigned(request.cmd);
  for (uint8_t byte : request.data) {
    text << " ";
    text.width(2);
    text << unsigned(byte);
  }
  return text.str();
}

// Each test owns a fresh configuration and a fresh results table.
class SelTest : public fake::TransportTest {
 protected:
  SelTest() {
    // All three configured waits are zero, so most tests do not sleep on them.
    std::istringstream file("[TimeOutValues]\nTimeOutSELReserve=0\nTimeOutSELGet=0\nTimeOutSELClear=0\n");
    readUserConfig(file, &configuration);
    // Rows that Test 5 never reaches stay SKIPPED. For example, row 13 stays SKIPPED when the
    // reservation before 5.5 fails.
    results.fill(TEST_SKIPPED);
  }

  // Runs Test 5 and hands back rows 7 to 13.
  std::vector<int> run(Controller controller, bool inBand = false) {
    respondWith(respond(std::move(controller)));
    testSel(&configuration, results, inBand);
    // From ROW_SEL_INFO to ROW_SEL_VERIFY inclusive: seven rows, in the order the expected vectors
    // list them.
    return std::vector<int>(results.begin() + ROW_SEL_INFO, results.begin() + ROW_SEL_VERIFY + 1);
  }

  std::vector<std::string> requests() const {
    std::vector<std::string> all;
    // Every request the fake transport saw, in sending order, as text from describe.
    for (const fake::SentRequest& request : sent()) all.push_back(describe(request));
    return all;
  }

  size_t countLogged(int level, const std::string& text) const {
    size_t n = 0;
    // The bool adds as 0 or 1.
    for (const Message& message : messages()) n += message.level == level && message.text == text;
    return n;
  }

  // Drops DETAILS and TRACE output, so the check below sees only the summary-level sequence.
  std::vector<Message> upToSummary() const {
    std::vector<Message> kept;
    for (const Message& message : messages())
      if (message.level <= SUMMARY) kept.push_back(message);
    return kept;
  }

  UserConfig configuration;
  ConformanceResults results;
};

// The full request order checks that each step uses the reservation taken just before it: 0001h
// for 5.3.1, 0002h for 5.4's erase and 0003h for 5.5's status read. The privilege is raised to 03h
// before the first Clear SEL.
TEST_F(SelTest, ConformantControllerPassesEveryRowWithTheRequestsInOrder) {
  EXPECT_EQ(run(Controller()), (std::vector<int>{PASS, PASS, PASS, PASS, PASS, PASS, PASS}));
  EXPECT_EQ(requests(), (std::vector<std::string>{
                            "06/3b 02",
                            "0a/40",
                            "0a/42",
                            "0a/43 01 00 00 00 00 10",  // 5.3.1 with the reservation of 5.2
                            "0a/43 00 00 00 00 00 10",
                            "0a/43 00 00 ff ff 00 10",
                            "0a/42",
                            "06/3b 03",
                            "0a/47 02 00 43 4c 52 aa",  // the reservation taken right before
                            "0a/42",
                            "0a/47 03 00 43 4c 52 00",
                        }));
  // Every request is addressed to responder 20h, LUN 0.
  for (const fake::SentRequest& request : sent()) {
    EXPECT_EQ(request.rsAddr, 0x20);
    EXPECT_EQ(request.rsLun, 0);
  }
  const std::string SEL_INFO_VALID = "\n\tGet SEL Info command issued to the UUT received valid completion code.";
  const std::string RESERVE_VALID = "\n\tReceived valid completion code for Reserve SEL from UUT.";
  // An exact comparison, so any extra or missing summary line, or a change in order, fails the
  // test.
  EXPECT_EQ(upToSummary(), (std::vector<Message>{
                               {SUMMARY, "\nTest Case 5.1: Get SEL Info."},
                               {SUMMARY, SEL_INFO_VALID},
                               {SUMMARY, "\n\nTest Case 5.2:  Reserve SEL."},
                               {SUMMARY, RESERVE_VALID},
                               {SUMMARY, "\n\nTest Case 5.3:  Get SEL Entry - ."},
                               {SUMMARY, "\n\tTest Case 5.3.1:  Get SEL Entry, with Reservation ID."},
                               {SUMMARY, ENTRY_VALID},
                               {SUMMARY, "\n\tTest Case 5.3.2:  Get First SEL Entry after Reservation."},
                               {SUMMARY, ENTRY_VALID},
                               {SUMMARY, "\n\tTest Case 5.3.3:  Get Last SEL Entry and Verify."},
                               {SUMMARY, ENTRY_VALID},
                               {SUMMARY, "\n\nTest Case 5.4:  Clear SEL "},
                               {SUMMARY, "\n\tReserve SEL, prepare for SEL Clear."},
                               {SUMMARY, RESERVE_VALID},
                               {SUMMARY, "\n\tIssuing SEL CLEAR"},
                               {SUMMARY, CLEAR_VALID},
                               {SUMMARY, "\n\nTest Case 5.5:  Verify SEL Clear Action."},
                               {SUMMARY, "\n\tReserve SEL, prepare to verify SEL Clear."},
                               {SUMMARY, RESERVE_VALID},
                               {SUMMARY, "\n\tIssuing SEL Clear Action Verify."},
                               {SUMMARY, CLEAR_VALID},
                               {SUMMARY, "\n\tSEL is indicated as cleared."},
                           }));
  expectLogged({{DETAILS, "\n\tNumber of SEL entries is: 0x3"}});
}

// In band, both 06h/3Bh requests are left out, leaving nine of the eleven sent out of band.
TEST_F(SelTest, InBandSendsNoPrivilegeRequest) {
  EXPECT_EQ(run(Controller(), true), (std::vector<int>{PASS, PASS, PASS, PASS, PASS, PASS, PASS}));
  for (const std::string& request : requests()) EXPECT_NE(request.rfind("06/", 0), 0u) << request;
  EXPECT_EQ(sent().size(), 9u);
}

// The trace of a Get SEL Entry arrives in three messages: the prefix, then "0x43" with the
// reservation and the first record bytes, then the rest.
TEST_F(SelTest, RequestTracesByteForByte) {
  run(Controller());
  expectLogged({
      {TRACE, "\n\tCommand Data being sent to BMC is 0x20,0xa,0,0x40"},
      {TRACE, "\n\tCommand Data being sent to BMC is = 0x20,0xa,0,0x42"},
      {TRACE, "\n\tCommand Data being sent to BMC is 0x20,0xa,0,"},
      {TRACE, "0x43\n\t,0x1,0,0"},  // reservation 0001h, record 0000h
      {TRACE, ",0,0,0x10"},
      {TRACE, "0x43\n\t,0,0,0xff"},  // the last record, FFFFh
      {TRACE, ",0xff,0,0x10"},
      {TRACE, "\n\tCommand Data being sent to BMC is0x20,0xa,0,0x47"},
      {TRACE, "\n\t,0x2,0,0x43,0x4c,0x52,0xaa"},
      {TRACE, "\n\t,0x3,0,0x43,0x4c,0x52,0"},
  });
  // The shared prefix is logged once per Get SEL Entry: 5.3.1, 5.3.2 and 5.3.3.
  EXPECT_EQ(countLogged(TRACE, "\n\tCommand Data being sent to BMC is 0x20,0xa,0,"), 3u);
}

// ENTRY's bytes 02 00 give next ID 0x2, bytes 01 00 give record 0x1, and bytes 78 56 34 12 give
// timestamp 0x12345678, which shows that each field is read low byte first.
TEST_F(SelTest, EntryFieldsAreAssembledLeastSignificantByteFirst) {
  run(Controller());
  std::vector<Message> wanted = {
      {DETAILS, "\n\tSEL Values are:\n"},        {DETAILS, "\n\t\tRecord ID:\t 0x1"},
      {DETAILS, "\n\t\tNext Record ID:\t 0x2"},  {DETAILS, "\n\t\tRecord Type:\t 0x2"},
      {DETAILS, "\n\t\tTimestamp:\t 0x12345678"}, {DETAILS, "\n\t\tGenerator ID:\t 0x20"},
      {DETAILS, "\n\t\tEvent Msg Rev:\t 0x4"},    {DETAILS, "\n\t\tSensor Type:\t 0x1"},
      {DETAILS, "\n\t\tSensor Number:\t 0x30"},   {DETAILS, "\n\t\tEvent Type:\t 0x1"},
      {DETAILS, "\n\t\tEvent Data 1:\t 0x59"},    {DETAILS, "\n\t\tEvent Data 2:\t 0x4A"},
      {DETAILS, "\n\t\tEvent Data 3:\t 0x46"},
  };
  std::vector<Message> printed;
  for (const Message& message : messages())
    if (message.level == DETAILS && message.text.rfind("\n\t\t", 0) == 0) printed.push_back(message);
  // Only field lines start with "\n\t\t"; the "SEL Values are" header does not. That gives twelve
  // fields per entry, times three entries: 36.
  ASSERT_EQ(printed.size(), 3 * (wanted.size() - 1));  // once per Get SEL Entry
  // The first twelve field lines belong to 5.3.1's entry.
  EXPECT_EQ(std::vector<Message>(printed.begin(), printed.begin() + 12),
            std::vector<Message>(wanted.begin() + 1, wanted.end()));
  EXPECT_EQ(countLogged(DETAILS, "\n\tSEL Values are:\n"), 3u);
}

TEST_F(SelTest, LargeFieldsInUpperCaseHex) {
  // FF FF becomes 0xFFFF and CD AB becomes 0xABCD; 0F 00 B0 FA becomes 0xFAB0000F. Small values
  // carry no leading zero (0xA, 0x0) and letters are upper case.
  const uint8_t entry[SEL_ENTRY_ANSWER_LENGTH] = {0xFF, 0xFF, 0xCD, 0xAB, 0xE0, 0x0F, 0x00, 0xB0,
                                                  0xFA, 0x41, 0x00, 0x04, 0xC0, 0xFE, 0x6F, 0x0A, 0xFF, 0x00};
  // Called directly, without running Test 5, so only the printing is exercised.
  printSelEntry(entry);
  expectLogged({{DETAILS, "\n\t\tRecord ID:\t 0xABCD"},
                {DETAILS, "\n\t\tNext Record ID:\t 0xFFFF"},
                {DETAILS, "\n\t\tRecord Type:\t 0xE0"},
                {DETAILS, "\n\t\tTimestamp:\t 0xFAB0000F"},
                {DETAILS, "\n\t\tGenerator ID:\t 0x41"},
                {DETAILS, "\n\t\tEvent Data 1:\t 0xA"},
                {DETAILS, "\n\t\tEvent Data 3:\t 0x0"}});
}

// One outcome of Test 5 per case: what the controller changes, rows 7 to 13, the texts and
// the requests that must or must not go out.
struct Case {
  const char* name;
  // Applied to a default Controller before the run.
  void (*change)(Controller&);
  std::vector<int> rows;
  std::vector<Message> logged;
  // Prefixes matched against each described request: "0a/43" matches any Get SEL Entry.
  std::vector<std::string> sentRequests;
  std::vector<std::string> notSent;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case CASES[] = {
    {"EmptySelSkipsTheThreeEntryReads",
     [](Controller& c) { c.info = answer(0, selInfo(0)); },
     {PASS, PASS, SKIPPED, SKIPPED, SKIPPED, PASS, PASS},
     {{DETAILS, "\n\tNumber of SEL entries is: 0x0"}},
     {"0a/47 02 00 43 4c 52 aa"},
     {"0a/43"}},
    {"SelInfoOfFifteenBytesFailsAndTheEntriesAreStillRead",
     [](Controller& c) {
       // Appending one byte to the 14-byte info gives 15 bytes, which fails the length check.
       c.info = answer(0, selInfo(3));
       c.info.data.push_back(0);
     },
     {FAIL, PASS, PASS, PASS, PASS, PASS, PASS},
     {{ERROR, LENGTH_LINE}},
     {"0a/43 01 00 00 00 00 10"},
     {}},
    {"SelInfoRejectedGivesTheCodeAndTheEntriesAreStillRead",
     [](Controller& c) { c.info = answer(0xC1); },
     {0xC1, PASS, PASS, PASS, PASS, PASS, PASS},
     {{SUMMARY, "\n\tInvalid completion code of 0xc1"},
      {SUMMARY, "\n\t\nGet SEL Info:  failed -  "},
      {SUMMARY, "Invalid Command"}},
     {"0a/43 00 00 ff ff 00 10"},
     {}},
    {"SelInfoTransportFailureIsAborted",
     [](Controller& c) { c.info = fake::transportFailure(); },
     {ABORTED, PASS, PASS, PASS, PASS, PASS, PASS},
     {},
     {},
     {}},
    {"ReserveRejectedIn52LeavesReservationZeroFor531",
     [](Controller& c) { c.reserves[0] = answer(0xC1); },
     {PASS, 0xC1, PASS, PASS, PASS, PASS, PASS},
     {{SUMMARY, "\n\tInvalid completion code of 0xc1"}, {SUMMARY, "\n\tReserve SEL:  failed -  "}, {SUMMARY, "Invalid Command"}},
     {"0a/43 00 00 00 00 00 10", "0a/47 02 00 43 4c 52 aa"},
     {"0a/43 01 00 00 00 00 10"}},
    {"ReserveCode05hIsWrittenWithTwoDigits",
     [](Controller& c) { c.reserves[0] = answer(0x05); },
     {PASS, 0x05, PASS, PASS, PASS, PASS, PASS},
     {{SUMMARY, "\n\tInvalid completion code of 0x05"}, {SUMMARY, "Unspecified error"}},
     {},
     {}},
    {"EntryCode05hIsWrittenWithOneDigit",
     [](Controller& c) { c.entry = answer(0x05); },
     {PASS, PASS, 0x05, 0x05, 0x05, PASS, PASS},
     {{SUMMARY, "\n\tInvalid completion code of 0x5"}, {SUMMARY, "\n\tGet SEL Entry:  failed -  "}},
     {},
     {}},
    {"ReserveSelOfThreeBytesFails",
     [](Controller& c) { c.reserves[0] = answer(0, {0x01, 0x00, 0x00}); },
     {PASS, FAIL, PASS, PASS, PASS, PASS, PASS},
     {{ERROR, LENGTH_LINE}},
     {"0a/43 00 00 00 00 00 10"},
     {}},
    {"ReserveFailingOnlyBefore54SendsNoClearAndRunsTheVerify",
     [](Controller& c) { c.reserves = {answer(0, {0x01, 0x00}), answer(0xC0), answer(0, {0x03, 0x00})}; },
     {PASS, PASS, PASS, PASS, PASS, SKIPPED, PASS},
     {{ERROR, RESERVE_FAILED}, {SUMMARY, "\n\tReserve SEL:  failed -  "}},
     {"0a/47 03 00 43 4c 52 00"},
     {"0a/47 01 00 43 4c 52 aa"}},
    {"ReserveFailingBefore55EndsTest5",
     [](Controller& c) { c.reserves = {answer(0, {0x01, 0x00}), answer(0, {0x02, 0x00}), fake::transportFailure()}; },
     {PASS, PASS, PASS, PASS, PASS, PASS, SKIPPED},
     {{ERROR, RESERVE_FAILED}},
     {"0a/47 02 00 43 4c 52 aa"},
     {"0a/47 02 00 43 4c 52 00"}},
    {"EraseInProgressIsNotCleared",
     [](Controller& c) { c.status = answer(0, {0x00}); },
     {PASS, PASS, PASS, PASS, PASS, PASS, FAIL},
     {{SUMMARY, "\n\tSEL is indicated as NOT Cleared."}},
     {},
     {}},
    {"ClearRejectedGivesTheCode",
     [](Controller& c) { c.erases = {answer(0xD4)}; },
     {PASS, PASS, PASS, PASS, PASS, 0xD4, PASS},
     {{SUMMARY, "\n\tInvalid completion code of 0xd4"},
      {SUMMARY, "\n\tClear SEL:  failed -  "},
      {SUMMARY, "Cannot execute command due to insufficient privilege level"}},
     {},
     {}},
    {"MissingRecordGivesTheCode",
     [](Controller& c) { c.entry = answer(0xCB); },
     {PASS, PASS, 0xCB, 0xCB, 0xCB, PASS, PASS},
     {{SUMMARY, "Requested Sensor, data, or record not present"}},
     {},
     {}},
    {"EntryOfNineteenBytesFails",
     [](Controller& c) { c.entry.data.push_back(0); },
     {PASS, PASS, FAIL, FAIL, FAIL, PASS, PASS},
     {{ERROR, LENGTH_LINE}},
     {},
     {}},
    {"EraseProgressIsNotJudgedBy54",
     [](Controller& c) { c.erases = {answer(0, {0x01})}; },
     {PASS, PASS, PASS, PASS, PASS, PASS, PASS},
     {},
     {},
     {}},
};

// The Case table drives this suite, one test per entry, named after Case::name.
class SelCases : public SelTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SelCases, RowsTextsAndRequests) {
  const Case& c = GetParam();
  Controller controller;
  // Each case starts from the conformant controller and changes only what it names.
  c.change(controller);
  EXPECT_EQ(run(controller), c.rows);
  expectLogged(c.logged);
  std::vector<std::string> all = requests();
  // Prefix match, so a case can name only the command or also its leading data bytes.
  auto wasSent = [&](const std::string& prefix) {
    for (const std::string& request : all)
      if (request.rfind(prefix, 0) == 0) return true;
    return false;
  };
  for (const std::string& request : c.sentRequests) EXPECT_TRUE(wasSent(request)) << request;
  for (const std::string& request : c.notSent) EXPECT_FALSE(wasSent(request)) << request;
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SelCases, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Clear SEL answered C5h (Invalid Reservation ID). After a send whose reply was lost, the lost
// attempt may have erased the log and so cancelled the reservation: the SEL is reserved once more
// and the erase asked for again. A C5h to a Clear SEL sent once, or a second one, stands.
struct LostClearCase {
  const char* name;
  std::vector<Reply> erases;
  std::vector<Reply> reserves;
  int row;
  // Whether that line is expected exactly once, or not at all.
  bool retaken;                    // the line that says why the SEL is reserved again
  // Compared from the first erase with reservation 0002h to the last request.
  std::vector<std::string> tail;   // the requests from 5.4's Clear SEL to the end
};

// An erase answered with E_NETWORK_PROBLEM, no completion code and no data.
const Reply LOST = {E_NETWORK_PROBLEM, 0, {}};
// Four IDs, so reserving again after a resend gets 0003h and 5.5 still gets 0004h.
const std::vector<Reply> FOUR_RESERVATIONS = {answer(0, {0x01, 0x00}), answer(0, {0x02, 0x00}),
                                              answer(0, {0x03, 0x00}), answer(0, {0x04, 0x00})};
const std::string ERASE_02 = "0a/47 02 00 43 4c 52 aa", ERASE_03 = "0a/47 03 00 43 4c 52 aa";

// Trace of ReplyLostOnce: the erase with 0002h is lost and resent, and the resend gets C5h. The
// SEL is reserved as 0003h and the erase with 0003h gets 00h, then 5.5 reserves 0004h and reads
// the status. Row 12 passes.
const LostClearCase LOST_CLEAR_CASES[] = {
    {"ReplyLostOnce", {LOST, answer(0xC5), answer(0, {0x00})}, FOUR_RESERVATIONS, PASS, true,
     {ERASE_02, ERASE_02, "0a/42", ERASE_03, "0a/42", "0a/47 04 00 43 4c 52 00"}},
    {"ReplyLostUntilTheReconnection", {LOST, LOST, LOST, answer(0xC5), answer(0, {0x00})}, FOUR_RESERVATIONS, PASS,
     true, {ERASE_02, ERASE_02, ERASE_02, ERASE_02, "0a/42", ERASE_03, "0a/42", "0a/47 04 00 43 4c 52 00"}},
    {"SecondInvalidReservationStands", {LOST, answer(0xC5)}, FOUR_RESERVATIONS, 0xC5, true,
     {ERASE_02, ERASE_02, "0a/42", ERASE_03, "0a/42", "0a/47 04 00 43 4c 52 00"}},
    {"ReservingAgainRefusedLeavesTheAnswer",
     {LOST, answer(0xC5)},
     {answer(0, {0x01, 0x00}), answer(0, {0x02, 0x00}), answer(0xC0), answer(0, {0x04, 0x00})},
     0xC5,
     true,
     {ERASE_02, ERASE_02, "0a/42", "0a/42", "0a/47 04 00 43 4c 52 00"}},
    {"SentOnceIsTheControllersRefusal", {answer(0xC5)}, FOUR_RESERVATIONS, 0xC5, false,
     {ERASE_02, "0a/42", "0a/47 03 00 43 4c 52 00"}},
};

void PrintTo(const LostClearCase& c, std::ostream* out) { *out << c.name; }

class LostClearReply : public SelTest, public ::testing::WithParamInterface<LostClearCase> {};

TEST_P(LostClearReply, ReservesAgainOnlyAfterAResend) {
  const LostClearCase& c = GetParam();
  Controller controller;
  controller.erases = c.erases;
  controller.reserves = c.reserves;
  // A fresh responder, so the reservation and erase counters start at zero.
  std::vector<int> rows = run(controller);
  // Indices are relative to the seven-row slice returned by run.
  EXPECT_EQ(rows[ROW_SEL_CLEAR - ROW_SEL_INFO], c.row);
  EXPECT_EQ(rows[ROW_SEL_VERIFY - ROW_SEL_INFO], PASS);
  const std::string RETAKEN =
      "\n\tClear SEL was sent again after its reply was lost; the erase may be done and the reservation "
      "cancelled, so the SEL is reserved anew.";
  EXPECT_EQ(countLogged(SUMMARY, RETAKEN), c.retaken ? 1u : 0u);
  // The controller's refusal text appears only when C5h remains the row's result.
  EXPECT_EQ(loggedAnywhere("Invalid Reservation ID"), c.row == 0xC5);
  std::vector<std::string> all = requests();
  // If no such erase was sent, the tail is empty and must equal an empty expectation.
  auto from = std::find(all.begin(), all.end(), ERASE_02);
  EXPECT_EQ(std::vector<std::string>(from, all.end()), c.tail);
}

INSTANTIATE_TEST_SUITE_P(Cases, LostClearReply, ::testing::ValuesIn(LOST_CLEAR_CASES),
                         [](const ::testing::TestParamInfo<LostClearCase>& info) { return info.param.name; });

// An entry answer that stops before any byte of the printed record is too short for 5.3.x, from
// the bare next record ID (the lowest length the bounds allow) to one byte short of the record.
class ShortEntry : public SelTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ShortEntry, FailsEachEntryRowWithTheLengthLine) {
  Controller controller;
  // The first GetParam() bytes of ENTRY. GetParam() 2 leaves only the next record ID.
  controller.entry = answer(0, std::vector<uint8_t>(ENTRY.begin(), ENTRY.begin() + GetParam()));
  EXPECT_EQ(run(controller), (std::vector<int>{PASS, PASS, FAIL, FAIL, FAIL, PASS, PASS}));
  // One length line for each of the three entry reads.
  EXPECT_EQ(countLogged(ERROR, LENGTH_LINE), 3u);
  EXPECT_FALSE(loggedAnywhere(ENTRY_VALID));
  EXPECT_FALSE(loggedAnywhere("SEL Values are")) << "no field the controller did not send";
}

// The end is excluded, so the lengths run from 2 to one below SEL_ENTRY_ANSWER_LENGTH.
INSTANTIATE_TEST_SUITE_P(DataBytes, ShortEntry, ::testing::Range<size_t>(2, SEL_ENTRY_ANSWER_LENGTH));

// Clear SEL is an operator command, the erasure status read included: when 5.4 ends before
// raising the level, 5.5 raises it (out of band) right before its Clear SEL.
TEST_F(SelTest, VerifyRaisesThePrivilegeWhenTheClearDidNot) {
  Controller controller;
  // 5.4's reservation is refused with C0h, so 5.4 stops before raising the privilege; 5.5 then
  // gets 0003h.
  controller.reserves = {answer(0, {0x01, 0x00}), answer(0xC0), answer(0, {0x03, 0x00})};
  run(controller);
  std::vector<std::string> all = requests();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
            (std::vector<std::string>{"0a/42", "06/3b 03", "0a/47 03 00 43 4c 52 00"}));
  // Raised once only, right before 5.5's status read.
  EXPECT_EQ(std::count(all.begin(), all.end(), "06/3b 03"), 1);

  // The fixture is set up again for an in-band run. Results are refilled here because the
  // constructor, not SetUp, fills them.
  SetUp();
  results.fill(TEST_SKIPPED);
  run(controller, true);
  for (const std::string& request : requests()) EXPECT_NE(request.rfind("06/", 0), 0u) << request;
}

// Each wait reads its own key: negative seconds print the line and return at once, so the
// printed numbers tell the keys apart. The second after Clear SEL is fixed.
TEST_F(SelTest, EachWaitReadsItsKeyAndTheEmptySelStillWaits) {
  // Each key gets a distinct negative value. The printed order, -1 then -2 three times, then -3,
  // the fixed 1, and -3 again, shows which key each wait reads. The three -2 waits show the empty
  // SEL still waiting once per entry read.
  std::istringstream file("[TimeOutValues]\nTimeOutSELReserve=-1\nTimeOutSELGet=-2\nTimeOutSELClear=-3\n");
  UserConfig waits;
  readUserConfig(file, &waits);
  Controller controller;
  controller.info = answer(0, selInfo(0));
  respondWith(respond(controller));
  ::testing::internal::CaptureStdout();
  testSel(&waits, results, false);
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed,
            "\n\tWaiting for -1 seconds.\n\tWaiting for -2 seconds.\n\tWaiting for -2 seconds."
            "\n\tWaiting for -2 seconds.\n\tWaiting for -3 seconds.\n\tWaiting for 1 seconds."
            "\n\tWaiting for -3 seconds.");
}

// A configured wait sleeps: waiting costs next to no processor time. A wait of 2 whole clock
// seconds lasts at least one second.
TEST_F(SelTest, WaitsSleepRatherThanSpin) {
  // Only the reserve wait is nonzero, so the run takes about its two seconds plus the fixed one.
  std::istringstream file("[TimeOutValues]\nTimeOutSELReserve=2\nTimeOutSELGet=0\nTimeOutSELClear=0\n");
  UserConfig waits;
  readUserConfig(file, &waits);
  respondWith(respond(Controller()));
  auto wallStart = std::chrono::steady_clock::now();
  std::clock_t cpuStart = std::clock();
  ::testing::internal::CaptureStdout();
  testSel(&waits, results, false);
  ::testing::internal::GetCapturedStdout();
  double cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  EXPECT_GE(wallSeconds, 1.0);
  // Spinning would use close to all of the wall time; sleeping uses a small share of it.
  EXPECT_LT(cpuSeconds, 0.25 * wallSeconds);
}

TEST_F(SelTest, EmptySelWarnsThreeTimesAndSendsNoEntryRequest) {
  Controller controller;
  controller.info = answer(0, selInfo(0));
  // The info reports zero entries.
  run(controller);
  EXPECT_EQ(countLogged(SUMMARY, NO_ENTRIES), 3u);
  EXPECT_EQ(countLogged(SUMMARY, ENTRY_VALID), 0u);
}

TEST_F(SelTest, TransportFailureLogsNothingMore) {
  Controller controller;
  controller.info = fake::transportFailure();
  controller.entry = fake::transportFailure();
  // Every reservation fails at the transport level: in 5.2, before 5.4's erase and before 5.5.
  controller.reserves = {fake::transportFailure(), fake::transportFailure(), fake::transportFailure()};
  // Rows 7 to 11 are aborted. The failed reservations stop 5.4 and 5.5 before they send anything,
  // so rows 12 and 13 keep the SKIPPED the constructor put there.
  EXPECT_EQ(run(controller), (std::vector<int>{ABORTED, ABORTED, ABORTED, ABORTED, ABORTED, SKIPPED, SKIPPED}));
  for (const Message& message : messages()) {
    EXPECT_EQ(message.text.find("completion code"), std::string::npos) << message.text;
    EXPECT_EQ(message.text.find("does not comply"), std::string::npos) << message.text;
  }
  // One abort line each for 5.4 and 5.5; 5.2's failure does not print it.
  EXPECT_EQ(countLogged(ERROR, RESERVE_FAILED), 2u);
}

}  // namespace
