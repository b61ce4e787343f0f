// Tests 10 and 11 against a scripted transport.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConformanceResults.h"
#include "FakeTransport.h"
#include "SerialOverLan.h"

using fake::answer;
using fake::Message;
using fake::Reply;

namespace {

// summaryOnly keeps every level up to SUMMARY, and the expectations below include ERROR lines in
// its output, so they rely on ERROR sorting at or below SUMMARY.
const int ERROR = LOG_LEVEL_ERROR, SUMMARY = LOG_LEVEL_SUMMARY, TRACE = LOG_LEVEL_TRACE;
// Passed as the second argument of testSol and testTmode; the out-of-band runs are the ones that
// send Set Session Privilege Level (3Bh) requests.
const int IN_BAND = 1, OUT_OF_BAND = 0;

// A configuration parameter answer: revision, then the parameter data.
Reply parameter(std::vector<uint8_t> parameterData) {
  // The revision byte 0x01 comes first, so parameter({0x0C, 0x60}) becomes answer(0, {0x01, 0x0C,
  // 0x60}) with completion code 0.
  std::vector<uint8_t> data = {0x01};
  data.insert(data.end(), parameterData.begin(), parameterData.end());
  return answer(0, data);
}

// SOL parameters 0 to 6.
std::vector<Reply> solAnswers(uint8_t inProgress, uint8_t enable, uint8_t authentication, uint8_t nonVolatile,
                              uint8_t volatileRate) {
  // Parameters 3 and 4 are fixed: 0x0C, 0x60 prints interval 12 and character send 96, and 0x07,
  // 0x32 prints retry count 7 and retry interval 50.
  return {parameter({inProgress}),  parameter({enable}),      parameter({authentication}), parameter({0x0C, 0x60}),
          parameter({0x07, 0x32}), parameter({nonVolatile}), parameter({volatileRate})};
}

// Drops TRACE and DETAILS lines so the expected lists hold only headings, value texts, errors and
// verdicts.
std::vector<Message> summaryOnly(const std::vector<Message>& all) {
  std::vector<Message> kept;
  for (const Message& m : all)
    if (m.level <= SUMMARY) kept.push_back(m);
  return kept;
}

class SolTest : public fake::TransportTest {
 protected:
  // Calling SetUp again discards the previous row's queued replies, sent requests and messages;
  // without it a later row would see the earlier row's requests in sent().
  void nextCase() { SetUp(); }  // a fresh log, script and request list for the next row of a table
};

TEST_F(SolTest, ReadsParametersZeroToSixAndPrintsThem) {
  // Out of band, SOL sets the privilege level once before all seven reads, giving 1 + 7 = 8
  // requests.
  std::vector<Reply> replies = {answer(0, {0x03})};  // Set Session Privilege Level, once
  for (const Reply& r : solAnswers(0x00, 0x01, 0xC2, 0x0A, 0x08)) replies.push_back(r);
  script(replies);
  EXPECT_EQ(testSol(1, OUT_OF_BAND), TEST_PASS);
  ASSERT_EQ(sent().size(), 8u);
  EXPECT_EQ(sent()[0].cmd, 0x3B);
  EXPECT_EQ(sent()[0].data, (std::vector<uint8_t>{0x03}));
  for (uint8_t p = 0; p <= 6; ++p) {
    EXPECT_EQ(sent()[p + 1].netFun, 0x0C);
    EXPECT_EQ(sent()[p + 1].cmd, 0x22);
    // Get SOL Configuration (netFn 0Ch, cmd 22h) carries the channel, the parameter number and two
    // zero bytes.
    EXPECT_EQ(sent()[p + 1].data, (std::vector<uint8_t>{0x01, p, 0x00, 0x00}));
  }
  // Authentication 0xC2 prints User Level, non-volatile 0x0A prints 115.2 Kbps and volatile 0x08
  // prints 38.4 Kbps; the two bit-rate texts use different prefixes and endings.
  EXPECT_EQ(summaryOnly(messages()),
            (std::vector<Message>{
                {SUMMARY, "\n\tSOL 1-1: Getting original Serial Over Lan settings for checking SOL support."},
                {SUMMARY, "\n\tSOL set in progress is set to: 0"},
                {SUMMARY, "- Set Complete"},
                {SUMMARY, "\n\tSOL enable is set to: 0x1"},
                {SUMMARY, "- SOL is enabled"},
                {SUMMARY, "\n\tSOL Authentication is set to: 0xc2"},
                {SUMMARY, "- User Level"},
                {SUMMARY, "\n\tSOL Character Accumulate:  "},
                {SUMMARY, "\n\t\tInterval is set to (milliseconds): 12"},
                {SUMMARY, "\n\t\tCharacter Send is set to: 96"},
                {SUMMARY, "\n\tSOL Retry: "},
                {SUMMARY, "\n\t\tRetry Count is set to: 7"},
                {SUMMARY, "\n\t\tRetry Interval is set to (milliseconds):50"},
                {SUMMARY, "\n\tSOL Non-Volatile bit rate is set to: 0xa"},
                {SUMMARY, "\t 115.2 Kbps"},
                {SUMMARY, "\n\tSOL Volatile bit rate is set to: 0x8"},
                {SUMMARY, "- 38.4 Kbps\n"},
                {SUMMARY, "\n\tSerial Over Lan, checking values from Unit Under Test was successful.\n"},
            }));
  // Each read is also logged at TRACE with the parameter in hex and at DETAILS in another wording;
  // summaryOnly hides both.
  EXPECT_TRUE(logged(TRACE, "\n\tIssuing <Get Serial Over Lan Configuration> Command to BMC to get information for "
                            "parameter #0x6"));
  EXPECT_TRUE(logged(LOG_LEVEL_DETAILS, "\n\tIssuing <Get Serial Over Lan Configuration> Command to BMC to get-\n\t\t- "
                                        "information for parameter #0"));
}

// Every row has enable 0x00, which prints SOL is disabled. In-progress 0x02, authentication 0x00
// and 0x01, non-volatile 0x06 and volatile 0x0B print no value text, so rows containing them have
// fewer texts.
TEST_F(SolTest, ValueTextsFollowTheirTables) {
  const struct {
    uint8_t inProgress, authentication, nonVolatile, volatileRate;
    std::vector<std::string> texts;  // the value texts in order
  } cases[] = {
      {0x01, 0xC4, 0x06, 0x0A, {"- Set in Progress", "- SOL is disabled.", "- Admin Level", " 115.2 Kbps\n"}},
      {0x02, 0x03, 0x07, 0x07, {"- SOL is disabled.", "- Operator Level", "- 19.2Kbps.", "- 19.2Kbps\n"}},
      {0x00, 0x01, 0x09, 0x09, {"- Set Complete", "- SOL is disabled.", "\t 57.6 Kbps", "- 57.6 Kbps\n"}},
      {0x00, 0x00, 0x08, 0x0B, {"- Set Complete", "- SOL is disabled.", "\t 38.4 Kbps"}},
  };
  for (const auto& c : cases) {
    // The last expected text names the row in a failure message.
    SCOPED_TRACE(c.texts.back());
    script(solAnswers(c.inProgress, 0x00, c.authentication, c.nonVolatile, c.volatileRate));
    EXPECT_EQ(testSol(1, IN_BAND), TEST_PASS);
    std::vector<std::string> texts;
    for (const Message& m : summaryOnly(messages()))
      if (m.text.rfind("\n\tSOL", 0) != 0 && m.text.rfind("\n\t\t", 0) != 0) texts.push_back(m.text);
    // The verdict is always the last summary message, so it is removed before comparing.
    texts.pop_back();  // the verdict line
    EXPECT_EQ(texts, c.texts);
    nextCase();
  }
}

// Parameters 0 to 3 are read successfully, yet none of their values appear, which shows that
// values are printed only after all reads succeed. Completion code 0x80 is reported as Parameter
// not supported, and the error is logged twice in two wordings.
TEST_F(SolTest, RefusedParameterFourStopsBeforeFiveAndPrintsNoValue) {
  std::vector<Reply> replies = solAnswers(0, 1, 2, 0x0A, 0x0A);
  // Keeps the answers for parameters 0 to 3, so parameter 4 gets the refusal and parameter 5 is
  // never requested (5 requests in total).
  replies.resize(4);
  replies.push_back(answer(0x80));
  script(replies);
  EXPECT_EQ(testSol(1, IN_BAND), TEST_FAIL);
  EXPECT_EQ(sent().size(), 5u);
  EXPECT_EQ(summaryOnly(messages()),
            (std::vector<Message>{
                {SUMMARY, "\n\tSOL 1-1: Getting original Serial Over Lan settings for checking SOL support."},
                {ERROR, "\n\tReceived invalid completion code for Get Serial Over Lan Command from UUT."},
                {SUMMARY, "\n\tGet Serial Over Lan Configuration:  failed -  "},
                {SUMMARY, "Parameter not supported"},
                {ERROR, "\n\tReceived invalid completion code for \n\t\tGet Serial Over Lan Configuration Command from "
                        "UUT."},
                {SUMMARY, "\n\tSerial Over Lan, checking of original values was not successful.\n"},
            }));
}

TEST_F(SolTest, LengthOutsideTwoToFiveFails) {
  // Answers of 1 and 6 bytes, each all 0x01, are rejected at parameter 0 with the length error,
  // and nothing more is sent.
  for (size_t length : {1u, 6u}) {
    SCOPED_TRACE(length);
    script({answer(0, std::vector<uint8_t>(length, 0x01))});
    EXPECT_EQ(testSol(1, IN_BAND), TEST_FAIL);
    EXPECT_TRUE(logged(ERROR, "The response length does not comply with IPMI/DCMI spec"));
    EXPECT_EQ(sent().size(), 1u);
    nextCase();
  }
}

TEST_F(SolTest, TransportFailureAbortsUnprinted) {
  // Parameter 0 is answered but is not printed once the read of parameter 1 fails; a transport
  // failure yields TEST_ABORTED rather than TEST_FAIL.
  script({parameter({0}), fake::transportFailure()});
  EXPECT_EQ(testSol(1, IN_BAND), TEST_ABORTED);
  EXPECT_FALSE(loggedAnywhere("SOL set in progress"));
}

TEST_F(SolTest, ChannelIsCarriedUnmasked) {
  // Channel 0xFF is sent unchanged as the first data byte; the refusal 0xCC only stops the run
  // after one request.
  script({answer(0xCC)});
  EXPECT_EQ(testSol(0xFF, IN_BAND), TEST_FAIL);
  EXPECT_EQ(sent()[0].data, (std::vector<uint8_t>{0xFF, 0x00, 0x00, 0x00}));
}

const char* const LENGTH_LINE = "The response length does not comply with IPMI/DCMI spec";

// Parameters 3 and 4 carry two bytes: an answer with one of them is too short for Test 10, which
// stops there unprinted.
TEST_F(SolTest, AnswerWithoutTheSecondParameterByteFails) {
  // In band there is no privilege reply, so replies[n] answers parameter n, and n + 1 requests are
  // sent before the short answer stops the run.
  for (size_t shortParameter : {3u, 4u}) {
    SCOPED_TRACE(shortParameter);
    std::vector<Reply> replies = solAnswers(0, 1, 2, 0x0A, 0x0A);
    // Two bytes in total: the revision and one data byte.
    replies[shortParameter] = parameter({0x0C});
    script(replies);
    EXPECT_EQ(testSol(1, IN_BAND), TEST_FAIL);
    EXPECT_TRUE(logged(ERROR, LENGTH_LINE));
    EXPECT_EQ(sent().size(), shortParameter + 1);
    EXPECT_FALSE(loggedAnywhere("is set to"));
    nextCase();
  }
}

using TmodeTest = SolTest;

const char* const BASIC_SUPPORTED = "\n\tSerial Basic for TMode is supported on the platform.";
const char* const BASIC_MISSING = "\n\tWarning:  Serial Basic for TMode is not supported on the platform.";
const char* const TMODE_ENABLED = "\n\tTMode is enabled on the platform.";
const char* const TMODE_MISSING = "\n\tWarning:  TMode is not enabled on the platform.";

// Get Serial/Modem Configuration (netFn 0Ch, cmd 11h) reads parameter 3, then parameter 7, on
// channel 2. Byte 0x80 sets only the Basic bit, so parameter 29 is never read. Baud byte 0x0A
// prints 115.2k.
TEST_F(TmodeTest, BasicModeOnlyReadsNoTerminalParameter) {
  script({parameter({0x80}), parameter({0x00, 0x0A})});
  EXPECT_EQ(testTmode(2, IN_BAND), TEST_PASS);
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[0].netFun, 0x0C);
  EXPECT_EQ(sent()[0].cmd, 0x11);
  EXPECT_EQ(sent()[0].data, (std::vector<uint8_t>{0x02, 0x03, 0x00, 0x00}));
  EXPECT_EQ(sent()[1].data, (std::vector<uint8_t>{0x02, 0x07, 0x00, 0x00}));
  EXPECT_EQ(summaryOnly(messages()), (std::vector<Message>{{SUMMARY, BASIC_SUPPORTED},
                                                           {SUMMARY, TMODE_MISSING},
                                                           {SUMMARY, "\n\tBaud Rate is set to 115.2k BPS."}}));
}

// 0x84 sets both the Basic bit (0x80) and the TMode bit (0x04), so parameter 29 (0x1D) is read.
// Its bytes 0x2B, 0x21 give operation 0x2B >> 6 = 0, options 0x2B, input sequence from the low
// nibble 0x1 and output sequence from the high nibble 0x2.
TEST_F(TmodeTest, BothBitsReadTheTerminalModeWithShiftsAndMasks) {
  script({parameter({0x84}), parameter({0x00, 0x06}), parameter({0x2B, 0x21})});
  EXPECT_EQ(testTmode(2, IN_BAND), TEST_PASS);
  ASSERT_EQ(sent().size(), 3u);
  EXPECT_EQ(sent()[2].data, (std::vector<uint8_t>{0x02, 0x1D, 0x00, 0x00}));
  EXPECT_EQ(summaryOnly(messages()),
            (std::vector<Message>{{SUMMARY, BASIC_SUPPORTED},
                                  {SUMMARY, TMODE_ENABLED},
                                  {SUMMARY, "\n\tBaud Rate is set to 9.6k BPS."},
                                  {SUMMARY, "\n\tParameter Operation bits are:\t0x0\n"},
                                  {SUMMARY, "\tTerminal Mode Options bits are:\t0x2b\n"},
                                  {SUMMARY, "\tInput Line Sequence is        :\t0x1\n"},
                                  {SUMMARY, "\tOutput Line Sequence is       :\t0x2\n"}}));
  nextCase();
  // 0xFF, 0xFF give operation 0x3 and options 0x2F, so the options mask is 0x2F, not 0x3F; both
  // nibbles are 0xF.
  script({parameter({0xFF}), parameter({0x00, 0x07}), parameter({0xFF, 0xFF})});
  EXPECT_EQ(testTmode(2, IN_BAND), TEST_PASS);
  EXPECT_TRUE(logged(SUMMARY, "\n\tParameter Operation bits are:\t0x3\n"));
  EXPECT_TRUE(logged(SUMMARY, "\tTerminal Mode Options bits are:\t0x2f\n"));
  EXPECT_TRUE(logged(SUMMARY, "\tInput Line Sequence is        :\t0xf\n"));
  EXPECT_TRUE(logged(SUMMARY, "\tOutput Line Sequence is       :\t0xf\n"));
}

// Baud byte 0x16 has low nibble 6, which would read as 9.6k if masked; its being unrecognized
// shows the whole byte is compared.
TEST_F(TmodeTest, NeitherBitWarnsTwiceAndPasses) {
  script({parameter({0x00}), parameter({0x00, 0x16})});
  EXPECT_EQ(testTmode(2, IN_BAND), TEST_PASS);
  EXPECT_EQ(summaryOnly(messages()),
            (std::vector<Message>{{SUMMARY, BASIC_MISSING},
                                  {SUMMARY, TMODE_MISSING},
                                  {SUMMARY, "\n\tWarning:  Baud Rate value is unrecognizable."}}));
}

TEST_F(TmodeTest, BaudRatesByTheWholeByte) {
  const char* const lines[] = {"\n\tBaud Rate is set to 9.6k BPS.", "\n\tBaud Rate is set to 19.2k BPS.",
                               "\n\tBaud Rate is set to 38.4k BPS.", "\n\tBaud Rate is set to 57.6k BPS.",
                               "\n\tBaud Rate is set to 115.2k BPS."};
  // Rates 6 to 0x0A map in order to 9.6k through 115.2k, so lines[rate - 6] is the expected text.
  for (uint8_t rate = 6; rate <= 0x0A; ++rate) {
    script({parameter({0x00}), parameter({0x00, rate})});
    EXPECT_EQ(testTmode(2, IN_BAND), TEST_PASS);
    EXPECT_TRUE(logged(SUMMARY, lines[rate - 6])) << unsigned(rate);
    nextCase();
  }
}

// A refused parameter 7 returns its completion code 0xC1 itself instead of TEST_FAIL.
TEST_F(TmodeTest, RefusedParameterSevenReturnsTheCode) {
  script({parameter({0x84}), answer(0xC1)});
  EXPECT_EQ(testTmode(2, IN_BAND), 0xC1);
  EXPECT_EQ(sent().size(), 2u);
  EXPECT_EQ(summaryOnly(messages()),
            (std::vector<Message>{
                {SUMMARY, BASIC_SUPPORTED},
                {SUMMARY, TMODE_ENABLED},
                {ERROR, "\n\tReceived invalid completion code for Get Serial/Modem Configuration Command from UUT.\n"},
                {ERROR, "\tfor parameter - 0x7\n"},
                {SUMMARY, "\n\tGet Serial/Modem Configuration:  failed -  "},
                {SUMMARY, "Invalid Command"}}));
}

TEST_F(TmodeTest, FailuresOfTheReads) {
  // Six bytes answering parameter 3 fail on length; the second run loses the transport on
  // parameter 29, after the first two reads succeed.
  script({answer(0, {0x01, 0x84, 0, 0, 0, 0})});
  EXPECT_EQ(testTmode(2, IN_BAND), TEST_FAIL);
  EXPECT_TRUE(logged(ERROR, "The response length does not comply with IPMI/DCMI spec"));
  nextCase();
  script({parameter({0x84}), parameter({0x00, 0x0A}), fake::transportFailure()});
  EXPECT_EQ(testTmode(2, IN_BAND), TEST_ABORTED);
}

// Parameters 7 and 29 are read up to data byte 2: an answer without it is too short for Test 11.
TEST_F(TmodeTest, AnswerWithoutTheSecondParameterByteFails) {
  // A two-byte answer for parameter 7 stops after 2 requests with no Baud Rate line; a
  // one-data-byte answer for parameter 29 stops after 3 requests with no Line Sequence lines.
  const struct {
    std::vector<Reply> replies;
    size_t sent;
  } cases[] = {{{parameter({0x84}), parameter({0x00})}, 2}, {{parameter({0x84}), parameter({0x00, 0x0A}), parameter({0x2B})}, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    script(c.replies);
    EXPECT_EQ(testTmode(2, IN_BAND), TEST_FAIL);
    EXPECT_EQ(sent().size(), c.sent);
    EXPECT_TRUE(logged(ERROR, LENGTH_LINE));
    EXPECT_FALSE(loggedAnywhere(c.sent == 2 ? "Baud Rate" : "Line Sequence"));
    nextCase();
  }
}

// Unlike SOL, TMode sets the privilege level before each of its three reads, so the requests at
// indices 0, 2 and 4 are all 3Bh with 03h.
TEST_F(TmodeTest, OutOfBandSetsOperatorBeforeEachRead) {
  const Reply privilege = answer(0, {0x03});
  script({privilege, parameter({0x84}), privilege, parameter({0x00, 0x0A}), privilege, parameter({0x21, 0x11})});
  EXPECT_EQ(testTmode(2, OUT_OF_BAND), TEST_PASS);
  ASSERT_EQ(sent().size(), 6u);
  for (size_t i = 0; i < 6; i += 2) {
    EXPECT_EQ(sent()[i].cmd, 0x3B);
    EXPECT_EQ(sent()[i].data, (std::vector<uint8_t>{0x03}));
  }
}

}  // namespace
