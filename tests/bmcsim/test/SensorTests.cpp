// bmcsim's SDR repository and sensor commands in process: record layout, partial reads and
// reservations, DCMI discovery, readings and thresholds, and the "sdr" scenario key.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Commands.h"
#include "Scenario.h"
#include "ScenarioError.h"

namespace bmcsim {
namespace {

// Each test gets a Controller built from the default scenario with its own JSON laid over it;
// subclasses pass their JSON through this constructor.
class SimSensors : public ::testing::Test {
 protected:
  explicit SimSensors(const std::string& scenario = "{}") : bmc(load(scenario)) {}

  // Starts from a copy of the default scenario, so a scenario names only what changes.
  static Scenario load(const std::string& text) {
    Scenario s = defaultScenario();
    loadScenarioText(text, s);
    return s;
  }

  // Calls executeCommand directly with an in-band context, so no LAN session or framing is
  // involved.
  IpmiReply send(uint8_t netFn, uint8_t cmd, const Bytes& data) {
    CommandContext context{bmc, Transport::Inband};
    return executeCommand(IpmiRequest{netFn, 0, cmd, 0x20, data}, context);
  }
  IpmiReply getSdr(uint16_t reservation, uint16_t record, uint8_t offset, uint8_t count) {
    // Get SDR (netFn 0Ah, cmd 23h): reservation and record ID go low byte first, so record 0102h
    // is sent as 02 01; count FFh asks for the rest of the record.
    return send(0x0A, 0x23, {uint8_t(reservation), uint8_t(reservation >> 8), uint8_t(record), uint8_t(record >> 8),
                             offset, count});
  }
  uint16_t reserve() {
    IpmiReply reply = send(0x0A, 0x22, {});
    EXPECT_EQ(reply.completionCode, 0);
    // The reservation ID comes back low byte first; data.at throws if the reply is shorter than
    // two bytes.
    return uint16_t(reply.data.at(0) | reply.data.at(1) << 8);
  }
  IpmiReply sensorInfo(uint8_t type, uint8_t entity, uint8_t instance, uint8_t start) {
    // DCMI Get Sensor Info: DCh first, then sensor type, entity, instance and starting record.
    return send(0x2C, 0x07, {0xDC, type, entity, instance, start});
  }

  Controller bmc;
};

TEST_F(SimSensors, FullSensorRecordOfTheSecondCpu) {
  // Offset 0 needs no reservation, so 0 is passed.
  IpmiReply reply = getSdr(0, 3, 0, 0xFF);
  ASSERT_EQ(reply.completionCode, 0);
  Bytes expected = {0x04, 0x00,                                // next record ID
                    0x03, 0x00, 0x51, 0x01, 0x00,              // record 0003h, SDR 51h, full sensor, length
                    0x20, 0x00, 0x03, 0x41, 0x02, 0x7F, 0x44,  // owner, LUN, number, entity 41h.2, init, caps
                    0x01, 0x01, 0x00, 0x00, 0x00, 0x70,        // temperature, threshold; lower mask none
                    0x38, 0x00,                                // readable UNC, UC, UNR; none settable
                    0x00, 0x01, 0x00, 0x00, 0x01, 0x00,        // unsigned, degrees C, linear, M = 1
                    0x00, 0x00, 0x00, 0x00, 0x00,              // B, accuracy, exponents, flags
                    0x00, 0x00, 0x00, 0xFF, 0x00,              // nominal, normal max/min, sensor max/min
                    0x5F, 0x5A, 0x55, 0x00, 0x00, 0x00,        // UNR, UC, UNC, LNR, LC, LNC
                    0x00, 0x00, 0x00, 0x00, 0x00, 0xC9};       // hysteresis, reserved, OEM, ID string code
  const std::string name = "CPU2 Temp";
  expected.insert(expected.end(), name.begin(), name.end());
  // The record length byte, header byte 4, counts the bytes after the 5-byte header: 43 fixed body
  // bytes plus the 9 of "CPU2 Temp" give 52.
  expected[2 + 4] = uint8_t(expected.size() - 2 - 5);
  EXPECT_EQ(toHex(reply.data), toHex(expected));
}

TEST_F(SimSensors, PartialReadsWalkTheRepository) {
  uint16_t reservation = reserve();
  // Record 0 asks for the first record; the reply is the next record ID (2) followed by 16 record
  // bytes, with the sensor number at record byte 7.
  IpmiReply first = getSdr(reservation, 0x0000, 0x00, 0x10);
  ASSERT_EQ(first.completionCode, 0);
  EXPECT_EQ(first.data.size(), 2u + 16u);
  EXPECT_EQ(first.data[0], 0x02) << "next record ID";
  EXPECT_EQ(first.data[2 + 7], 0x01) << "sensor number";
  IpmiReply third = getSdr(reservation, 0x0001, 0x20, 0x10);
  ASSERT_EQ(third.completionCode, 0);
  EXPECT_EQ(third.data.size(), 18u);
  // Record FFFFh asks for the last record. Offset 30h = 48 is where the name starts (5 header plus
  // 43 body bytes), and the next ID FFFFh marks the end.
  IpmiReply last = getSdr(reservation, 0xFFFF, 0x30, 0xFF);
  ASSERT_EQ(last.completionCode, 0);
  EXPECT_EQ(Bytes(last.data.begin(), last.data.begin() + 2), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(std::string(last.data.begin() + 2, last.data.end()), "Baseboard Temp");
}

TEST_F(SimSensors, ReadsThatCannotBeAnswered) {
  uint16_t stale = reserve();
  // Taking a second reservation makes the first stale, and IDs rise by one.
  uint16_t current = reserve();
  EXPECT_EQ(current, stale + 1);
  struct Case {
    const char* name;
    uint16_t reservation, record;
    uint8_t offset, count, code;
  } cases[] = {
      {"offset 0 needs no reservation", 0, 1, 0x00, 0x10, 0x00},
      {"partial read without reservation", 0, 1, 0x10, 0x10, 0xC5},
      {"partial read with a cancelled reservation", stale, 1, 0x10, 0x10, 0xC5},
      {"more bytes than remain", current, 1, 0x30, 0x10, 0xCA},
      {"offset past the end", current, 1, 0x40, 0xFF, 0xCA},
      {"no such record", current, 5, 0x00, 0x10, 0xCB},
  };
  for (const Case& c : cases) EXPECT_EQ(getSdr(c.reservation, c.record, c.offset, c.count).completionCode, c.code) << c.name;
  // Five data bytes instead of six for Get SDR, and any data at all for Reserve, give C7h.
  EXPECT_EQ(send(0x0A, 0x23, {0, 0, 1, 0, 0}).completionCode, 0xC7);
  EXPECT_EQ(send(0x0A, 0x22, {0}).completionCode, 0xC7);
}

TEST_F(SimSensors, ReservationIdsSkipZeroWhenTheyWrap) {
  // The next ID after FFFFh would be 0, which is skipped, so the reply is 1.
  bmc.state().sensor.reservationId = 0xFFFF;
  EXPECT_EQ(reserve(), 1);
}

TEST_F(SimSensors, RepositoryInfoCountsTheRecords) {
  IpmiReply reply = send(0x0A, 0x20, {});
  ASSERT_EQ(reply.completionCode, 0);
  // Version 51h, record count 4, then free space 0800h = 2048, each low byte first.
  EXPECT_EQ(toHex(reply.data), toHex(Bytes{0x51, 0x04, 0x00, 0x00, 0x08, 0x00, 0x5A, 0x64, 0x67, 0x00, 0x58, 0x64,
                                           0x67, 0x22}));
}

TEST_F(SimSensors, DiscoveryListsAnEntitysInstances) {
  struct Case {
    uint8_t type, entity, instance, start;
    Bytes data;
  } cases[] = {
      {0x01, 0x41, 0x00, 0x00, {0xDC, 0x02, 0x02, 0x02, 0x00, 0x03, 0x00}},
      {0x01, 0x41, 0x00, 0x02, {0xDC, 0x02, 0x01, 0x03, 0x00}},
      {0x01, 0x41, 0x02, 0x01, {0xDC, 0x02, 0x01, 0x03, 0x00}},
      {0x01, 0x41, 0x05, 0x01, {0xDC, 0x02, 0x00}},
      {0x01, 0x42, 0x00, 0x00, {0xDC, 0x01, 0x01, 0x04, 0x00}},
      {0x01, 0x43, 0x00, 0x00, {0xDC, 0x00, 0x00}},
      {0x02, 0x40, 0x00, 0x00, {0xDC, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    IpmiReply reply = sensorInfo(c.type, c.entity, c.instance, c.start);
    EXPECT_EQ(reply.completionCode, 0);
    EXPECT_EQ(toHex(reply.data), toHex(c.data)) << int(c.entity) << " instance " << int(c.instance);
  }
  // Four data bytes are too few for this command.
  EXPECT_EQ(send(0x2C, 0x07, {0xDC, 0x01, 0x40, 0x00}).completionCode, 0xC7);
}

TEST_F(SimSensors, ReadingsCompareWithTheReadableThresholds) {
  struct Case {
    uint8_t reading, status;
  } cases[] = {{0x18, 0x00}, {0x23, 0x08}, {0x2D, 0x38}, {0x05, 0x01}, {0x01, 0x07}, {0x00, 0x07}};
  for (const Case& c : cases) {
    bmc.state().sensor.sensors[0].reading = c.reading;
    IpmiReply reply = send(0x04, 0x2D, {0x01});
    EXPECT_EQ(toHex(reply.data), toHex(Bytes{c.reading, 0xC0, c.status, 0x80})) << int(c.reading);
  }
  // sensors[1] is sensor 2, whose lower thresholds are not readable, so a reading of 0 sets no
  // bits.
  bmc.state().sensor.sensors[1].reading = 0x00;
  EXPECT_EQ(send(0x04, 0x2D, {0x02}).data[2], 0x00) << "unreadable lower thresholds are not compared";
  // Readable mask 3Fh, then the lower non-critical, critical and non-recoverable, then the upper
  // non-critical, critical and non-recoverable: 5, 3, 1, 35, 40, 45.
  EXPECT_EQ(toHex(send(0x04, 0x27, {0x01}).data), toHex(Bytes{0x3F, 0x05, 0x03, 0x01, 0x23, 0x28, 0x2D}));
  EXPECT_EQ(send(0x04, 0x2D, {0x09}).completionCode, 0xCB);
  EXPECT_EQ(send(0x04, 0x27, {0x09}).completionCode, 0xCB);
  EXPECT_EQ(send(0x04, 0x27, {}).completionCode, 0xC7);
}

TEST_F(SimSensors, DefaultCapabilitiesReportTemperatureMonitoring) {
  const DcmiState& dcmi = bmc.state().dcmi;
  EXPECT_EQ(dcmi.parameters.at(1).at(0) & 0x08, 0x08) << "temperature monitoring";
  EXPECT_EQ(dcmi.parameters.at(2).at(3), 0x07) << "inlet, CPU and baseboard";
}

// Removes the Baseboard sensor and adds seven CPU sensors at instances 3 to 9, so entity 41h has
// nine instances and the repository has 4 − 1 + 7 = 10 records. Sensor 1 becomes type 02h but is
// discovered as temperature, with the decimal reading 200.
class EightCpus : public SimSensors {
 protected:
  EightCpus()
      : SimSensors(R"({"sdr": {"sensors": [
          {"number": 4, "remove": true},
          {"number": "20", "entity": "41", "instance": 3}, {"number": "21", "entity": "41", "instance": 4},
          {"number": "22", "entity": "41", "instance": 5}, {"number": "23", "entity": "41", "instance": 6},
          {"number": "24", "entity": "41", "instance": 7}, {"number": "25", "entity": "41", "instance": 8},
          {"number": "26", "entity": "41", "instance": 9},
          {"number": 1, "type": "02", "discoveredAs": "01", "reading": 200, "name": "Inlet Volt"}]}})") {}
};

TEST_F(EightCpus, AnAnswerCarriesAtMostEightRecordIds) {
  IpmiReply first = sensorInfo(0x01, 0x41, 0x00, 0x00);
  ASSERT_EQ(first.completionCode, 0);
  EXPECT_EQ(first.data[1], 9);
  EXPECT_EQ(first.data[2], 8);
  // Nine instances in total, but only eight 2-byte IDs: 3 + 16 bytes.
  EXPECT_EQ(first.data.size(), 3u + 16u);
  // Starting at 9 gives the ninth instance, the last record added, 0Ah.
  EXPECT_EQ(toHex(sensorInfo(0x01, 0x41, 0x00, 0x09).data), toHex(Bytes{0xDC, 0x09, 0x01, 0x0A, 0x00}));
}

TEST_F(EightCpus, ARecordOfAnotherTypeIsStillDiscoveredAsTemperature) {
  EXPECT_EQ(toHex(sensorInfo(0x01, 0x40, 0x00, 0x00).data), toHex(Bytes{0xDC, 0x01, 0x01, 0x01, 0x00}));
  IpmiReply record = getSdr(0, 1, 0, 0x10);
  // Record byte 12 is the sensor type, 01h in the full record of CPU2 and here the scenario's 02h.
  EXPECT_EQ(record.data[2 + 12], 0x02);
  EXPECT_EQ(send(0x04, 0x2D, {0x01}).data[0], 200);
  EXPECT_EQ(send(0x0A, 0x20, {}).data[1], 10) << "records";
}

TEST(SimSensorScenario, ErrorsNameTheKey) {
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"sdr": {"sensor": []}})", "scenario: sdr: unknown key \"sensor\""},
      {R"({"sdr": {"sensors": [{"entity": "40"}]}})", "scenario: sdr.sensors[0]: \"number\" is required"},
      {R"({"sdr": {"sensors": [{"number": 9}]}})", "scenario: sdr.sensors[0]: a new sensor needs \"entity\""},
      {R"({"sdr": {"sensors": [{"number": 9, "remove": true}]}})", "scenario: sdr.sensors[0]: no sensor 9 to remove"},
      {R"({"sdr": {"sensors": [{"number": 1, "thresholds": "01 02"}]}})", "scenario: sdr.sensors[0].thresholds: "},
      {R"({"sdr": {"sensors": [{"number": 1, "name": "seventeen bytes!!"}]}})",
       "scenario: sdr.sensors[0].name: longer than 16 bytes"},
      {R"({"sdr": {"sensors": [{"number": 1, "recordLength": 65}]}})", "scenario: sdr.sensors[0].recordLength: "},
      {R"({"sdr": {"freeSpace": 65536}})", "scenario: sdr.freeSpace: value above 65535"},
  };
  for (const Case& c : cases) {
    std::string error = scenarioError(c.json);
    // rfind at position 0 tests for a prefix, so cases that end in ": " check only the key path
    // and leave the detail after it free.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.json << " -> " << error;
  }
}

}  // namespace
}  // namespace bmcsim
