// The MAC print, Test 9 and Tests 13.1 to 13.5 against a scripted transport.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConformanceResults.h"
#include "FakeTransport.h"
#include "LanConfiguration.h"

using fake::answer;
using fake::Message;
using fake::Reply;

namespace {

// Short aliases for the log levels, so each expected Message pairs a level with its text
// compactly.
const int ERROR = LOG_LEVEL_ERROR, SUMMARY = LOG_LEVEL_SUMMARY, DETAILS = LOG_LEVEL_DETAILS;
// Passed as each routine's last argument: out of band (0) a Set Session Privilege Level request
// goes out before the LAN and channel reads, and in band (1) none does.
const int IN_BAND = 1, OUT_OF_BAND = 0;

// Both ARP routines share this length line, because gratuitous ARP and ARP response read the same
// ARP Control parameter.
const char* const ARP_LENGTH_LINE =
    "\n\tResponse data length for ARP Control parameter of Get LAN Config command-\n\t does not comply with IPMI Spec";

// A LAN parameter answer: revision 11h, then the parameter data.
Reply lanParameter(std::vector<uint8_t> parameterData) {
  // The revision byte comes first, so lanParameter({0x01}) gives the data {0x11, 0x01}, two bytes,
  // and a routine's data index counts this byte.
  std::vector<uint8_t> data = {0x11};
  data.insert(data.end(), parameterData.begin(), parameterData.end());
  // Completion code 0, so the routine goes on to judge the data.
  return answer(0, data);
}

// Answers the Set Session Privilege Level request (netFn 06, cmd 3B) that an out-of-band routine
// sends first.
const Reply PRIVILEGE_SET = answer(0, {0x03});

// Uses the fake transport's script, sent and messages helpers; answers are consumed in the order
// requests go out.
class LanTest : public fake::TransportTest {
 protected:
  // Without this, a table row would see the previous row's log lines, its unused scripted answers
  // and its requests.
  void nextCase() { SetUp(); }  // a fresh log, script and request list for the next row of a table
};

// Out of band, the ARP read and the channel access read each send a privilege request first, with
// levels 03 and 02. Session info sends none, which makes five requests for three routines. The
// channel argument 0xF1 goes out as 01, so only its low nibble reaches the request.
TEST_F(LanTest, RequestsCarryTheirBytesAndPrivilegeOutOfBand) {
  script({PRIVILEGE_SET, lanParameter({0x01}), answer(0, {0x02}), answer(0, {0x22, 0x04}),
          answer(0, {0x00, 0x08, 0x01})});
  testArpResponse(0xF1, OUT_OF_BAND);
  testChannelAccess(0xF1, OUT_OF_BAND);
  testSessionInfo();
  ASSERT_EQ(sent().size(), 5u);
  // Each row is netFn, then cmd, then the data bytes, in the order the requests were sent.
  const std::vector<std::vector<uint8_t>> netFunCmdData = {
      {0x06, 0x3B, 0x03}, {0x0C, 0x02, 0x01, 0x0A, 0x00, 0x00}, {0x06, 0x3B, 0x02}, {0x06, 0x41, 0x01, 0x80},
      {0x06, 0x3D, 0x01}};
  for (size_t i = 0; i < sent().size(); ++i) {
    std::vector<uint8_t> seen = {sent()[i].netFun, sent()[i].cmd};
    seen.insert(seen.end(), sent()[i].data.begin(), sent()[i].data.end());
    EXPECT_EQ(seen, netFunCmdData[i]) << "request " << i;
    // Every request goes to responder address 0x20, LUN 0, whatever the way.
    EXPECT_EQ(sent()[i].rsAddr, 0x20);
    EXPECT_EQ(sent()[i].rsLun, 0);
  }
}

// In band, no privilege request is sent, so the script holds only the two real answers. Channel
// 0xFF goes out as 0x0F, which also shows the low-nibble mask.
TEST_F(LanTest, InBandNoPrivilegeRequest) {
  script({lanParameter({0x01}), answer(0, {0x22, 0x04})});
  testGratuitousArp(0xFF, IN_BAND);
  testChannelAccess(1, IN_BAND);
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[0].data, (std::vector<uint8_t>{0x0F, 0x0A, 0x00, 0x00}));
  EXPECT_EQ(sent()[1].cmd, 0x41);
}

// One table row: an ARP Control byte, then the verdict and summary line expected from each of the
// two routines.
struct ArpCase {
  uint8_t control;
  TestResult gratuitous, response;
  const char* gratuitousLine;
  const char* responseLine;
};

const char* const GRATUITOUS_OFF = "\n\tGratuitous ARP is disabled, Platform compliant with DCMI spec ";
const char* const GRATUITOUS_ON = "\n\tGratuitous ARP is enabled in Platform, not compliant with DCMI spec";
const char* const RESPONSE_ON = "\n\tBMC generated ARP response is enabled in Platform,\n\t\t compliant with DCMI spec";
const char* const RESPONSE_OFF = "\n\tBMC Generated ARP response is disabled,\n\t\t Platform not compliant with DCMI spec";

// Bit 0 set means gratuitous ARP is on, which fails. Bit 1 set means ARP response is on, which
// passes. For example, 0x03 gives FAIL for gratuitous ARP and PASS for ARP response.
TEST_F(LanTest, ArpControlBitsGiveTheVerdictPairs) {
  const ArpCase cases[] = {
      {0x02, TEST_PASS, TEST_PASS, GRATUITOUS_OFF, RESPONSE_ON},
      {0x01, TEST_FAIL, TEST_FAIL, GRATUITOUS_ON, RESPONSE_OFF},
      {0x03, TEST_FAIL, TEST_PASS, GRATUITOUS_ON, RESPONSE_ON},
      {0x00, TEST_PASS, TEST_FAIL, GRATUITOUS_OFF, RESPONSE_OFF},
      {0xFC, TEST_PASS, TEST_FAIL, GRATUITOUS_OFF, RESPONSE_OFF},  // only bits 1 and 0 count
  };
  for (const ArpCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "ARP control " << unsigned(c.control));
    // Two answers are scripted because each routine sends its own Get LAN Config request for the
    // parameter.
    script({lanParameter({c.control}), lanParameter({c.control})});
    EXPECT_EQ(testGratuitousArp(1, IN_BAND), c.gratuitous);
    EXPECT_EQ(testArpResponse(1, IN_BAND), c.response);
    EXPECT_EQ(messages(), (std::vector<Message>{{SUMMARY, c.gratuitousLine}, {SUMMARY, c.responseLine}}));
    nextCase();
  }
}

// Only the low nibble is judged: 1 is static and 2 is dynamic, both PASS, and any other value
// fails. So 0x12 reads as dynamic, 0xF1 reads as static, and 0x03 and 0x00 fail.
TEST_F(LanTest, IpSourceJudgesBitsThreeToZero) {
  const char* const STATIC = "\n\tBMC IP source is set to Static,\n\t\t compliant with DCMI spec";
  const char* const DYNAMIC = "\n\tBMC IP source is set to dynamic,\n\t\t compliant with DCMI spec";
  const char* const OTHER = "\n\tBMC IP Source is not compliant with DCMI spec";
  const struct {
    uint8_t source;
    TestResult result;
    const char* line;
  } cases[] = {{0x01, TEST_PASS, STATIC}, {0x02, TEST_PASS, DYNAMIC}, {0x12, TEST_PASS, DYNAMIC},
               {0xF1, TEST_PASS, STATIC}, {0x03, TEST_FAIL, OTHER},   {0x00, TEST_FAIL, OTHER}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "IP source " << unsigned(c.source));
    script({lanParameter({c.source})});
    EXPECT_EQ(testIpSource(1, IN_BAND), c.result);
    EXPECT_EQ(messages(), (std::vector<Message>{{SUMMARY, c.line}}));
    nextCase();
  }
}

// A refusal returns the completion code itself, not a verdict. The caption names ARP Control even
// though the IP source parameter was asked for, and the code's meaning is logged as a separate
// message.
TEST_F(LanTest, IpSourceRefusalUsesTheArpControlCaption) {
  script({answer(0x80)});
  EXPECT_EQ(testIpSource(1, IN_BAND), 0x80);
  EXPECT_TRUE(logged(SUMMARY, "\n\tGet LAN Config for parameter- ARP Control \n\t\t failed -  "));
  EXPECT_TRUE(logged(SUMMARY, "Parameter not supported"));
}

// Only bits 1 and 0 of the first byte count, and 10b means always available. 0x22 and 0x06 both
// give 10b and pass, while 0x03 gives 11b and fails. The one-byte row passes, so the second byte
// is never needed.
TEST_F(LanTest, ChannelAccessComparesBitsOneAndZero) {
  const std::vector<Message> always = {
      {SUMMARY, "\nPrimary Channel Access mode is set to Always available, \n\t\t"},
      {SUMMARY, "Compliant with DCMI Spec"}};
  const std::vector<Message> notAlways = {
      {SUMMARY, "\nPrimary Channel Access mode is NOT set to Always available, \n\t\t"},
      {SUMMARY, " Not Compliant with DCMI Spec"}};
  const struct {
    std::vector<uint8_t> data;
    TestResult result;
  } cases[] = {{{0x22, 0x04}, TEST_PASS}, {{0x03, 0x04}, TEST_FAIL}, {{0x06}, TEST_PASS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "access data of " << c.data.size() << " bytes");
    script({answer(0, c.data)});
    EXPECT_EQ(testChannelAccess(1, IN_BAND), c.result);
    // Each verdict comes with its pair of summary lines, and nothing else is logged.
    EXPECT_EQ(messages(), c.result == TEST_PASS ? always : notAlways);
    nextCase();
  }
}

// Ten parameter bytes plus the revision make eleven data bytes. The routine rejects this as too
// long, logs only the ERROR length line, and prints no verdict line.
TEST_F(LanTest, ElevenDataBytesFailWithTheLengthLine) {
  script({lanParameter(std::vector<uint8_t>(10, 0x01))});
  EXPECT_EQ(testGratuitousArp(1, IN_BAND), TEST_FAIL);
  EXPECT_EQ(messages(), (std::vector<Message>{{ERROR, ARP_LENGTH_LINE}}));
}

TEST_F(LanTest, TenDataBytesAreJudged) {
  // Nine plus the revision makes ten, which is accepted. 0x02 has bit 1 set, so ARP response
  // passes.
  script({lanParameter(std::vector<uint8_t>(9, 0x02))});
  EXPECT_EQ(testArpResponse(1, IN_BAND), TEST_PASS);
}

// Each routine has its own length line, logged alone at ERROR level when its answer's length is
// refused.
const char* const MAC_LENGTH_LINE =
    "\n\tResponse data length for Get MAC Address parameter of Get LAN Config command-\n\t does not comply with IPMI "
    "Spec";
const char* const VLAN_ID_LENGTH_LINE =
    "\n\tResponse data length for VLANID parameter of Get LAN Config command-\n\t does not comply with IPMI Spec";
const char* const VLAN_PRIORITY_LENGTH_LINE =
    "\n\tResponse data length for VLAN Priority parameter of Get LAN Config command-\n\t does not comply with IPMI "
    "Spec";
const char* const IP_SOURCE_LENGTH_LINE =
    "\n\tResponse data length for IP source parameter of Get LAN Config command-\n\t does not comply with IPMI Spec";
const char* const CHANNEL_ACCESS_LENGTH_LINE =
    "\n\tResponse data length for Get Channel Access command-\n\t does not comply with IPMI Spec";
const char* const SESSION_INFO_LENGTH_LINE =
    "\n\tResponse data length for Get Session Info command-\n\t does not comply with IPMI Spec";

// An answer with completion code 0 that stops before a byte the routine reads.
struct ShortAnswer {
  // Used only in the failure trace to name the row.
  const char* routine;
  // A captureless lambda with fixed arguments, so one table can hold routines with different
  // signatures.
  TestResult (*run)();
  size_t dataBytes;  // the answer's length: the byte at this index is missing
  // The single ERROR message expected for this row.
  const char* lengthLine;
};

// Read together with the next test, the failing lengths show each routine's needs. MAC needs 7
// data bytes (revision plus six). VLAN ID needs 3. VLAN priority, both ARP routines and IP source
// need 2. Channel access needs 1, and session info needs 3.
const ShortAnswer SHORT_ANSWERS[] = {
    {"MAC address", [] { return testMacAddress(IN_BAND); }, 1, MAC_LENGTH_LINE},
    {"MAC address", [] { return testMacAddress(IN_BAND); }, 2, MAC_LENGTH_LINE},
    {"MAC address", [] { return testMacAddress(IN_BAND); }, 3, MAC_LENGTH_LINE},
    {"MAC address", [] { return testMacAddress(IN_BAND); }, 4, MAC_LENGTH_LINE},
    {"MAC address", [] { return testMacAddress(IN_BAND); }, 5, MAC_LENGTH_LINE},
    {"MAC address", [] { return testMacAddress(IN_BAND); }, 6, MAC_LENGTH_LINE},
    {"VLAN ID", [] { return checkVlanId(1, IN_BAND); }, 2, VLAN_ID_LENGTH_LINE},
    {"VLAN priority", [] { return checkVlanPriority(1, IN_BAND); }, 1, VLAN_PRIORITY_LENGTH_LINE},
    {"gratuitous ARP", [] { return testGratuitousArp(1, IN_BAND); }, 0, ARP_LENGTH_LINE},
    {"gratuitous ARP", [] { return testGratuitousArp(1, IN_BAND); }, 1, ARP_LENGTH_LINE},
    {"ARP response", [] { return testArpResponse(1, IN_BAND); }, 1, ARP_LENGTH_LINE},
    {"IP source", [] { return testIpSource(1, IN_BAND); }, 1, IP_SOURCE_LENGTH_LINE},
    {"channel access", [] { return testChannelAccess(1, IN_BAND); }, 0, CHANNEL_ACCESS_LENGTH_LINE},
    {"session info", [] { return testSessionInfo(); }, 1, SESSION_INFO_LENGTH_LINE},
    {"session info", [] { return testSessionInfo(); }, 2, SESSION_INFO_LENGTH_LINE},
};

// Accepted by the bounds, yet too short for the routine: FAIL with its length line, no verdict
// or value printed from a byte the controller did not send.
TEST_F(LanTest, AnswerWithoutAByteReadFailsWithTheLengthLine) {
  // Every byte of the answer, including the revision position, is 0x11, so only the length decides
  // the outcome.
  for (const ShortAnswer& c : SHORT_ANSWERS) {
    SCOPED_TRACE(testing::Message() << c.routine << ", " << c.dataBytes << " data bytes");
    script({answer(0, fake::bytes(c.dataBytes, 0x11))});
    EXPECT_EQ(c.run(), TEST_FAIL);
    EXPECT_EQ(messages(), (std::vector<Message>{{ERROR, c.lengthLine}}));
    nextCase();
  }
}

// The shortest answers that carry every byte read keep their verdicts.
TEST_F(LanTest, AnswerUpToTheLastByteReadIsJudged) {
  // One answer per routine, in call order. Each answer is the shortest that still holds the last
  // byte its routine reads.
  script({lanParameter({0x00, 0x0b, 0x1c, 0x2d, 0x3e, 0x4f}), lanParameter({0x05, 0x80}), lanParameter({0x07}),
          lanParameter({0x02}), lanParameter({0x02}), lanParameter({0x02}), answer(0, {0x02}),
          answer(0, {0x01, 0x0C, 0x03})});
  EXPECT_EQ(testMacAddress(IN_BAND), TEST_PASS);
  EXPECT_EQ(checkVlanId(1, IN_BAND), TEST_PASS);
  EXPECT_EQ(checkVlanPriority(1, IN_BAND), TEST_PASS);
  EXPECT_EQ(testGratuitousArp(1, IN_BAND), TEST_PASS);
  EXPECT_EQ(testArpResponse(1, IN_BAND), TEST_PASS);
  EXPECT_EQ(testIpSource(1, IN_BAND), TEST_PASS);
  EXPECT_EQ(testChannelAccess(1, IN_BAND), TEST_PASS);
  EXPECT_EQ(testSessionInfo(), TEST_PASS);
  // None of the eight routines logged a length line.
  EXPECT_FALSE(loggedAnywhere("does not comply"));
}

TEST_F(LanTest, VlanWithBothParametersEmptyFails) {
  // Both VLAN parameters come back with completion code 0 and no data. Each gets its length line
  // and its "does not support" line, and no VLAN state is printed.
  script({answer(0), answer(0)});
  EXPECT_EQ(testVlan(1, IN_BAND), TEST_FAIL);
  EXPECT_TRUE(logged(ERROR, VLAN_ID_LENGTH_LINE));
  EXPECT_TRUE(logged(ERROR, VLAN_PRIORITY_LENGTH_LINE));
  EXPECT_TRUE(logged(SUMMARY, "\n\tERROR : Platform does not support VLANID parameter"));
  EXPECT_TRUE(logged(SUMMARY, "\n\tERROR : Platform does not support VLAN Priority parameter"));
  EXPECT_FALSE(loggedAnywhere("VLAN is"));
}

TEST_F(LanTest, TransportFailureAbortsWithoutALine) {
  // A transport failure gives TEST_ABORTED and logs nothing at all.
  script({fake::transportFailure()});
  EXPECT_EQ(testChannelAccess(1, IN_BAND), TEST_ABORTED);
  EXPECT_TRUE(messages().empty());
}

// The routine takes no channel argument and always asks channel 1, parameter 5. The first byte
// prints alone: 0x00 as "00", 0x05 as "0x5", 0x1a as "0x1a". The other five bytes print as
// two-digit hex, in groups of one, two and two.
TEST_F(LanTest, MacAddressPrintsFourMessagesFromChannelOne) {
  const struct {
    std::vector<uint8_t> mac;
    const char* first;
  } cases[] = {{{0x00, 0x0b, 0x1c, 0x2d, 0x3e, 0x4f}, "00"},
               {{0x05, 0x0b, 0x1c, 0x2d, 0x3e, 0x4f}, "0x5"},
               {{0x1a, 0x0b, 0x1c, 0x2d, 0x3e, 0x4f}, "0x1a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    script({lanParameter(c.mac)});
    EXPECT_EQ(testMacAddress(IN_BAND), TEST_PASS);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].data, (std::vector<uint8_t>{0x01, 0x05, 0x00, 0x00}));
    EXPECT_EQ(messages(), (std::vector<Message>{{SUMMARY, std::string("\n\tMAC Address of Platform  (Hex) :\t") + c.first},
                                                {SUMMARY, "0b"},
                                                {SUMMARY, "1c2d"},
                                                {SUMMARY, "3e4f"}}));
    nextCase();
  }
}

TEST_F(LanTest, MacAddressRefusedReportsItsCaption) {
  // A refused MAC read returns the completion code 0xC1 and logs the parameter-5 caption.
  script({answer(0xC1)});
  EXPECT_EQ(testMacAddress(IN_BAND), 0xC1);
  EXPECT_TRUE(logged(SUMMARY, "\n\tGet LAN Config for parameter-5 MAC Address \n\t\t failed -  "));
}

// Headers and support lines that testVlan prints around each of its two parameter reads.
const char* const VLAN_HEADER_1 = "\n\tVerify support for the following parameters in the \n\t\tSet/Get LAN Configuration Command:";
const char* const VLAN_HEADER_2 = "\n\n\t1. VLANID - Parameter 20";
const char* const VLAN_HEADER_3 = "\n\n\t2. VLAN Priority - Parameter 21";
const char* const VLAN_ID_OK = "\n\tPlatform supports VLANID parameter in Get LAN Configuration command.";
const char* const VLAN_PRIORITY_OK =
    "\n\tPlatform supports VLAN priority parameter in \n\t\tSet/Get LAN Configuration command.";

// testVlan reads parameter 20 (0x14) and then 21 (0x15) on the given channel, and passes whatever
// the values are. Bit 7 of the VLAN ID's second byte decides enabled: 0x80 means enabled and 0x00
// means disabled. The priority prints in hex without a prefix, so 0x80 shows as "80" and 0x07 as
// "7".
TEST_F(LanTest, VlanReadsBothParametersWhateverTheirValues) {
  script({lanParameter({0x05, 0x80}), lanParameter({0x80})});
  EXPECT_EQ(testVlan(1, IN_BAND), TEST_PASS);
  EXPECT_EQ(sent()[0].data, (std::vector<uint8_t>{0x01, 0x14, 0x00, 0x00}));
  EXPECT_EQ(sent()[1].data, (std::vector<uint8_t>{0x01, 0x15, 0x00, 0x00}));
  EXPECT_EQ(messages(), (std::vector<Message>{{SUMMARY, VLAN_HEADER_1},
                                              {SUMMARY, VLAN_HEADER_2},
                                              {DETAILS, "\n\tVLAN is enabled in Platform"},
                                              {SUMMARY, VLAN_ID_OK},
                                              {SUMMARY, VLAN_HEADER_3},
                                              {DETAILS, "\n\tCurrent VLAN Priority is 80"},
                                              {SUMMARY, VLAN_PRIORITY_OK}}));
  // Resets the log, script and requests before the second run.
  nextCase();
  script({lanParameter({0x85, 0x00}), lanParameter({0x07})});
  EXPECT_EQ(testVlan(1, IN_BAND), TEST_PASS);
  EXPECT_TRUE(logged(DETAILS, "\n\tVLAN is disabled in Platform"));
  EXPECT_TRUE(logged(DETAILS, "\n\tCurrent VLAN Priority is 7"));
}

TEST_F(LanTest, VlanPriorityRefusedIsFailNotTheCode) {
  // Unlike the single-parameter routines, testVlan returns TEST_FAIL when the priority is refused
  // with 0x80, not the code itself.
  script({lanParameter({0x00, 0x00}), answer(0x80)});
  EXPECT_EQ(testVlan(1, IN_BAND), TEST_FAIL);
  EXPECT_TRUE(logged(SUMMARY, "\n\tERROR : Platform does not support VLAN Priority parameter"));
  EXPECT_TRUE(logged(SUMMARY, "\n\tGet LAN Config for parameter VLAN Priority \n\t\t failed -  "));
}

TEST_F(LanTest, VlanIdLostStillReadsThePriorityAndAborts) {
  // Losing the VLAN ID answer does not stop the priority request. The result is TEST_ABORTED even
  // though the priority was then refused.
  script({fake::transportFailure(), answer(0x80)});
  EXPECT_EQ(testVlan(1, IN_BAND), TEST_ABORTED);
  EXPECT_EQ(sent().size(), 2u);
  EXPECT_TRUE(logged(SUMMARY, "\n\t VLANID Test failed due to network issues, check transport and re-run test"));
  EXPECT_TRUE(logged(SUMMARY, "\n\tERROR : Platform does not support VLAN Priority parameter"));
}

TEST_F(LanTest, VlanIdTooLongFailsWithItsLengthLine) {
  // Ten bytes plus the revision make the VLAN ID too long, which counts as unsupported. The
  // priority is still read, and the result is FAIL.
  script({lanParameter(std::vector<uint8_t>(10, 0)), lanParameter({0x00})});
  EXPECT_EQ(testVlan(1, IN_BAND), TEST_FAIL);
  EXPECT_TRUE(logged(ERROR, "\n\tResponse data length for VLANID parameter of Get LAN Config command-\n\t does not "
                            "comply with IPMI Spec"));
  EXPECT_TRUE(logged(SUMMARY, "\n\tERROR : Platform does not support VLANID parameter"));
}

TEST_F(LanTest, SessionInfoPrintsBothCountsInDecimal) {
  // The counts in bytes 1 and 2 print in decimal, so 0x0C becomes 12 and 0x03 becomes 3. A fourth
  // byte is accepted and ignored.
  script({answer(0, {0x01, 0x0C, 0x03, 0x01})});
  EXPECT_EQ(testSessionInfo(), TEST_PASS);
  EXPECT_EQ(messages(), (std::vector<Message>{{SUMMARY, " Platform allows maximum sessions of 12\n"},
                                              {SUMMARY, "Currently 3 sessions established \n "}}));
}

TEST_F(LanTest, SessionInfoRefusedStoresTheCode) {
  // A refusal returns the code 0xD4, with the caption and the code's meaning logged as separate
  // messages.
  script({answer(0xD4)});
  EXPECT_EQ(testSessionInfo(), 0xD4);
  EXPECT_TRUE(logged(SUMMARY, "\n\tGet Session Info command failed \n\t\t failed -  "));
  EXPECT_TRUE(logged(SUMMARY, "Cannot execute command due to insufficient privilege level"));
}

TEST_F(LanTest, SessionInfoTooLongFails) {
  // Twenty-one data bytes is too long: FAIL, with the length line as the only message.
  script({answer(0, std::vector<uint8_t>(21, 0))});
  EXPECT_EQ(testSessionInfo(), TEST_FAIL);
  EXPECT_EQ(messages(), (std::vector<Message>{
                            {ERROR, "\n\tResponse data length for Get Session Info command-\n\t does not comply with "
                                    "IPMI Spec"}}));
}

}  // namespace
