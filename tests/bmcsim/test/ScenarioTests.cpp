// Reading scenario files: every knob lands where the controller reads it, and mistakes are named.
#include <gtest/gtest.h>

#include "Scenario.h"
#include "Wire.h"
#include "ScenarioError.h"

namespace bmcsim {
namespace {

TEST(Scenario, DefaultsDescribeAConformantController) {
  Scenario s = defaultScenario();
  EXPECT_EQ(s.cipherSuites, (std::vector<uint8_t>{0, 1, 2, 3, 6, 7, 8, 11, 12}));
  EXPECT_EQ(s.dcmi.parameters[1], (Bytes{0x0F, 0x01, 0x0B}));  // identification, SEL, chassis power, temperature; power management; KCS, serial TMODE, primary LAN
  EXPECT_EQ(s.dcmi.parameters[3], (Bytes{0x20, 0x00}));
  EXPECT_EQ(s.dcmi.parameters[4], (Bytes{0x01, 0xFF, 0x02}));
  EXPECT_EQ(s.deviceId.size(), 15u);
  EXPECT_EQ(s.systemGuid.size(), 16u);
  ASSERT_TRUE(s.assetTag);
  for (uint8_t b : *s.assetTag) EXPECT_LT(b, 0x80);
}

TEST(Scenario, ReadsUsersStateAndRules) {
  Scenario s = defaultScenario();
  loadScenarioText(R"({
    "users": [{"name": "op", "password": "pw", "privilege": "operator"}, {"name": "cb", "privilege": 1}],
    "bmcKey": "0102030405060708090a0b0c0d0e0f1011121314", "kgStatus": true,
    "maxSessions": 2, "sessionTimeoutSeconds": 5, "log": "/tmp/x.log",
    "dcmi": {"groupExtension": "DD", "parameters": {"1": "01 00 08"}},
    "assetTagHex": "41 a9", "cipherSuites": [0, 3, 17],
    "replies": [
      {"netFn": "2c", "cmd": 1, "requestData": "dc 01", "completionCode": "0xC1"},
      {"netFn": 6, "cmd": 1, "drop": 2},
      {"netFn": 6, "cmd": "37", "length": 15, "patch": {"0": "ff"}, "delayMs": 200, "times": 1},
      {"handshake": "rakp2", "corruptDigest": true},
      {"netFn": 6, "cmd": 1, "repeatAfterMs": 50, "replay": 2, "floodMs": 60000, "replayEarlierSession": true}
    ]})", s);
  ASSERT_EQ(s.users.size(), 2u);
  EXPECT_EQ(s.users[0].privilegeLimit, privilege::kOperator);
  EXPECT_EQ(s.users[1].privilegeLimit, privilege::kCallback);
  EXPECT_EQ(s.bmcKey.size(), 20u);
  EXPECT_EQ(s.kgStatus, true);
  EXPECT_EQ(s.maxSessions, 2u);
  EXPECT_EQ(s.dcmi.groupExtension, 0xDD);
  EXPECT_EQ(s.dcmi.parameters[1], (Bytes{0x01, 0x00, 0x08}));
  EXPECT_EQ(s.dcmi.parameters[2].size(), 4u);  // the others keep their defaults
  EXPECT_EQ(*s.assetTag, (Bytes{0x41, 0xA9}));
  EXPECT_EQ(s.cipherSuites, (std::vector<uint8_t>{0, 3, 17}));
  ASSERT_EQ(s.rules.size(), 5u);
  EXPECT_EQ(s.rules[0].requestPrefix, (Bytes{0xDC, 0x01}));
  EXPECT_EQ(s.rules[0].completionCode, 0xC1);
  EXPECT_FALSE(s.rules[0].usesLeft);
  EXPECT_TRUE(s.rules[1].drop);
  EXPECT_EQ(s.rules[1].usesLeft, 2u);
  EXPECT_EQ(s.rules[2].length, 15u);
  EXPECT_EQ(s.rules[2].usesLeft, 1u);
  EXPECT_EQ(s.rules[2].delayMs, 200u);
  EXPECT_EQ(s.rules[3].step, HandshakeStep::Rakp2);
  EXPECT_TRUE(s.rules[3].corruptDigest);
  EXPECT_EQ(s.rules[4].repeatAfterMs, 50u);
  EXPECT_TRUE(s.rules[4].replay);
  EXPECT_EQ(s.rules[4].usesLeft, 2u);
  EXPECT_EQ(s.rules[4].floodMs, 60000u);
  EXPECT_TRUE(s.rules[4].replayEarlierSession);
}

// The stray of a rule is its bytes, zero-padded to straySize when given.
TEST(Scenario, StrayAheadIsPaddedToStraySize) {
  struct Case {
    const char* rule;
    Bytes stray;
  } cases[] = {
      {R"({"handshake": "openSession", "strayAhead": ""})", {}},
      {R"({"netFn": "06", "cmd": "01", "strayAhead": "06 00 ff"})", {0x06, 0x00, 0xFF}},
      {R"({"strayAhead": "06 00 ff", "straySize": 3})", {0x06, 0x00, 0xFF}},
      {R"({"handshake": "rakp2", "strayAhead": "05 00", "straySize": 4})", {0x05, 0x00, 0x00, 0x00}},
      {R"({"strayAhead": "", "straySize": 2})", {0x00, 0x00}},
  };
  for (const Case& c : cases) {
    Scenario s = defaultScenario();
    loadScenarioText(std::string(R"({"replies": [)") + c.rule + "]}", s);
    ASSERT_TRUE(s.rules.at(0).strayAhead) << c.rule;
    EXPECT_EQ(toHex(*s.rules[0].strayAhead), toHex(c.stray)) << c.rule;
  }
  Scenario s = defaultScenario();
  loadScenarioText(R"({"replies": [{"strayAhead": "06 00 ff 07 06", "straySize": 1400}, {}]})", s);
  EXPECT_EQ(s.rules[0].strayAhead->size(), 1400u);
  EXPECT_FALSE(s.rules[1].strayAhead);
}

TEST(Scenario, MistakesAreNamed) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"{", "not valid JSON"},
      {R"({"user": []})", "unknown key \"user\""},
      {R"({"replies": [{"netFn": 7, "cmd": 1}]})", "request (even) network function"},
      {R"({"replies": [{"netfn": 6}]})", "unknown key \"netfn\""},
      {R"({"replies": [{"handshake": "rakp3"}]})", "\"openSession\", \"rakp2\" or \"rakp4\""},
      {R"({"bmcKey": "0102"})", "20 bytes"},
      {R"({"users": [{"name": "12345678901234567"}]})", "longer than 16"},
      {R"({"cipherSuites": [20]})", "no standard cipher suite 20"},
      {R"({"replies": [{"cmd": "xyz"}]})", "hexadecimal"},
      {R"({"maxSessions": "nope"})", "hexadecimal"},
      // A family's key is read by its family, and only the families' keys join the top level.
      {R"({"noSuchFamily": {}})", "scenario: top level: unknown key \"noSuchFamily\""},
      {R"({"dcmi": {"groupExtensionId": "dc"}})", "scenario: dcmi: unknown key \"groupExtensionId\""},
      {R"({"dcmi": {"parameters": {"x": "01"}}})", "scenario: dcmi.parameters.x: key \"x\" is not a decimal"},
      {R"({"dcmi": {"majorVersion": 256}})", "scenario: dcmi.majorVersion: value above 255"},
      {R"({"dcmi": []})", "scenario: dcmi: expected an object"},
      {R"({"replies": [{"repeatAfterMs": 0}]})", "scenario: replies[0].repeatAfterMs: value below 1"},
      {R"({"replies": [{"repeatAfterMs": 600001}]})", "scenario: replies[0].repeatAfterMs: value above 600000"},
      {R"({"replies": [{"floodMs": 0}]})", "scenario: replies[0].floodMs: value below 1"},
      {R"({"replies": [{"floodMs": 60001}]})", "scenario: replies[0].floodMs: value above 60000"},
      {R"({"replies": [{"floodMs": true}]})", "scenario: replies[0].floodMs: expected a number"},
      {R"({"replies": [{"replay": "yes"}]})", "scenario: replies[0].replay: expected a hexadecimal number"},
      {R"({"replies": [{}, {"handshake": "rakp2", "replay": true}]})",
       "scenario: replies[1]: \"replay\", \"replayEarlierSession\" and \"floodMs\" are for IPMI replies"},
      {R"({"replies": [{"handshake": "openSession", "floodMs": 5}]})", "not for the handshake"},
      {R"({"replies": [{"handshake": "rakp4", "replayEarlierSession": true}]})", "not for the handshake"},
      {R"({"replies": [{"replayEarlierSession": true, "strayAhead": "05"}]})",
       "scenario: replies[0]: \"replayEarlierSession\" and \"strayAhead\" would both send a datagram"},
      {R"({"replies": [{"straySize": 40}]})", "scenario: replies[0]: \"straySize\" needs \"strayAhead\""},
      {R"({"replies": [{"strayAhead": "05 0"}]})", "scenario: replies[0].strayAhead: not a string of hexadecimal"},
      {R"({"replies": [{"strayAhead": 5}]})", "scenario: replies[0].strayAhead: expected a string"},
      {R"({"replies": [{"strayAhead": "05", "straySize": 0}]})", "scenario: replies[0].straySize: value below 1"},
      {R"({"replies": [{"strayAhead": "05", "straySize": 1401}]})", "replies[0].straySize: value above 1400"},
      {R"({"replies": [{"strayAhead": "05 00 ff", "straySize": 2}]})",
       "scenario: replies[0].straySize: below the 3 bytes of \"strayAhead\""},
  };
  for (const Case& c : cases) {
    std::string error = scenarioError(c.text);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
  }
  std::string tooLong = R"({"replies": [{"strayAhead": ")" + std::string(2 * 1401, '0') + R"("}]})";
  EXPECT_NE(scenarioError(tooLong).find("scenario: replies[0].strayAhead: longer than 1400 bytes"), std::string::npos);
}

}  // namespace
}  // namespace bmcsim
