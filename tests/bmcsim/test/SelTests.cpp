// bmcsim's SEL family in process: reservations, record navigation, partial reads, the clear
// and its erasure status, and the scenario key "sel".
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Commands.h"
#include "SelWire.h"
#include "ScenarioError.h"

namespace bmcsim {
namespace {

class SelFamily : public ::testing::Test {
 protected:
  explicit SelFamily(const std::string& scenario = "") : bmc(makeScenario(scenario)) {}

  static Scenario makeScenario(const std::string& text) {
    Scenario s = defaultScenario();
    if (!text.empty()) loadScenarioText(text, s);
    return s;
  }

  // "00 01 00" for completion code 00h and data 01 00; in band, so no session privilege applies.
  std::string send(uint8_t cmd, const Bytes& data) {
    CommandContext context{bmc, Transport::Inband};
    IpmiReply reply = executeCommand(IpmiRequest{netfn::kStorage, 0, cmd, 0x20, data}, context);
    Bytes all = {reply.completionCode};
    append(all, reply.data);
    return toHex(all);
  }
  std::string info() { return send(selcmd::kGetSelInfo, {}); }
  std::string reserve() { return send(selcmd::kReserveSel, {}); }
  std::string entry(uint16_t reservation, uint16_t id, uint8_t offset = 0, uint8_t count = 0xFF) {
    return send(selcmd::kGetSelEntry,
                {uint8_t(reservation), uint8_t(reservation >> 8), uint8_t(id), uint8_t(id >> 8), offset, count});
  }
  std::string clear(uint16_t reservation, uint8_t action, const Bytes& confirmation = {0x43, 0x4C, 0x52}) {
    Bytes data = {uint8_t(reservation), uint8_t(reservation >> 8)};
    append(data, confirmation);
    data.push_back(action);
    return send(selcmd::kClearSel, data);
  }

  Controller bmc;
};

const char* const RECORD_1 = "01 00 02 00 2e 41 69 20 00 04 01 30 01 59 4a 46";
const char* const RECORD_3 = "03 00 02 78 2e 41 69 20 00 04 12 02 6f 00 ff ff";

TEST_F(SelFamily, InfoCountsTheDefaultLog) {
  // Version 51h, 3 entries, 61 free records of 16 bytes, last addition, never erased, reserve supported.
  EXPECT_EQ(info(), "00 51 03 00 d0 03 78 2e 41 69 ff ff ff ff 02");
  EXPECT_EQ(send(selcmd::kGetSelInfo, {0x00}), "c7");
}

TEST_F(SelFamily, EntriesByIdWithFirstLastAndNext) {
  struct Case {
    uint16_t id;
    std::string reply;
  } cases[] = {
      {0x0000, std::string("00 02 00 ") + RECORD_1},
      {0x0001, std::string("00 02 00 ") + RECORD_1},
      {0x0002, "00 03 00 02 00 02 3c 2e 41 69 20 00 04 09 01 6f 00 ff ff"},
      {0xFFFF, std::string("00 ff ff ") + RECORD_3},
      {0x0003, std::string("00 ff ff ") + RECORD_3},
      {0x0004, "cb"},
  };
  for (const Case& c : cases) EXPECT_EQ(entry(0, c.id), c.reply) << c.id;
  EXPECT_EQ(entry(0, 1, 0, 0x10), std::string("00 02 00 ") + RECORD_1) << "16 bytes to read is the whole record";
  EXPECT_EQ(send(selcmd::kGetSelEntry, {0, 0, 0, 0, 0}), "c7");
}

TEST_F(SelFamily, PartialReadsNeedTheCurrentReservation) {
  EXPECT_EQ(entry(0, 1, 3, 4), "c5") << "a partial read without a reservation";
  EXPECT_EQ(reserve(), "00 01 00");
  EXPECT_EQ(entry(1, 1, 3, 4), "00 02 00 00 2e 41 69");
  EXPECT_EQ(entry(1, 1, 14, 0xFF), "00 02 00 4a 46");
  EXPECT_EQ(entry(1, 1, 14, 3), "ca");
  EXPECT_EQ(entry(1, 1, 17, 0xFF), "c9");
  EXPECT_EQ(reserve(), "00 02 00");
  EXPECT_EQ(entry(1, 1), "c5") << "a stale reservation, also for a whole record";
  EXPECT_EQ(entry(2, 1), std::string("00 02 00 ") + RECORD_1);
}

TEST_F(SelFamily, ClearChecksReservationAndConfirmationAndEmptiesTheLog) {
  EXPECT_EQ(clear(0, 0xAA), "c5") << "no reservation yet";
  EXPECT_EQ(reserve(), "00 01 00");
  EXPECT_EQ(reserve(), "00 02 00");
  EXPECT_EQ(clear(1, 0xAA), "c5") << "cancelled by the next reservation";
  EXPECT_EQ(clear(2, 0xAA, {0x43, 0x4C, 0x51}), "cc");
  EXPECT_EQ(clear(2, 0x55), "cc");
  EXPECT_EQ(info().substr(0, 8), "00 51 03") << "nothing erased by a refused clear";
  EXPECT_EQ(clear(2, 0xAA), "00 01");
  EXPECT_EQ(clear(2, 0x00), "c5") << "the erase cancelled the reservation";
  EXPECT_EQ(reserve(), "00 03 00");
  EXPECT_EQ(clear(3, 0x00), "00 01");
  std::string afterErase = info();
  EXPECT_EQ(afterErase.substr(0, 29), "00 51 00 00 00 04 78 2e 41 69") << "no entries, 64 free records";
  EXPECT_NE(afterErase.substr(30, 11), "ff ff ff ff") << "the erase has a timestamp";
  EXPECT_EQ(entry(0, 0), "cb");
  EXPECT_EQ(entry(0, 0xFFFF), "cb");
}

class SlowErase : public SelFamily {
 protected:
  SlowErase() : SelFamily(R"({"sel": {"eraseInProgressReads": 2}})") {}
};

TEST_F(SlowErase, StatusReadsInProgressThenCompleted) {
  EXPECT_EQ(reserve(), "00 01 00");
  EXPECT_EQ(clear(1, 0xAA), "00 00");
  EXPECT_EQ(reserve(), "00 02 00");
  EXPECT_EQ(clear(2, 0x00), "00 00");
  EXPECT_EQ(clear(2, 0x00), "00 00");
  EXPECT_EQ(clear(2, 0x00), "00 01");
  EXPECT_EQ(clear(2, 0x00), "00 01");
}

TEST(SelScenario, EntriesCapacityAndTimestampsFromTheFile) {
  Scenario s = defaultScenario();
  loadScenarioText(R"({"sel": {"entries": ["10 00 02 78 56 34 12 20 00 04 01 30 01 59 4a 46",
                                           "20 00 02 00 00 00 00 20 00 04 01 30 01 59 4a 46"],
                               "capacity": 2, "lastEraseTimestamp": "12345678"}})",
                   s);
  Controller bmc(s);
  CommandContext context{bmc, Transport::Inband};
  IpmiReply reply = executeCommand(IpmiRequest{netfn::kStorage, 0, selcmd::kGetSelInfo, 0x20, {}}, context);
  EXPECT_EQ(toHex(reply.data), "51 02 00 00 00 00 00 00 00 78 56 34 12 02") << "last addition: the last record's";
  reply = executeCommand(IpmiRequest{netfn::kStorage, 0, selcmd::kGetSelEntry, 0x20, {0, 0, 0x10, 0, 0, 0xFF}}, context);
  EXPECT_EQ(toHex(reply.data).substr(0, 5), "20 00");
}

TEST(SelScenario, BadFilesAreRefusedNamingTheKey) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"sel": {"entry": []}})", "scenario: sel: unknown key \"entry\""},
      {R"({"sel": {"entries": ["01 00"]}})", "scenario: sel.entries[0]: a record is 16 bytes"},
      {R"({"sel": {"entries": ["ff ff 02 00 00 00 00 20 00 04 01 30 01 59 4a 46"]}})",
       "scenario: sel.entries[0]: record ID 0000h and FFFFh are reserved"},
      {R"({"sel": {"entries": ["05 00 02 00 00 00 00 20 00 04 01 30 01 59 4a 46",
                               "05 00 02 00 00 00 00 20 00 04 01 30 01 59 4a 46"]}})",
       "scenario: sel.entries[1]: record ID used twice"},
      {R"({"sel": {"capacity": 2}})", "scenario: sel.capacity: fewer records than the entries"},
      {R"({"sel": {"entries": "01"}})", "scenario: sel.entries: expected an array of 16-byte records"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scenarioError(c.text), c.message) << c.text;
  }
}

TEST(SelScenario, DefaultCapabilitiesSaySelLogging) {
  Scenario s = defaultScenario();
  ASSERT_FALSE(s.dcmi.parameters[1].empty());
  EXPECT_EQ(s.dcmi.parameters[1][0] & 0x03, 0x03) << "identification and SEL logging";
}

}  // namespace
}  // namespace bmcsim
