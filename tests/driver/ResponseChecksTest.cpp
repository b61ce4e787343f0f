/*
 * Exercises the driver's response helpers through the DriverTest fixture. The helpers covered are
 * completion-code reporting, setting the session privilege level, dumping a response, the group
 * extension check and the length non-compliance report. Each helper writes (level, text) events
 * that logMessages() returns in order. Loops that run several cases in one test clear events or
 * call SetUp() between cases, so that each expectation sees only its own case's output.
 */
#include <cstring>

#include "DriverTransport.h"
#include "RequestPath.h"
#include "ResponseChecks.h"

namespace {

// Pairs of log level and message text, compared in order and as a whole, so an extra or missing
// message fails the comparison.
typedef std::vector<std::pair<int, std::string>> Messages;

struct CodeCase {
  uint8_t code;
  Messages expected;
};

// Code 0x00 yields two messages, and any other code yields three: the header, the code's text,
// then the code line at level 50. That line prints hex without padding, so 0x01 becomes "0x1" and
// 0 becomes plain "0".
const CodeCase codeCases[] = {
    {0x00, {{10, "\n\tCommand Completed Normally"}, {50, "\n\tCompletion Code for \nGet Device ID: is: 0"}}},
    {0xC1,
     {{10, "\n\t\nGet Device ID:  failed -  "},
      {10, "Invalid Command"},
      {50, "\n\tCompletion Code for \nGet Device ID: is: 0xc1"}}},
    {0xD1,
     {{10, "\n\t\nGet Device ID:  failed -  "},
      {10, "Command response could not be provided.  Device in FW update mode"},
      {50, "\n\tCompletion Code for \nGet Device ID: is: 0xd1"}}},
    {0x80,
     {{10, "\n\t\nGet Device ID:  failed -  "},
      {10, "Parameter not supported"},
      {50, "\n\tCompletion Code for \nGet Device ID: is: 0x80"}}},
    {0x01,
     {{10, "\n\t\nGet Device ID:  failed -  "},
      {10, "Unspecified error"},
      {50, "\n\tCompletion Code for \nGet Device ID: is: 0x1"}}},
};

TEST_F(DriverTest, CompletionCodeReports) {
  for (const CodeCase& c : codeCases) {
    SCOPED_TRACE(int(c.code));
    // Without the clear, the second case would also see the first case's messages, and the
    // whole-list comparison would fail.
    events.clear();
    reportCompletionCode(c.code, "\nGet Device ID: ");
    EXPECT_EQ(logMessages(), c.expected);
  }
}

TEST_F(DriverTest, CompletionCodeTexts) {
  // Only the middle message, the code's text, is checked here; the size check first makes index 1
  // valid.
  const std::pair<uint8_t, const char*> texts[] = {
      {0xC0, "Node Busy"},
      {0xCB, "Requested Sensor, data, or record not present"},
      {0xD0, "Command response could not be provided. SDR Repository in update mode"},
      {0xD6, "Cannot execute command. Parameter is illegal."},
  };
  for (const auto& [code, text] : texts) {
    events.clear();
    reportCompletionCode(code, "X: ");
    ASSERT_EQ(logMessages().size(), 3u);
    EXPECT_EQ(logMessages()[1].second, text);
  }
  // Codes next to the listed ones (0x7F, 0x81, 0xBF, 0xD7) and both ends of the byte range fall
  // back to "Unspecified error". The title "X: " plus the header's own space gives the double
  // space in "X:  failed -  ".
  for (int code : {0x01, 0x7F, 0x81, 0xBF, 0xD7, 0xFF}) {
    SCOPED_TRACE(code);
    events.clear();
    reportCompletionCode(static_cast<uint8_t>(code), "X: ");
    ASSERT_EQ(logMessages().size(), 3u);
    EXPECT_EQ(logMessages()[0].second, "\n\tX:  failed -  ");
    EXPECT_EQ(logMessages()[1].second, "Unspecified error");
  }
}

// The trace ends with the request bytes: responder 0x20, net function 0x6, LUN 0, command 0x3b and
// the level. Each is in hex with a 0x prefix, except that zero prints as "0".
const char* const privilegeTrace = "\n\tSetSessionPrivilegeLevel Command Data Being Sent \n\tto Transport is ";
const char* const privilegeFailed = "\n\tFailed to set Session Privilege Level to the UUT.\n\n";

struct PrivilegeCase {
  const char* name;
  uint8_t level;
  FakeReply answer;
  int expectedStatus;
  Messages expectedLog;
};

TEST_F(DriverTest, SetSessionPrivilegeLevel) {
  // Levels 2, 3 and 4 print USER, OPERATOR and ADMIN, while 7 prints no name line. A reply with
  // two data bytes still logs the success lines but returns E_LENGTH_NOT_COMPLIANT. A D4h refusal
  // logs the failure yet returns 0, and a transport failure returns the transport's own status.
  const PrivilegeCase cases[] = {
      {"operator accepted", 3, reply(0, 0, {3}), 0,
       {{100, std::string(privilegeTrace) + "0x20,0x6,0,0x3b,0x3"},
        {50, "\n\tPrivilege Level set to "},
        {50, "OPERATOR"},
        {50, " in UUT "}}},
      {"user accepted", 2, reply(0, 0, {2}), 0,
       {{100, std::string(privilegeTrace) + "0x20,0x6,0,0x3b,0x2"},
        {50, "\n\tPrivilege Level set to "},
        {50, "USER"},
        {50, " in UUT "}}},
      {"a level without a word", 7, reply(0, 0, {7}), 0,
       {{100, std::string(privilegeTrace) + "0x20,0x6,0,0x3b,0x7"},
        {50, "\n\tPrivilege Level set to "},
        {50, " in UUT "}}},
      {"two data bytes", 4, reply(0, 0, {4, 4}), E_LENGTH_NOT_COMPLIANT,
       {{100, std::string(privilegeTrace) + "0x20,0x6,0,0x3b,0x4"},
        {50, "\n\tPrivilege Level set to "},
        {50, "ADMIN"},
        {50, " in UUT "}}},
      {"refused", 3, reply(0, 0xD4), 0,
       {{100, std::string(privilegeTrace) + "0x20,0x6,0,0x3b,0x3"}, {0, privilegeFailed}}},
      {"transport failure", 3, reply(E_GENERAL_FAILURE), E_GENERAL_FAILURE,
       {{100, std::string(privilegeTrace) + "0x20,0x6,0,0x3b,0x3"}, {0, privilegeFailed}}},
  };
  for (const PrivilegeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one test body, so SetUp() resets the fake transport and the log before each
    // case.
    SetUp();
    currentTransport = &fakeFunctions;
    fakeTransport.replies = {c.answer};
    EXPECT_EQ(setSessionPrivilegeLevel(c.level, 0), c.expectedStatus);
    EXPECT_EQ(logMessages(), c.expectedLog);
    ASSERT_EQ(fakeTransport.requests.size(), 1u);
    const IpmiRequest& sent = fakeTransport.requests[0];
    EXPECT_EQ(sent.netFun, 0x06);
    EXPECT_EQ(sent.cmd, 0x3B);
    // Only one data byte is declared; data[1] being 0 shows that nothing else was written into the
    // buffer.
    EXPECT_EQ(sent.dataLength, 1u);
    EXPECT_EQ(sent.data[0], c.level);
    EXPECT_EQ(sent.data[1], 0);
    EXPECT_EQ(sent.rsAddr, 0x20);
    EXPECT_EQ(sent.rsLun, 0);
  }
}

// With the second argument set to 1 the call returns 0 at once, with no log line and no request.
TEST_F(DriverTest, SetSessionPrivilegeLevelInBandSendsNothing) {
  currentTransport = &fakeFunctions;
  EXPECT_EQ(setSessionPrivilegeLevel(3, 1), 0);
  EXPECT_TRUE(events.empty());
}

// No transport is installed here, so the call fails with E_NOT_CONFIGURED after the trace line and
// logs the failure at level 0.
TEST_F(DriverTest, SetSessionPrivilegeLevelWithoutTransport) {
  EXPECT_EQ(setSessionPrivilegeLevel(2, 0), E_NOT_CONFIGURED);
  Messages log = logMessages();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], (std::pair<int, std::string>{0, privilegeFailed}));
}

TEST_F(DriverTest, DumpResponse) {
  IpmiResponse response;
  std::memset(&response, 0, sizeof(response));
  response.compCode = 0x0C;
  dumpResponse("Title: ", response);
  // With dataLength 0 only the three header lines appear; the completion code 0x0C prints as two
  // lowercase digits, "0c".
  EXPECT_EQ(logMessages(), (Messages{{100, "\n\tTitle: \n"}, {100, "\tCompletion Code : 0c\n"}, {100, "\tResponse Data   : "}}));

  events.clear();
  response.compCode = 0;
  // 491 bytes are written, but the dump stops at 490, so byte 490 never appears. The last line is
  // byte 489, that is 0x1E9 cut to 0xE9.
  for (int i = 0; i < 491; ++i) response.data[i] = static_cast<uint8_t>(i);
  response.dataLength = 491;
  dumpResponse("Full", response);
  Messages log = logMessages();
  ASSERT_EQ(log.size(), 3u + 490u);
  EXPECT_EQ(log[1].second, "\tCompletion Code : 00\n");
  EXPECT_EQ(log[3], (std::pair<int, std::string>{100, "00 "}));
  EXPECT_EQ(log[3 + 0x0A].second, "0a ");
  EXPECT_EQ(log.back().second, "e9 ");  // byte 489

  events.clear();
  // A length far past the buffer is capped at the same 490 byte lines.
  response.dataLength = 0xFFFFFFFF;
  dumpResponse("Claims too much", response);
  EXPECT_EQ(logMessages().size(), 3u + 490u);
}

TEST_F(DriverTest, GroupExtensionId) {
  // Only 0xDC returns 0. The other values return 1 and log the uppercase, unpadded hex with the
  // "incorrect" text.
  EXPECT_EQ(checkGroupExtensionId(5), 1);
  EXPECT_EQ(checkGroupExtensionId(0xDC), 0);
  EXPECT_EQ(checkGroupExtensionId(0xAB), 1);
  EXPECT_EQ(logMessages(), (Messages{{10, "\n\tThe DCMI Discovery Group Extension code of 0x5\tis incorrect.\n\n"},
                                     {10, "\n\tThe DCMI Discovery Group Extension code of 0xDC\tis correct."},
                                     {10, "\n\tThe DCMI Discovery Group Extension code of 0xAB\tis incorrect.\n\n"}}));
}

TEST_F(DriverTest, LengthNonCompliance) {
  // The report returns 1 and logs one line at level 0.
  EXPECT_EQ(reportLengthNonCompliance(), 1);
  EXPECT_EQ(logMessages(), (Messages{{0, "The response length does not comply with IPMI/DCMI spec"}}));
}

}  // namespace
