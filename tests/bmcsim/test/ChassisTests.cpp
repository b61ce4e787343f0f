// bmcsim's chassis family in process: replies, power changes (at once, delayed, refused by a
// reply rule), identify state, request lengths, privileges and the scenario keys.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "Commands.h"
#include "Controller.h"
#include "Inband.h"
#include "Scenario.h"
#include "Wire.h"
#include "ScenarioError.h"

namespace bmcsim {
namespace {

// The default scenario with the JSON applied over it; "{}" keeps every default.
Scenario chassisScenario(const std::string& json = "{}") {
  Scenario s = defaultScenario();
  loadScenarioText(json, s);
  return s;
}

// One in-band request; its completion code and data, or {FFh... "dropped"} when none came.
Bytes inband(Controller& bmc, uint8_t netFn, uint8_t cmd, Bytes data = {}) {
  // In-band frame layout: network function, LUN 0, command, responder address 20h, then the data.
  Bytes frame = {netFn, 0x00, cmd, 0x20};
  append(frame, data);
  auto out = answerInband(bmc, frame);
  // A request that gets no answer yields an empty result.
  if (!out) return {};
  // The first two bytes of the answer are skipped, so the result starts at the completion code, as
  // the expectations below show.
  return Bytes(out->bytes.begin() + 2, out->bytes.end());
}

Bytes status(Controller& bmc) { return inband(bmc, 0x00, 0x01); }
Bytes control(Controller& bmc, uint8_t action) { return inband(bmc, 0x00, 0x02, {action}); }
Bytes acpi(Controller& bmc) { return inband(bmc, 0x06, 0x07); }
// Byte 1 of the Get Chassis Status result is the current power state, and bit 0 set means on.
bool poweredOn(Controller& bmc) { return (status(bmc).at(1) & 0x01) != 0; }

TEST(ChassisSim, DefaultChassisIsOnAndAnswersEachCommand) {
  Controller bmc(chassisScenario());
  EXPECT_EQ(inband(bmc, 0x00, 0x00), (Bytes{0x00, 0x00, 0x20, 0x20, 0x20, 0x20, 0x20}));
  EXPECT_EQ(status(bmc), (Bytes{0x00, 0x01, 0x00, 0x40, 0x00}));
  EXPECT_EQ(acpi(bmc), (Bytes{0x00, 0x00, 0x00}));
  EXPECT_EQ(control(bmc, 0x00), (Bytes{0x00}));
  EXPECT_EQ(status(bmc), (Bytes{0x00, 0x00, 0x00, 0x40, 0x00}));
  EXPECT_EQ(acpi(bmc), (Bytes{0x00, 0x05, 0x03}));  // S5 soft off, D3
  EXPECT_EQ(control(bmc, 0x01), (Bytes{0x00}));
  EXPECT_EQ(status(bmc), (Bytes{0x00, 0x01, 0x10, 0x40, 0x00}));  // last power-on by command
}

TEST(ChassisSim, DefaultCapabilitiesSayChassisPower) {
  Scenario s = defaultScenario();
  // The default parameter 1 has bit 2 (04h) set, while a scenario that writes parameter 1 gets its
  // bytes exactly as given: "01 00 09" reads back 01h.
  ASSERT_FALSE(s.dcmi.parameters[1].empty());
  EXPECT_EQ(s.dcmi.parameters[1][0] & 0x04, 0x04);
  EXPECT_EQ(chassisScenario(R"({"dcmi": {"parameters": {"1": "01 00 09"}}})").dcmi.parameters[1][0], 0x01)
      << "a scenario's parameter 1 stands as written";
}

TEST(ChassisSim, ControlActions) {
  struct Case {
    bool startsOn;
    uint8_t action;
    uint8_t code;
    bool endsOn;
  };
  // Each case builds a fresh controller, so no power state carries over; F0h acts as action 0,
  // power down, and actions 4 and 5 get CCh with the power left as it was.
  const Case cases[] = {
      {true, 0x00, 0x00, false}, {false, 0x00, 0x00, false}, {false, 0x01, 0x00, true}, {true, 0x01, 0x00, true},
      {true, 0x02, 0x00, true},  {false, 0x02, 0xD5, false},  // nothing to cycle while off
      {true, 0x03, 0x00, true},  {false, 0x03, 0x00, false}, {true, 0x04, 0xCC, true}, {true, 0x05, 0xCC, true},
      {true, 0xF0, 0x00, false},  // bits 7 to 4 are not part of the action
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "action " << int(c.action) << (c.startsOn ? " on" : " off"));
    Controller bmc(chassisScenario(c.startsOn ? "{}" : R"({"chassis": {"power": "off"}})"));
    EXPECT_EQ(control(bmc, c.action), (Bytes{c.code}));
    EXPECT_EQ(poweredOn(bmc), c.endsOn);
  }
}

TEST(ChassisSim, RequestLengthsAreChecked) {
  Controller bmc(chassisScenario());
  // Chassis Control needs exactly one byte; none or two give C7h, and the power stays on.
  EXPECT_EQ(inband(bmc, 0x00, 0x02), (Bytes{cc::kRequestLengthInvalid}));
  EXPECT_EQ(inband(bmc, 0x00, 0x02, {0x00, 0x00}), (Bytes{cc::kRequestLengthInvalid}));
  EXPECT_TRUE(poweredOn(bmc));
  EXPECT_EQ(inband(bmc, 0x00, 0x01, {0x00}), (Bytes{cc::kRequestLengthInvalid}));
  EXPECT_EQ(inband(bmc, 0x00, 0x00, {0x00}), (Bytes{cc::kRequestLengthInvalid}));
  EXPECT_EQ(inband(bmc, 0x06, 0x07, {0x00}), (Bytes{cc::kRequestLengthInvalid}));
  // Three bytes of Chassis Identify data are one too many.
  EXPECT_EQ(inband(bmc, 0x00, 0x04, {0x00, 0x01, 0x00}), (Bytes{cc::kRequestLengthInvalid}));
}

// Misc chassis state, bits 5 and 4: off, timed, indefinite.
TEST(ChassisSim, IdentifyIntervalAndForce) {
  Controller bmc(chassisScenario());
  // Byte 3 of the status masked with 30h: 00h means off, 10h timed, 20h indefinite.
  auto identifyBits = [&] { return status(bmc).at(3) & 0x30; };
  EXPECT_EQ(identifyBits(), 0x00);
  EXPECT_EQ(inband(bmc, 0x00, 0x04), (Bytes{0x00}));  // default interval
  EXPECT_EQ(identifyBits(), 0x10);
  EXPECT_EQ(inband(bmc, 0x00, 0x04, {0x00, 0x01}), (Bytes{0x00}));
  EXPECT_EQ(identifyBits(), 0x20);
  // An interval of 0 with force byte 0 turns the light off.
  EXPECT_EQ(inband(bmc, 0x00, 0x04, {0x00, 0x00}), (Bytes{0x00}));
  EXPECT_EQ(identifyBits(), 0x00);
  // A single interval byte without a force byte gives timed identify.
  EXPECT_EQ(inband(bmc, 0x00, 0x04, {0x05}), (Bytes{0x00}));
  EXPECT_EQ(identifyBits(), 0x10);
}

TEST(ChassisSim, DelayedPowerChangeAndCycle) {
  // The power delay is 150 ms, and each 200 ms sleep leaves 50 ms of margin before the new state
  // is read.
  Controller bmc(chassisScenario(R"({"chassis": {"powerDelayMs": 150}})"));
  EXPECT_EQ(control(bmc, 0x00), (Bytes{0x00}));
  EXPECT_TRUE(poweredOn(bmc)) << "still on within the delay";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(poweredOn(bmc));
  EXPECT_EQ(control(bmc, 0x01), (Bytes{0x00}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(poweredOn(bmc));
  EXPECT_EQ(control(bmc, 0x02), (Bytes{0x00}));
  // During a cycle the chassis reads off at once, and ACPI reports S5/D3, until the delay has
  // passed.
  EXPECT_FALSE(poweredOn(bmc)) << "a cycle is off for the delay";
  EXPECT_EQ(acpi(bmc), (Bytes{0x00, 0x05, 0x03}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(poweredOn(bmc));
}

// A Chassis Control answered by a rule's completion code is a refusal: the power stays.
TEST(ChassisSim, RefusalByReplyRuleTakesNoAction) {
  // The rules take effect in order: the first power down gets D5h once, then acts normally; the
  // first power up is only delayed and powers on; every later power up gets C0h and leaves the
  // power off.
  Controller bmc(chassisScenario(R"({"replies": [
      {"netFn": "00", "cmd": "02", "requestData": "00", "completionCode": "d5", "times": 1},
      {"netFn": "00", "cmd": "02", "requestData": "01", "delayMs": 1, "times": 1},
      {"netFn": "00", "cmd": "02", "requestData": "01", "completionCode": "c0"}]})"));
  EXPECT_EQ(control(bmc, 0x00), (Bytes{0xD5}));
  EXPECT_TRUE(poweredOn(bmc));
  EXPECT_EQ(control(bmc, 0x00), (Bytes{0x00}));
  EXPECT_FALSE(poweredOn(bmc));
  EXPECT_EQ(control(bmc, 0x01), (Bytes{0x00})) << "a rule without a completion code refuses nothing";
  EXPECT_TRUE(poweredOn(bmc));
  EXPECT_EQ(control(bmc, 0x00), (Bytes{0x00}));
  EXPECT_EQ(control(bmc, 0x01), (Bytes{0xC0}));
  EXPECT_FALSE(poweredOn(bmc));
}

TEST(ChassisSim, AcpiStatesOfTheScenario) {
  // acpiOn and acpiOff replace the system power state byte, the device state byte stays 00h on and
  // 03h off, and capabilities replace the whole capabilities reply.
  Controller bmc(chassisScenario(R"({"chassis": {"acpiOn": "85", "acpiOff": "21", "capabilities": "0f 22 24"}})"));
  EXPECT_EQ(acpi(bmc), (Bytes{0x00, 0x85, 0x00}));
  control(bmc, 0x00);
  EXPECT_EQ(acpi(bmc), (Bytes{0x00, 0x21, 0x03}));
  EXPECT_EQ(inband(bmc, 0x00, 0x00), (Bytes{0x00, 0x0F, 0x22, 0x24}));
}

TEST(ChassisSim, ScenarioErrorsNameTheKey) {
  // Each bad value names its key path; the unknown key powerOn names its parent object "chassis".
  for (const auto& [json, key] : {std::pair<const char*, const char*>{R"({"chassis": {"power": "maybe"}})", "chassis.power"},
                                  {R"({"chassis": {"acpiOn": "100"}})", "chassis.acpiOn"},
                                  {R"({"chassis": {"powerOn": true}})", "chassis"},
                                  {R"({"chassis": {"powerDelayMs": -1}})", "chassis.powerDelayMs"}}) {
    std::string error = scenarioError(json);
    EXPECT_NE(error.find(key), std::string::npos) << json << " -> " << error;
  }
}

// Out of band the switching commands need OPERATOR; reading needs USER.
TEST(ChassisSim, PrivilegesInASession) {
  Controller bmc(chassisScenario());
  // A session set to Active by hand lets the test change its privilege directly, without a
  // handshake.
  Session session;
  session.state = Session::State::Active;
  auto send = [&](Session* in, uint8_t netFn, uint8_t cmd, Bytes data) {
    CommandContext context{bmc, Transport::Lan, in};
    // executeCommand is called directly with the Lan transport, so the privilege check applies as
    // it would for a peer; a null session means no session at all.
    return executeCommand(IpmiRequest{netFn, 0, cmd, 0x20, data}, context).completionCode;
  };
  session.privilege = privilege::kUser;
  EXPECT_EQ(send(&session, 0x00, 0x01, {}), cc::kOk);
  EXPECT_EQ(send(&session, 0x00, 0x00, {}), cc::kOk);
  EXPECT_EQ(send(&session, 0x06, 0x07, {}), cc::kOk);
  EXPECT_EQ(send(&session, 0x00, 0x02, {0x00}), cc::kInsufficientPrivilege);
  EXPECT_EQ(send(&session, 0x00, 0x04, {}), cc::kInsufficientPrivilege);
  EXPECT_TRUE(poweredOn(bmc));
  // Over LAN without a session even a status read is refused.
  EXPECT_EQ(send(nullptr, 0x00, 0x01, {}), cc::kInsufficientPrivilege) << "not outside a session";
  session.privilege = privilege::kOperator;
  EXPECT_EQ(send(&session, 0x00, 0x04, {0x00, 0x01}), cc::kOk);
  EXPECT_EQ(send(&session, 0x00, 0x02, {0x00}), cc::kOk);
  EXPECT_FALSE(poweredOn(bmc));
}

}  // namespace
}  // namespace bmcsim
