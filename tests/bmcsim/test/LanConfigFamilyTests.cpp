// The LAN configuration, SOL, serial and user families in process: default controller,
// scenario keys, refusals.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Commands.h"
#include "Wire.h"
#include "ScenarioError.h"

namespace bmcsim {
namespace {

// Holds only network function, command and data; ask() adds LUN 0 and responder address 20h.
struct Request {
  uint8_t netFn, cmd;
  Bytes data;
};

// An empty JSON string leaves the default scenario as it is; any other text is loaded over it, so
// each case names only the keys it changes. executeCommand looks the command up in the registry,
// so privilege and length checks take part as they would on the wire.
IpmiReply ask(const std::string& scenarioJson, const Request& request, Transport transport = Transport::Inband) {
  Scenario s = defaultScenario();
  if (!scenarioJson.empty()) loadScenarioText(scenarioJson, s);
  Controller bmc(s);
  CommandContext context{bmc, transport};
  return executeCommand(IpmiRequest{request.netFn, 0, request.cmd, 0x20, request.data}, context);
}

// Each parameter request sends the channel byte, the parameter and two zero bytes. That makes four
// bytes, and LanShortRequest, which has three, is refused with C7h.
Request lanParameter(uint8_t channelByte, uint8_t parameter) { return {netfn::kTransport, 0x02, {channelByte, parameter, 0, 0}}; }
Request solParameter(uint8_t channelByte, uint8_t parameter) { return {netfn::kTransport, 0x22, {channelByte, parameter, 0, 0}}; }
Request serialParameter(uint8_t channelByte, uint8_t parameter) {
  return {netfn::kTransport, 0x11, {channelByte, parameter, 0, 0}};
}
// Its second byte picks the settings: 80h gives the volatile ones and 40h the non-volatile ones in
// the cases below, and 00h is refused.
Request channelAccess(uint8_t channelByte, uint8_t which) { return {netfn::kApp, 0x41, {channelByte, which}}; }

// A row of the table holds the expected completion code and reply data for one request against the
// default controller with the scenario text applied.
struct Case {
  const char* name;
  const char* scenario;
  Request request;
  uint8_t cc;
  Bytes data;
};

// Lets gtest print a failing case by its name and not as a raw dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ConfigCommands : public ::testing::TestWithParam<Case> {};

// Replies are compared as hex strings so that a failure shows bytes that can be read.
TEST_P(ConfigCommands, Answer) {
  const Case& c = GetParam();
  IpmiReply reply = ask(c.scenario, c.request);
  EXPECT_EQ(reply.completionCode, c.cc);
  EXPECT_EQ(toHex(reply.data), toHex(c.data));
}

// In the defaults, LAN and serial replies open with 11h and SOL replies with 01h, ahead of the
// parameter bytes; channel byte 81h gives only that first byte. A scenario parameter replaces only
// that parameter (LanScenarioKeepsOtherParameters), and a new channel number such as 3 gets a
// table of its own. Channel 2, channel 0Eh in band and SOL channel FFh are all refused with CCh.
// The user name comes back padded with zeros to 16 bytes.
const Case CASES[] = {
    {"LanIpSourceStatic", "", lanParameter(1, 4), 0x00, {0x11, 0x01}},
    {"LanMac", "", lanParameter(1, 5), 0x00, {0x11, 0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}},
    {"LanArpResponsesOnly", "", lanParameter(1, 10), 0x00, {0x11, 0x02}},
    {"LanVlanIdDisabled", "", lanParameter(1, 20), 0x00, {0x11, 0x00, 0x00}},
    {"LanVlanPriority", "", lanParameter(1, 21), 0x00, {0x11, 0x00}},
    {"LanRevisionOnly", "", lanParameter(0x81, 5), 0x00, {0x11}},
    {"LanUnknownParameter", "", lanParameter(1, 0x60), 0x80, {}},
    {"LanOtherChannel", "", lanParameter(2, 4), 0xCC, {}},
    {"LanThisChannelInBand", "", lanParameter(0x0E, 4), 0xCC, {}},
    {"LanShortRequest", "", {netfn::kTransport, 0x02, {1, 4, 0}}, 0xC7, {}},
    {"LanScenarioParameter", R"({"lanConfig": {"1": {"parameters": {"4": "12", "21": "80"}}}})", lanParameter(1, 4),
     0x00, {0x11, 0x12}},
    {"LanScenarioKeepsOtherParameters", R"({"lanConfig": {"1": {"parameters": {"4": "12"}}}})", lanParameter(1, 10),
     0x00, {0x11, 0x02}},
    {"LanScenarioNewChannel", R"({"lanConfig": {"3": {"parameters": {"10": "01"}}}})", lanParameter(3, 10), 0x00,
     {0x11, 0x01}},
    {"AccessVolatile", "", channelAccess(1, 0x80), 0x00, {0x22, 0x04}},
    {"AccessNonVolatile", R"({"lanConfig": {"1": {"nonVolatileAccess": "03 02"}}})", channelAccess(1, 0x40), 0x00,
     {0x03, 0x02}},
    {"AccessScenarioVolatile", R"({"lanConfig": {"1": {"volatileAccess": "06"}}})", channelAccess(1, 0x80), 0x00,
     {0x06}},
    {"AccessReservedSelector", "", channelAccess(1, 0x00), 0xCC, {}},
    {"AccessOtherChannel", "", channelAccess(5, 0x80), 0xCC, {}},
    {"SolSetInProgress", "", solParameter(1, 0), 0x00, {0x01, 0x00}},
    {"SolRetry", "", solParameter(1, 4), 0x00, {0x01, 0x07, 0x32}},
    {"SolVolatileBitRate", "", solParameter(1, 6), 0x00, {0x01, 0x0A}},
    {"SolChannelFF", "", solParameter(0xFF, 0), 0xCC, {}},
    {"SolScenario", R"({"sol": {"parameters": {"2": "c4"}}})", solParameter(1, 2), 0x00, {0x01, 0xC4}},
    {"SolScenarioChannel", R"({"sol": {"channel": 3}})", solParameter(3, 1), 0x00, {0x01, 0x01}},
    {"SerialConnectionMode", "", serialParameter(2, 3), 0x00, {0x11, 0x85}},
    {"SerialMessaging", "", serialParameter(2, 7), 0x00, {0x11, 0x00, 0x0A}},
    {"SerialTerminalMode", "", serialParameter(2, 0x1D), 0x00, {0x11, 0x21, 0x11}},
    {"SerialOnTheLanChannel", "", serialParameter(1, 3), 0xCC, {}},
    {"SerialScenario", R"({"serial": {"parameters": {"3": "80"}}})", serialParameter(2, 3), 0x00, {0x11, 0x80}},
    {"UserAccessAdmin", R"({"users": [{"name": "op", "password": "pw", "privilege": "operator"}]})",
     {netfn::kApp, 0x44, {0x01, 0x01}}, 0x00, {0x0A, 0x41, 0x00, 0x13}},
    {"UserAccessNobody", "", {netfn::kApp, 0x44, {0x01, 0x02}}, 0x00, {0x0A, 0x00, 0x00, 0x0F}},
    {"UserAccessOutOfRange", "", {netfn::kApp, 0x44, {0x01, 0x0B}}, 0xCC, {}},
    {"UserName", R"({"users": [{"name": "op", "password": "pw"}]})", {netfn::kApp, 0x46, {0x01}}, 0x00,
     {'o', 'p', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

// Names each instance after its case, so a failure reads Families/ConfigCommands.Answer/LanMac,
// for instance.
INSTANTIATE_TEST_SUITE_P(Families, ConfigCommands, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Channel 0Eh stands for the channel the request came in on. In band it is refused
// (LanThisChannelInBand); over LAN it is channel 1 and needs operator privilege, so a request
// outside a session or at user level gets kInsufficientPrivilege.
TEST(ConfigCommands, ThisChannelOverTheLanIsTheLanChannel) {
  EXPECT_EQ(ask("", lanParameter(0x0E, 4), Transport::Lan).completionCode, cc::kInsufficientPrivilege)
      << "outside a session";
  Scenario s = defaultScenario();
  Controller bmc(s);
  // The session is never opened through the table. It only carries the privilege the dispatcher
  // checks, and because the context holds its address, lowering session.privilege in place affects
  // the next call.
  Session session;
  session.privilege = privilege::kOperator;
  CommandContext context{bmc, Transport::Lan, &session};
  IpmiReply reply = executeCommand(IpmiRequest{netfn::kTransport, 0, 0x02, 0x20, {0x0E, 4, 0, 0}}, context);
  EXPECT_EQ(reply.completionCode, cc::kOk);
  EXPECT_EQ(reply.data, (Bytes{0x11, 0x01}));
  session.privilege = privilege::kUser;
  EXPECT_EQ(executeCommand(IpmiRequest{netfn::kTransport, 0, 0x02, 0x20, {0x0E, 4, 0, 0}}, context).completionCode,
            cc::kInsufficientPrivilege);
}

// Three sessions are opened and two are marked active. The in-band reply counts only the active
// ones, 2 of 8 possible, although the request itself has no session.
TEST(SessionInfo, InBandCountsTheLanSessions) {
  Scenario s = defaultScenario();
  Controller bmc(s);
  for (int i = 0; i < 3; ++i) bmc.sessions().open(Peer{}, Clock::now());
  bmc.sessions().findByHandle(1)->state = Session::State::Active;
  bmc.sessions().findByHandle(2)->state = Session::State::Active;  // the third is still being opened
  CommandContext context{bmc, Transport::Inband};
  IpmiReply reply = executeCommand(IpmiRequest{netfn::kApp, 0, 0x3D, 0x20, {0x01}}, context);
  EXPECT_EQ(reply.completionCode, cc::kOk);
  ASSERT_GE(reply.data.size(), 3u);
  EXPECT_EQ(reply.data[1], 8) << "possible sessions";
  EXPECT_EQ(reply.data[2], 2) << "active sessions";
  // With session index 0 an in-band request has no current session, so the reply stops after three
  // bytes: 0, 8 possible and 2 active.
  EXPECT_EQ(executeCommand(IpmiRequest{netfn::kApp, 0, 0x3D, 0x20, {0x00}}, context).data, (Bytes{0, 8, 2}))
      << "no current session in band";
}

// Reads the default scenario's DCMI parameters directly, without a controller: the third byte of
// parameter 1 and the whole of parameter 4.
TEST(ConfigDefaults, TheSerialChannelIsAnnouncedWithTerminalMode) {
  Scenario s = defaultScenario();
  ASSERT_GE(s.dcmi.parameters[1].size(), 3u);
  EXPECT_EQ(s.dcmi.parameters[1][2], 0x0B) << "in-band KCS, serial TMODE, primary LAN";
  EXPECT_EQ(s.dcmi.parameters[4], (Bytes{0x01, 0xFF, 0x02}));
}

// scenarioError gives the error text for a scenario. Each case checks only for a substring: the
// dotted path of the key at fault and, where given, the reason. Channel keys above 15, unknown
// keys, bad hex, a wrong type and an out-of-range channel are each named by path.
TEST(ConfigScenario, ErrorsNameTheKey) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"lanConfig": {"1": {"mac": "00"}}})", "lanConfig.1: unknown key \"mac\""},
      {R"({"lanConfig": {"16": {}}})", "lanConfig.16: key 16 above 15"},
      {R"({"lanConfig": {"1": {"parameters": {"4": "zz"}}}})", "lanConfig.1.parameters.4"},
      {R"({"lanConfig": {"1": {"volatileAccess": 2}}})", "lanConfig.1.volatileAccess"},
      {R"({"sol": {"parameters": {"x": "01"}}})", "sol.parameters.x"},
      {R"({"serial": {"channel": 300}})", "serial.channel"},
      {R"({"serial": {"speed": 1}})", "serial: unknown key \"speed\""},
  };
  for (const auto& c : cases) {
    std::string error = scenarioError(c.json);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.json << " -> " << error;
  }
}

}  // namespace
}  // namespace bmcsim
