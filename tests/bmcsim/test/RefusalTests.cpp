// A reply rule's nonzero completion code is the controller refusing: the state stays as it was,
// in every family; a dropped or mangled reply leaves the command done.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Bytes.h"
#include "Commands.h"
#include "Controller.h"
#include "Inband.h"
#include "Scenario.h"

namespace bmcsim {
namespace {

Scenario withRules(const std::string& replies) {
  Scenario s = defaultScenario();
  loadScenarioText(R"({"replies": )" + replies + "}", s);
  return s;
}

// One in-band request: "cc data..." in hexadecimal, or nothing when the reply was dropped.
std::optional<std::string> ask(Controller& bmc, uint8_t netFn, uint8_t cmd, const Bytes& data = {}) {
  Bytes frame = data;
  frame.insert(frame.begin(), {netFn, 0x00, cmd, 0x20});
  std::optional<Outgoing> out = answerInband(bmc, frame);
  if (!out) return std::nullopt;
  return toHex(Bytes(out->bytes.begin() + 2, out->bytes.end()));
}

// Get Chassis Status, byte 3 bits 5 and 4: identify off, timed or indefinite.
unsigned identifyState(Controller& bmc) {
  Bytes frame = {0x00, 0x00, 0x01, 0x20};
  return answerInband(bmc, frame)->bytes.at(2 + 3) & 0x30;
}

TEST(Refusals, ChassisIdentifyRefusedLeavesTheLedAsItWas) {
  Controller bmc(withRules(R"([{"netFn": "00", "cmd": "04", "completionCode": "c1", "times": 1},
                                 {"netFn": "00", "cmd": "04", "drop": 1},
                                 {"netFn": "00", "cmd": "04", "length": 3, "times": 1}])"));
  const Bytes forceOn = {0x00, 0x01};
  EXPECT_EQ(ask(bmc, 0x00, 0x04, forceOn), "c1");
  EXPECT_EQ(identifyState(bmc), 0x00u) << "refused: still off";
  EXPECT_EQ(ask(bmc, 0x00, 0x04, forceOn), std::nullopt);
  EXPECT_EQ(identifyState(bmc), 0x20u) << "dropped reply: lit indefinitely all the same";
  EXPECT_EQ(ask(bmc, 0x00, 0x04, {0x00, 0x00}), "00 00 00 00");
  EXPECT_EQ(identifyState(bmc), 0x00u) << "a padded reply: switched off all the same";
}

const uint8_t STORAGE = 0x0A, RESERVE_SEL = 0x42, GET_SEL_ENTRY = 0x43, CLEAR_SEL = 0x47;

// Get SEL Info's entry count: the two bytes after the completion code and the version.
std::string selEntries(Controller& bmc) { return ask(bmc, STORAGE, 0x40)->substr(6, 5); }

TEST(Refusals, ClearSelRefusedKeepsTheEntries) {
  Controller bmc(withRules(R"([{"netFn": "0a", "cmd": "47", "completionCode": "c0", "times": 1},
                                 {"netFn": "0a", "cmd": "47", "drop": 1}])"));
  const Bytes clear = {0x01, 0x00, 0x43, 0x4C, 0x52, 0xAA};
  EXPECT_EQ(ask(bmc, STORAGE, RESERVE_SEL), "00 01 00");
  EXPECT_EQ(ask(bmc, STORAGE, CLEAR_SEL, clear), "c0");
  EXPECT_EQ(selEntries(bmc), "03 00");
  EXPECT_EQ(ask(bmc, STORAGE, CLEAR_SEL, clear), std::nullopt);
  EXPECT_EQ(selEntries(bmc), "00 00") << "dropped reply: erased all the same";
}

TEST(Refusals, ReserveSelRefusedMakesNoReservation) {
  Controller bmc(withRules(R"([{"netFn": "0a", "cmd": "42", "delayMs": 1, "times": 1},
                                 {"netFn": "0a", "cmd": "42", "completionCode": "c1", "times": 1},
                                 {"netFn": "0a", "cmd": "42", "drop": 1}])"));
  const Bytes partialRead = {0x01, 0x00, 0x01, 0x00, 0x03, 0x04};  // reservation 0001h, record 0001h
  EXPECT_EQ(ask(bmc, STORAGE, RESERVE_SEL), "00 01 00");
  EXPECT_EQ(ask(bmc, STORAGE, RESERVE_SEL), "c1");
  EXPECT_EQ(ask(bmc, STORAGE, GET_SEL_ENTRY, partialRead), "00 02 00 00 2e 41 69") << "0001h is still current";
  EXPECT_EQ(ask(bmc, STORAGE, RESERVE_SEL), std::nullopt);
  EXPECT_EQ(ask(bmc, STORAGE, GET_SEL_ENTRY, partialRead), "c5") << "dropped reply: 0002h replaced it all the same";
  EXPECT_EQ(ask(bmc, STORAGE, RESERVE_SEL), "00 03 00") << "the refusal took no ID";
}

}  // namespace
}  // namespace bmcsim
