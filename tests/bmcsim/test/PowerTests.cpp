// The power management family in process: the replies byte for byte, the state that Set
// and Activate/Deactivate Power Limit leave (refused or not by a reply rule), the range codes
// and the scenario keys.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "Commands.h"
#include "Inband.h"
#include "Scenario.h"
#include "ScenarioError.h"

namespace bmcsim {
namespace {

// Group extension byte that opens every request and every reply of this family.
const uint8_t DC = 0xDC;

// Builds a Controller in process and sends it power commands directly, with no network involved.
class PowerFamily : public ::testing::Test {
 protected:
  // Starts from the default scenario and overlays json, so keys left out keep their defaults. Each
  // call builds a fresh Controller, which drops any state left by earlier commands.
  void load(const std::string& json) {
    Scenario s = defaultScenario();
    loadScenarioText(json, s);
    bmc = std::make_unique<Controller>(s);
  }

  // Builds an in-band request with netFn 2C and rsAddr 20 and runs it through executeCommand. A
  // send before any load uses an empty scenario.
  IpmiReply send(uint8_t cmd, Bytes data) {
    if (!bmc) load("{}");
    CommandContext context{*bmc, Transport::Inband};
    IpmiRequest request;
    request.netFn = 0x2C;
    request.cmd = cmd;
    request.rsAddr = 0x20;
    request.data = std::move(data);
    return executeCommand(request, context);
  }

  uint8_t readingState() {
    // Mode 01 is the only mode served, as MalformedRequests checks.
    IpmiReply reply = send(0x02, {DC, 0x01, 0x00, 0x00});
    // The 18-byte reply ends in the state byte, whose bit 6 (0x40) is set while the limit counts
    // as active.
    EXPECT_EQ(reply.data.size(), 18u);
    // Returning 0xFF for an empty reply lets the comparison fail instead of calling back() on an
    // empty vector.
    return reply.data.empty() ? 0xFF : reply.data.back();
  }

  std::unique_ptr<Controller> bmc;
};

TEST_F(PowerFamily, PowerReadingCarriesTheScenarioValues) {
  load(R"({"power": {"readings": {"current": 300, "minimum": 1, "maximum": 65535, "average": 258},
                     "timestamp": "01020304", "reportingPeriodMs": 1000, "active": true}})");
  IpmiReply reply = send(0x02, {DC, 0x01, 0x00, 0x00});
  EXPECT_EQ(reply.completionCode, 0x00);
  // The 16-bit values are little-endian: 300 is 2C 01, 1 is 01 00, 65535 is FF FF and 258 is 02
  // 01. The timestamp 01020304 comes out reversed, 1000 ms comes out as E8 03 00 00, and the state
  // is 40 because active is true.
  EXPECT_EQ(reply.data, (Bytes{DC, 0x2C, 0x01, 0x01, 0x00, 0xFF, 0xFF, 0x02, 0x01, 0x04, 0x03, 0x02, 0x01, 0xE8, 0x03,
                               0x00, 0x00, 0x40}));
}

TEST_F(PowerFamily, LimitIsStoredAndItsActivationShowsInTheReading) {
  // Default limit: 400 W (90 01), 6000 ms (70 17 00 00) and 10 s (0A 00), and not active.
  EXPECT_EQ(send(0x03, {DC, 0x00, 0x00}).data,
            (Bytes{DC, 0x00, 0x00, 0x00, 0x90, 0x01, 0x70, 0x17, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00}));
  EXPECT_EQ(readingState(), 0x00);

  // The set request carries the same fields as the get reply, after one more zero byte: 11, then
  // 500 W (F4 01), 1000 ms (E8 03 00 00) and 60 s (3C 00).
  IpmiReply set = send(0x04, {DC, 0, 0, 0, 0x11, 0xF4, 0x01, 0xE8, 0x03, 0x00, 0x00, 0, 0, 0x3C, 0x00});
  EXPECT_EQ(set.completionCode, 0x00);
  EXPECT_EQ(set.data, Bytes{DC});
  EXPECT_EQ(send(0x03, {DC, 0x00, 0x00}).data,
            (Bytes{DC, 0x00, 0x00, 0x11, 0xF4, 0x01, 0xE8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x3C, 0x00}));

  // Activate (01) and then deactivate (00) flip only bit 6 of the reading state.
  EXPECT_EQ(send(0x05, {DC, 0x01, 0x00, 0x00}).data, Bytes{DC});
  EXPECT_EQ(readingState(), 0x40);
  EXPECT_EQ(send(0x05, {DC, 0x00, 0x00, 0x00}).data, Bytes{DC});
  EXPECT_EQ(readingState(), 0x00);
}

TEST_F(PowerFamily, NoLimitSet) {
  load(R"({"power": {"limit": null}})");
  // The family's own codes are DCMI answers, with the group extension.
  IpmiReply none = send(0x03, {DC, 0x00, 0x00});
  EXPECT_EQ(none.completionCode, 0x80);
  EXPECT_EQ(none.data, Bytes{DC});
  // Activation needs a stored limit, while deactivation succeeds without one.
  EXPECT_EQ(send(0x05, {DC, 0x01, 0x00, 0x00}).completionCode, 0x80);
  EXPECT_EQ(send(0x05, {DC, 0x00, 0x00, 0x00}).completionCode, 0x00);
  EXPECT_EQ(readingState(), 0x00);
  // A Set Power Limit sets one.
  EXPECT_EQ(send(0x04, {DC, 0, 0, 0, 0x00, 0x2C, 0x01, 0xE8, 0x03, 0x00, 0x00, 0, 0, 0x01, 0x00}).completionCode, 0x00);
  EXPECT_EQ(send(0x03, {DC, 0x00, 0x00}).completionCode, 0x00);
}

// Each range refuses with its own code and leaves the stored limit as it was.
TEST_F(PowerFamily, RangesRefuseWithTheirCodes) {
  // The sampling bounds are hex strings, 0a to 14, that is 10 to 20 s, while watts and
  // milliseconds are decimal.
  load(R"({"power": {"ranges": {"watts": [100, 500], "correctionTimeMs": [1000, 2000],
                                "samplingPeriodSeconds": ["0a", "14"]}}})");
  struct {
    Bytes request;
    uint8_t code;
  } cases[] = {
      {{DC, 0, 0, 0, 0, 0xF5, 0x01, 0xE8, 0x03, 0, 0, 0, 0, 0x0A, 0}, 0x84},  // 501 W
      {{DC, 0, 0, 0, 0, 0x63, 0x00, 0xE8, 0x03, 0, 0, 0, 0, 0x0A, 0}, 0x84},  // 99 W
      {{DC, 0, 0, 0, 0, 0xF4, 0x01, 0xD1, 0x07, 0, 0, 0, 0, 0x0A, 0}, 0x85},  // 2001 ms
      {{DC, 0, 0, 0, 0, 0xF4, 0x01, 0xD0, 0x07, 0, 0, 0, 0, 0x09, 0}, 0x89},  // 9 s
      {{DC, 0, 0, 0, 0, 0xF4, 0x01, 0xD0, 0x07, 0, 0, 0, 0, 0x15, 0}, 0x89},  // 21 s
      {{DC, 0, 0, 0, 0, 0xF4, 0x01, 0xE8, 0x03, 0, 0, 0, 0, 0x14, 0}, 0x00},  // 500 W, 1000 ms, 20 s
  };
  for (const auto& c : cases) {
    IpmiReply reply = send(0x04, c.request);
    // The low byte of the watts labels a failing case. Every case, whether refused or not, answers
    // with the DC byte alone.
    EXPECT_EQ(reply.completionCode, c.code) << int(c.request[5]);
    EXPECT_EQ(reply.data, Bytes{DC});
  }
  // Only the last case was stored. The refused sets left the default alone until 500 W, 1000 ms
  // and 20 s were accepted.
  Bytes limit = send(0x03, {DC, 0x00, 0x00}).data;
  EXPECT_EQ(limit, (Bytes{DC, 0, 0, 0x00, 0xF4, 0x01, 0xE8, 0x03, 0, 0, 0, 0, 0x14, 0x00}));
}

// Bit 6 of the reading state fixed by the scenario, whatever the activation.
TEST_F(PowerFamily, ActiveBitCanBeFixed) {
  // Each load builds a new Controller, so each setting of activeBit starts from a fresh state.
  load(R"({"power": {"active": true, "activeBit": "clear"}})");
  EXPECT_EQ(readingState(), 0x00);
  load(R"({"power": {"activeBit": "set"}})");
  EXPECT_EQ(readingState(), 0x40);
  // With set, deactivation succeeds but the bit stays at 40.
  EXPECT_EQ(send(0x05, {DC, 0x00, 0x00, 0x00}).completionCode, 0x00);
  EXPECT_EQ(readingState(), 0x40);
  load(R"({"power": {"activeBit": "follows"}})");
  // With follows, the bit tracks the activation again.
  EXPECT_EQ(send(0x05, {DC, 0x01, 0x00, 0x00}).completionCode, 0x00);
  EXPECT_EQ(readingState(), 0x40);
}

// Through the reply rules: a refused Set or Activate/Deactivate Power Limit leaves the limit and
// its activation as they were; a lost or mangled reply leaves the command done.
TEST(PowerRules, RefusalsChangeNothingLostRepliesLeaveTheCommandDone) {
  Scenario s = defaultScenario();
  loadScenarioText(R"({"replies": [
      {"netFn": "2c", "cmd": "04", "completionCode": "d5", "times": 1},
      {"netFn": "2c", "cmd": "05", "requestData": "dc 01", "completionCode": "c0", "times": 1},
      {"netFn": "2c", "cmd": "05", "requestData": "dc 01", "drop": true, "times": 1},
      {"netFn": "2c", "cmd": "05", "requestData": "dc 00", "length": 0, "times": 1},
      {"netFn": "2c", "cmd": "04", "drop": true, "times": 1}]})",
                   s);
  Controller bmc(s);
  // The reply's completion code and data, or nothing when it was dropped.
  auto inband = [&bmc](uint8_t cmd, Bytes data) -> std::optional<Bytes> {
    // The frame is netFn, 00, cmd, rsAddr 20, then the data, the same order the in-band socket
    // logs as netFn, lun, cmd and rsAddr.
    Bytes frame = std::move(data);
    frame.insert(frame.begin(), {0x2C, 0x00, cmd, 0x20});
    auto out = answerInband(bmc, frame);
    // answerInband gives nothing when the reply was dropped.
    if (!out) return std::nullopt;
    // The first two bytes of the answer are skipped, leaving the completion code followed by the
    // data.
    return Bytes(out->bytes.begin() + 2, out->bytes.end());
  };
  // Index 5 counts the completion code: cc, DC, two zero bytes, one more byte, then the low byte
  // of the watts.
  auto limitWatts = [&]() { return inband(0x03, {DC, 0x00, 0x00}).value().at(5); };  // low byte of the watts
  // Reads bit 6 of the reading state's last byte.
  auto active = [&]() { return (inband(0x02, {DC, 0x01, 0x00, 0x00}).value().back() & 0x40) != 0; };
  // 500 W (F4 01), 6000 ms (70 17 00 00) and 10 s (0A 00).
  const Bytes SET_500 = {DC, 0, 0, 0, 0x00, 0xF4, 0x01, 0x70, 0x17, 0, 0, 0, 0, 0x0A, 0x00};

  // Each rule with times 1 is used up after one match, so each repeated request below meets the
  // next matching rule in the list.
  EXPECT_EQ(inband(0x04, SET_500), Bytes{0xD5});
  EXPECT_EQ(limitWatts(), 0x90) << "still 400 W";
  // The c0 answer refuses the activation, which stays off.
  EXPECT_EQ(inband(0x05, {DC, 0x01, 0x00, 0x00}), Bytes{0xC0});
  EXPECT_FALSE(active());
  EXPECT_EQ(inband(0x05, {DC, 0x01, 0x00, 0x00}), std::nullopt);
  EXPECT_TRUE(active()) << "the dropped reply's activation was carried out";
  // The length 0 rule cuts the data, DC included, so only the completion code is left.
  EXPECT_EQ(inband(0x05, {DC, 0x00, 0x00, 0x00}), Bytes{0x00});
  EXPECT_FALSE(active()) << "the empty reply's deactivation was carried out";
  // The reply is dropped, yet the limit changes to 500 W.
  EXPECT_EQ(inband(0x04, SET_500), std::nullopt);
  EXPECT_EQ(limitWatts(), 0xF4) << "500 W";
}

TEST_F(PowerFamily, MalformedRequests) {
  // Mode 02 is refused with CC.
  EXPECT_EQ(send(0x02, {DC, 0x02, 0x00, 0x00}).completionCode, 0xCC) << "only system power statistics";
  // C7 marks a request one byte short or long: 3 bytes for Get Power Reading, 4 for Get Power
  // Limit and 14 for Set Power Limit.
  EXPECT_EQ(send(0x02, {DC, 0x01, 0x00}).completionCode, 0xC7);
  EXPECT_EQ(send(0x03, {DC, 0x00, 0x00, 0x00}).completionCode, 0xC7);
  EXPECT_EQ(send(0x04, {DC, 0, 0, 0, 0, 0xF4, 0x01, 0xE8, 0x03, 0, 0, 0, 0, 0x14}).completionCode, 0xC7);
  EXPECT_EQ(send(0x05, {DC, 0x02, 0x00, 0x00}).completionCode, 0xCC);
  // A first byte other than DC is refused with CC.
  EXPECT_EQ(send(0x05, {0xDD, 0x01, 0x00, 0x00}).completionCode, 0xCC) << "the group extension is checked";
}

TEST(PowerScenario, DefaultControllerSupportsPowerManagementUnlessTheScenarioSaysOtherwise) {
  Scenario s = defaultScenario();
  // Parameter 1 holds 3 bytes, and bit 0 of its second byte advertises power management.
  ASSERT_EQ(s.dcmi.parameters[1].size(), 3u);
  EXPECT_EQ(s.dcmi.parameters[1][1] & 0x01, 0x01) << "the power management bit";
  // Overriding the parameter with bit 0 of the second byte clear withdraws that support.
  loadScenarioText(R"({"dcmi": {"parameters": {"1": "01 00 09"}}})", s);
  EXPECT_EQ(s.dcmi.parameters[1], (Bytes{0x01, 0x00, 0x09}));
}

TEST(PowerScenario, BadKeysAreNamed) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"power": {"limits": null}})", "power: unknown key \"limits\""},
      {R"({"power": {"readings": {"now": 1}}})", "power.readings: unknown key \"now\""},
      {R"({"power": {"readings": {"current": 65536}}})", "power.readings.current"},
      {R"({"power": {"limit": {"watts": 400, "period": 1}}})", "power.limit: unknown key \"period\""},
      {R"({"power": {"limit": null, "active": true}})", "power.active: no limit is set to be active"},
      {R"({"power": {"active": 1}})", "power.active: expected true or false"},
      {R"({"power": {"activeBit": true}})", "power.activeBit: expected \"follows\", \"set\" or \"clear\""},
      {R"({"power": {"ranges": {"watts": [10]}}})", "power.ranges.watts: expected [minimum, maximum]"},
      {R"({"power": {"ranges": {"watts": [10, 5]}}})", "power.ranges.watts: minimum above maximum"},
  };
  for (const auto& c : cases) {
    // scenarioError gives the loader's message for the text. Each expected message is a substring
    // naming the key path, for example power.readings.current for 65536, one above the 16-bit
    // maximum.
    std::string error = scenarioError(c.json);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.json << " -> " << error;
  }
}

}  // namespace
}  // namespace bmcsim
