// Tests 6 and 7 against an in-process controller model: requests, traces, texts and verdicts.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Capabilities.h"
#include "ConformanceResults.h"
#include "FakeTransport.h"
#include "SdrSensors.h"

using fake::answer;
using fake::Message;
using fake::Reply;

namespace {

// Short aliases for the log levels, so that expected log lines can be written as {level, text}
// pairs.
const int ERROR = LOG_LEVEL_ERROR, SUMMARY = LOG_LEVEL_SUMMARY, DETAILS = LOG_LEVEL_DETAILS, TRACE = LOG_LEVEL_TRACE;

// Network function and command codes the model dispatches on and the tests count with sentCount;
// the chassis network function is 00h.
enum : uint8_t {
  NETFN_SENSOR = 0x04,
  NETFN_STORAGE = 0x0A,
  NETFN_DCMI = 0x2C,
  NETFN_CHASSIS = 0x00,
  CMD_DCMI_SENSOR_INFO = 0x07,
  CMD_RESERVE_SDR = 0x22,
  CMD_GET_SDR = 0x23,
  CMD_SDR_INFO = 0x20,
  CMD_READING = 0x2D,
  CMD_THRESHOLDS = 0x27,
  CMD_CHASSIS_STATUS = 0x01,
};

// The data of every successful Get Sensor Threshold answer from the model; ThresholdsAnswerLengths
// cuts or pads copies of it.
const std::vector<uint8_t> THRESHOLDS = {0x38, 0x00, 0x00, 0x00, 0x55, 0x5A, 0x5F};

// A conformant controller: entity 40h with record 0001h, 41h with 0002h and 0003h, 42h with
// 0004h; record k holds sensor number 10h + k of type 01h. A fault answers first when it
// returns a reply.
struct ModelController {
  // Maps each entity ID to its record IDs in instance order, so instance 1 of entity 41h is record
  // 0002h and instance 2 is record 0003h; tests may replace an entry before run().
  std::map<uint8_t, std::vector<uint16_t>> entities = {{0x40, {1}}, {0x41, {2, 3}}, {0x42, {4}}};
  // Records missing from this map get sensor type 01h in sdr().
  std::map<uint16_t, uint8_t> sensorTypes;  // record ID -> sensor type other than 01h
  // When set and returning a reply, that reply replaces the model's own answer; returning nullopt
  // lets the request fall through to the normal handling below.
  std::function<std::optional<Reply>(const IpmiRequest&)> fault;
  // Pre-incremented on each Reserve SDR, so the first reservation answered is 41h, the second 42h,
  // and so on for the life of the fixture.
  uint8_t reservation = 0x40;

  // Answers one request. The fault hook gets the first chance, then dispatch is by network
  // function and command; any request the model does not know gets completion code C1h.
  Reply operator()(const IpmiRequest& request) {
    if (fault) {
      if (std::optional<Reply> reply = fault(request)) return *reply;
    }
    // Discovery reads the entity from d[2] and the instance from d[3]; Get SDR reads a
    // little-endian record ID from d[2..3] and the offset from d[4].
    const uint8_t* d = request.data;
    if (request.netFun == NETFN_DCMI && request.cmd == CMD_DCMI_SENSOR_INFO) return sensorInfo(d[2], d[3]);
    if (request.netFun == NETFN_STORAGE && request.cmd == CMD_RESERVE_SDR) return answer(0, {++reservation, 0x12});
    if (request.netFun == NETFN_STORAGE && request.cmd == CMD_GET_SDR) return sdr(uint16_t(d[2] | d[3] << 8), d[4]);
    // The reading byte is 20h plus the sensor number, so sensor 11h reads 31h, which is the value
    // the passing-instance test expects in its log.
    if (request.netFun == NETFN_SENSOR && request.cmd == CMD_READING) return answer(0, {uint8_t(0x20 + d[0]), 0xC0, 0});
    if (request.netFun == NETFN_SENSOR && request.cmd == CMD_THRESHOLDS) return answer(0, THRESHOLDS);
    // Only reached when the caller sends Get Chassis Status;
    // ChassisPowerBitSendsGetChassisStatusFirst replaces this answer with a transport failure.
    if (request.netFun == NETFN_CHASSIS && request.cmd == CMD_CHASSIS_STATUS) return answer(0, {0x01, 0x00, 0x00});
    return answer(0xC1);
  }

  // Builds a discovery answer: byte 1 is the entity's total record count and byte 2 counts the
  // record IDs appended; operator[] gives an unknown entity an empty list, so the answer has both
  // counts zero.
  Reply sensorInfo(uint8_t entity, uint8_t instance) {
    const std::vector<uint16_t>& records = entities[entity];
    std::vector<uint8_t> data = {0xDC, uint8_t(records.size()), 0};
    for (size_t i = 0; i < records.size(); ++i) {
      // Instance 0 lists all records; instance n (1-based) lists only the nth. For entity 41h with
      // instance 2 this appends 03h 00h and byte 2 becomes 1.
      if (instance != 0 && instance != i + 1) continue;
      data.push_back(uint8_t(records[i]));
      data.push_back(uint8_t(records[i] >> 8));
      ++data[2];
    }
    return answer(0, data);
  }

  // 16 bytes of a 64-byte full sensor record at offset.
  Reply sdr(uint16_t recordId, uint8_t offset) {
    // Every record is 64 bytes, so an offset plus 16 must stay within 64; the caller reads at
    // offsets 00h, 10h and 20h.
    std::vector<uint8_t> record(64, 0);
    // Only the low byte of the record ID is stored; the model's record IDs all fit in one byte.
    record[0] = uint8_t(recordId);
    record[3] = 0x01;
    // Sensor number is 10h plus the record ID, e.g. record 0004h holds sensor 14h.
    record[7] = uint8_t(0x10 + recordId);
    // Sensor type at record byte 12 becomes answer byte 14 after the two next-record bytes;
    // ShortFirstSdrRead depends on this position.
    record[12] = sensorTypes.count(recordId) ? sensorTypes[recordId] : 0x01;
    // Each answer names recordId + 1 as the next record and is 2 + 16 = 18 bytes long.
    std::vector<uint8_t> data = {uint8_t(recordId + 1), 0};
    data.insert(data.end(), record.begin() + offset, record.begin() + offset + 16);
    return answer(0, data);
  }
};

// Answers a reply for requests of one command; nothing for others.
std::function<std::optional<Reply>(const IpmiRequest&)> on(uint8_t netFun, uint8_t cmd, Reply reply,
                                                         std::function<bool(const IpmiRequest&)> when = nullptr) {
  // Captures the command, reply and filter by value, so the returned hook stays valid after the
  // caller's arguments go out of scope.
  return [=](const IpmiRequest& request) -> std::optional<Reply> {
    // The optional filter narrows the fault further, e.g. to one offset of Get SDR or one instance
    // of discovery.
    if (request.netFun != netFun || request.cmd != cmd || (when && !when(request))) return std::nullopt;
    return reply;
  };
}

class TemperatureSensorsTest : public fake::TransportTest {
 protected:
  // Gives the capability cache three temperature entities, 40h, 41h and 42h, all expecting sensor
  // type 01h; tests lower temperatureEntityCount or change capabilities afterwards.
  void SetUp() override {
    fake::TransportTest::SetUp();
    DcmiCapabilityCache& cache = dcmiCapabilityCache;
    const int ids[3] = {0x40, 0x41, 0x42};
    for (int i = 0; i < 3; ++i) {
      cache.temperatureEntityIds[i] = ids[i];
      cache.temperatureSensorTypes[i] = 0x01;
    }
    cache.temperatureEntityCount = 3;
  }

  TestResult run() {
    // std::ref makes the transport call this fixture's model, so fault and sensorTypes set by the
    // test apply and the reservation counter keeps counting across requests.
    respondWith(std::ref(model));
    ConformanceResults results;
    // Every row starts as TEST_SKIPPED, so a test that never touches its row returns TEST_SKIPPED
    // here.
    results.fill(TEST_SKIPPED);
    testTemperatureSensors(results);
    return results[ROW_TEMPERATURE_SENSORS];
  }

  size_t sentCount(uint8_t netFun, uint8_t cmd) const {
    size_t n = 0;
    // The comparison result is a bool and adds 0 or 1 to the count.
    for (const fake::SentRequest& request : sent()) n += request.netFun == netFun && request.cmd == cmd;
    return n;
  }

  ModelController model;
};

TEST_F(TemperatureSensorsTest, OneInstanceSendsEachRequestWithItsBytesAndTrace) {
  // Only entity 40h is probed, which has one record, so exactly one instance is tested.
  dcmiCapabilityCache.temperatureEntityCount = 1;
  EXPECT_EQ(run(), TEST_PASS);

  struct Expected {
    uint8_t netFun, cmd;
    std::vector<uint8_t> data;
  };
  // The expected sequence: entity discovery with instance 0, discovery of instance 1, one
  // reservation, three Get SDR reads of record 0001h with reservation 41h at offsets 00h, 10h and
  // 20h, then reading and thresholds of sensor 11h.
  const std::vector<Expected> expected = {
      {NETFN_DCMI, CMD_DCMI_SENSOR_INFO, {0xDC, 0x01, 0x40, 0x00, 0x00}},
      {NETFN_DCMI, CMD_DCMI_SENSOR_INFO, {0xDC, 0x01, 0x40, 0x01, 0x01}},
      {NETFN_STORAGE, CMD_RESERVE_SDR, {}},
      {NETFN_STORAGE, CMD_GET_SDR, {0x41, 0x12, 0x01, 0x00, 0x00, 0x10}},
      {NETFN_STORAGE, CMD_GET_SDR, {0x41, 0x12, 0x01, 0x00, 0x10, 0x10}},
      {NETFN_STORAGE, CMD_GET_SDR, {0x41, 0x12, 0x01, 0x00, 0x20, 0x10}},
      {NETFN_SENSOR, CMD_READING, {0x11}},
      {NETFN_SENSOR, CMD_THRESHOLDS, {0x11}},
  };
  ASSERT_EQ(sent().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sent()[i].netFun, expected[i].netFun) << i;
    EXPECT_EQ(sent()[i].cmd, expected[i].cmd) << i;
    // Every request goes to responder address 20h, LUN 0.
    EXPECT_EQ(sent()[i].rsAddr, 0x20) << i;
    EXPECT_EQ(sent()[i].rsLun, 0) << i;
    EXPECT_EQ(sent()[i].data, expected[i].data) << i;
  }
  // The trace lines put the responder address, network function, LUN and command ahead of the data
  // bytes, in the same order as the requests.
  expectLogged({
      {TRACE, "\n\tCommand Data being sent to BMC is =  0x20,0x2c,0,0x7,0xdc,0x1,0x40,0,0"},
      {TRACE, "\n\tCommand Data being sent to BMC is =  0x20,0x2c,0,0x7,0xdc,0x1,0x40,0x1,0x1"},
      {TRACE, "\n\tCommand Data being sent to BMC is 0x20,0xa,0,0x22"},
      {TRACE, "\n\n\tGetSDR Command Data Request Parameters:0x20 0xa 0 0x23 0x41 0x12 0x1 0 0 0x10"},
      {TRACE, "\n\n\tGetSDR Command Data Request Parameters:0x20 0xa 0 0x23 0x41 0x12 0x1 0 0x10 0x10"},
      {TRACE, "\n\n\tGetSDR Command Data Request Parameters:0x20 0xa 0 0x23 0x41 0x12 0x1 0 0x20 0x10"},
      {TRACE, "\n\n\tGetSensorReading Command Data Request Parameters:0x20 0x4 0 0x2d 0x11"},
      {TRACE, "\n\n\tGetSensorThreshold Command Data Request Parameters:0x20 0x4 0 0x27 0x11"},
  });
}

// Everything above the trace level that one passing instance writes, in order.
TEST_F(TemperatureSensorsTest, PassingInstanceWritesTheseLinesInOrder) {
  dcmiCapabilityCache.temperatureEntityCount = 1;
  EXPECT_EQ(run(), TEST_PASS);
  std::vector<Message> written;
  for (const Message& message : messages()) {
    // Keeps ERROR, SUMMARY and DETAILS lines by level value, dropping only trace lines.
    if (message.level < TRACE) written.push_back(message);
  }
  const std::vector<Message> discovery = {
      {DETAILS, "\n\tDCMI Sensor Discovery command issued to the UUT\n\t\t -returned a valid completion code."},
      {DETAILS, "\n\tThe DCMI Discovery Group Extension code of 0xDC\tis correct."},
  };
  std::vector<Message> expected = {{SUMMARY, "\n\nTest Case 6.1: Verifying EntityID 0x40 and associated Sensors, SDRs"}};
  // The discovery lines appear twice, once for the entity query and once for the instance query.
  expected.insert(expected.end(), discovery.begin(), discovery.end());
  expected.insert(expected.end(), discovery.begin(), discovery.end());
  const std::vector<Message> rest = {
      {DETAILS, "\n\tReceived valid completion code for Reserve SDR from UUT."},
      {DETAILS, "\n\tReceived valid completion code for Get SDR Command from UUT."},
      {SUMMARY, "\n\n\tTesting Sensor Number                          :\t0x11"},
      {DETAILS, "\n\tReceived valid completion code to Get Sensor Reading from"},
      {DETAILS, "\n\t\tUUT sensor number - 0x11"},
      {DETAILS, "\n\tSensor value from sensor is                    :\t0x31"},
      {SUMMARY, "\n\tReceived valid completion code to Get Sensor Threshold Command."},
      {DETAILS, "\n\t\tThresholds for sensor number - 0x11"},
      {DETAILS, "\n\t\tReadable Thresholds          - 0x38"},
      {DETAILS, "\n\t\tLower Non-Critical Threshold - 0"},
      {DETAILS, "\n\t\tLower Critical Threshold     - 0"},
      {DETAILS, "\n\t\tLower Non-Recoverable        - 0"},
      {DETAILS, "\n\t\tUpper Non-Critical Threshold - 0x55"},
      {DETAILS, "\n\t\tUpper Critical Threshold     - 0x5a"},
      {DETAILS, "\n\t\tUpper Non-Recoverable        - 0x5f"},
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(written, expected);
}

TEST_F(TemperatureSensorsTest, TwoInstancesGetTwoPassesWithTheirOwnRecords) {
  // All three entities are probed; entity 41h has two instances, so four instances are tested in
  // all.
  EXPECT_EQ(run(), TEST_PASS);
  // Discovery is 3 entity queries plus one per instance (1 + 2 + 1).
  EXPECT_EQ(sentCount(NETFN_DCMI, CMD_DCMI_SENSOR_INFO), 3u + 4u);  // one per entity, one per instance
  EXPECT_EQ(sentCount(NETFN_STORAGE, CMD_RESERVE_SDR), 4u);
  // Three Get SDR reads for each of the four instances.
  EXPECT_EQ(sentCount(NETFN_STORAGE, CMD_GET_SDR), 12u);
  EXPECT_EQ(sentCount(NETFN_SENSOR, CMD_READING), 4u);
  EXPECT_EQ(sentCount(NETFN_SENSOR, CMD_THRESHOLDS), 4u);
  for (const char* line : {"\n\nTest Case 6.2: Verifying EntityID 0x41 and associated Sensors, SDRs",
                           "\n\nTest Case 6.3: Verifying EntityID 0x42 and associated Sensors, SDRs"})
    EXPECT_TRUE(logged(SUMMARY, line)) << line;
  // The second CPU instance reads record 0003h with a reservation of its own.
  EXPECT_TRUE(logged(TRACE, "\n\n\tGetSDR Command Data Request Parameters:0x20 0xa 0 0x23 0x43 0x12 0x3 0 0x20 0x10"));
  // Record 0003h holds sensor 13h, so this line shows the second instance of 41h was tested with
  // its own record.
  EXPECT_TRUE(logged(SUMMARY, "\n\n\tTesting Sensor Number                          :\t0x13"));
  // supportedCapabilities is left as SetUp set it, and with that value no chassis status is
  // requested.
  EXPECT_FALSE(loggedAnywhere("Get Chassis Status")) << "chassis power bit clear";
  EXPECT_EQ(sentCount(NETFN_CHASSIS, CMD_CHASSIS_STATUS), 0u);
}

TEST_F(TemperatureSensorsTest, ChassisPowerBitSendsGetChassisStatusFirst) {
  // Setting this capability makes the chassis status request go out before any entity is probed.
  dcmiCapabilityCache.supportedCapabilities[0] = 0x04;
  dcmiCapabilityCache.temperatureEntityCount = 0;
  model.fault = on(NETFN_CHASSIS, CMD_CHASSIS_STATUS, fake::transportFailure());
  // With no entities and a failed chassis status, the row remains TEST_SKIPPED.
  EXPECT_EQ(run(), TEST_SKIPPED) << "its answer is not used";
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].netFun, NETFN_CHASSIS);
  EXPECT_EQ(sent()[0].cmd, CMD_CHASSIS_STATUS);
}

TEST_F(TemperatureSensorsTest, EmptyEntityTableLeavesTheRowSkippedAndSendsNothing) {
  // With zero entities nothing is sent or logged and the row keeps its starting value.
  dcmiCapabilityCache.temperatureEntityCount = 0;
  EXPECT_EQ(run(), TEST_SKIPPED);
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(messages().empty());
}

TEST_F(TemperatureSensorsTest, AtMostThreeEntitiesAreProbed) {
  // The cache holds only three entities, so a larger count still probes 40h, 41h and 42h: 3 entity
  // plus 4 instance discoveries.
  dcmiCapabilityCache.temperatureEntityCount = 7;
  EXPECT_EQ(run(), TEST_PASS);
  EXPECT_EQ(sentCount(NETFN_DCMI, CMD_DCMI_SENSOR_INFO), 7u);
  EXPECT_FALSE(loggedAnywhere("Test Case 6.4"));
}

const char* const DISCOVERY_FAILED =
    "\n\tReceived invalid completion code, \n\t      while issuing Sensor discover Command";

TEST_F(TemperatureSensorsTest, RefusedDiscoverySkipsEachEntityWithoutAFailure) {
  // Every discovery is refused with C1h, so each entity stops after its first query.
  model.fault = on(NETFN_DCMI, CMD_DCMI_SENSOR_INFO, answer(0xC1));
  // A refused discovery does not count as a failure, so the row is still PASS.
  EXPECT_EQ(run(), TEST_PASS);
  EXPECT_EQ(sent().size(), 3u);
  size_t discoveryLines = 0;
  // One discovery-failed line per entity, three in all.
  for (const Message& message : messages()) discoveryLines += message == Message{ERROR, DISCOVERY_FAILED};
  EXPECT_EQ(discoveryLines, 3u);
  expectLogged({
      {ERROR, "\n\tReceived invalid completion code of 0xc1"},
      {SUMMARY, "\n\t" "DCMI Sensor Discovery: " " failed -  "},
      {SUMMARY, "Invalid Command"},
      {DETAILS, "\n\tGet Sensor Discovery for parameters: 220  1"},
      {DETAILS, " is not supported."},
  });
}

// One way the first discovery of entity 40h can fail, the lines it must log, and the row it
// leaves; row defaults to PASS.
struct DiscoveryCase {
  const char* name;
  Reply reply;
  std::vector<Message> lines;
  TestResult row = TEST_PASS;
};
// Gives the parameter a readable name in test output.
void PrintTo(const DiscoveryCase& c, std::ostream* out) { *out << c.name; }

class DiscoveryFailure : public TemperatureSensorsTest, public ::testing::WithParamInterface<DiscoveryCase> {};

// The entity's first discovery fails: its instances are never visited and no failure counts;
// a discovery that got no answer at all leaves the row ABORTED, never PASS.
TEST_P(DiscoveryFailure, SkipsTheEntity) {
  // Only entity 40h is probed, so one discovery request is expected.
  dcmiCapabilityCache.temperatureEntityCount = 1;
  model.fault = on(NETFN_DCMI, CMD_DCMI_SENSOR_INFO, GetParam().reply);
  EXPECT_EQ(run(), GetParam().row);
  EXPECT_EQ(sent().size(), 1u);
  expectLogged(GetParam().lines);
  EXPECT_TRUE(logged(ERROR, DISCOVERY_FAILED));
}

// Three answers: too short, a group extension other than DCh, and no answer at all; only the last
// changes the row, to ABORTED.
INSTANTIATE_TEST_SUITE_P(
    Answers, DiscoveryFailure,
    ::testing::Values(
        DiscoveryCase{"ThreeBytes", answer(0, {0xDC, 0x01, 0x00}),
                      {{ERROR, "\n\tResponse data length for Get DCMI Sensor Info command-\n\t does not comply with "
                               "IPMI Spec"}}},
        DiscoveryCase{"WrongGroupExtension", answer(0, {0xDD, 0x01, 0x01, 0x01, 0x00}),
                      {{ERROR, "\n\tThe DCMI Discovery Group Extension code of 0xDD\tis incorrect.\n\n"},
                       {ERROR, "\n\t\tAborting:  DCMI Extension ID does not match expected \n\t\t-value set."}}},
        DiscoveryCase{"TransportFailure", fake::transportFailure(), {}, TEST_ABORTED}),
    [](const ::testing::TestParamInfo<DiscoveryCase>& info) { return info.param.name; });

TEST_F(TemperatureSensorsTest, SensorTypeMismatchFailsAlthoughTheReadingSucceeds) {
  dcmiCapabilityCache.temperatureEntityCount = 1;
  // Record 0001h reports sensor type 02h while the cache expects 01h for entity 40h.
  model.sensorTypes[1] = 0x02;
  // The type mismatch alone fails the row, even though the later reading and thresholds are still
  // requested and succeed.
  EXPECT_EQ(run(), TEST_FAIL);
  expectLogged({
      {DETAILS, "\n\tEntity ID : 0x40"},
      {DETAILS, "\n\tRecord Type as per DCMI spec : 0x1"},
      {DETAILS, "\n\tObtained Record Type as in SDR Record : 0x2"},
      {SUMMARY, "\n\tSensor Record Type of Entity ID : 0x40 is not DCMI spec Compliant"},
      {DETAILS, "\n\tSensor value from sensor is                    :\t0x31"},
  });
  EXPECT_EQ(sentCount(NETFN_SENSOR, CMD_THRESHOLDS), 1u);
}

TEST_F(TemperatureSensorsTest, ThirdGetSdrRefusedFailsTheInstanceBeforeItsReading) {
  dcmiCapabilityCache.temperatureEntityCount = 1;
  // Only the third read, at offset 20h, is refused with CAh; the first two reads have already been
  // answered.
  model.fault = on(NETFN_STORAGE, CMD_GET_SDR, answer(0xCA), [](const IpmiRequest& r) { return r.data[4] == 0x20; });
  EXPECT_EQ(run(), TEST_FAIL);
  std::vector<Message> tail = {
      {ERROR, "\n\tReceived invalid completion code of 0xca"},
      {SUMMARY, "\n\tGet SDR:  failed -  "},
      {SUMMARY, "Cannot return number of requested data bytes"},
      {DETAILS, "\n\tCompletion Code for Get SDR: is: 0xca"},
      {ERROR, "\n\tError while reading sensor info from SDR"},
  };
  ASSERT_GE(messages().size(), tail.size());
  // The final five log lines must be exactly the refusal, its text, its code, and the SDR error
  // line.
  EXPECT_EQ(std::vector<Message>(messages().end() - tail.size(), messages().end()), tail);
  // The sensor number is logged from the earlier reads before the third read fails.
  EXPECT_TRUE(logged(SUMMARY, "\n\n\tTesting Sensor Number                          :\t0x11"));
  EXPECT_EQ(sentCount(NETFN_SENSOR, CMD_READING), 0u);
  EXPECT_EQ(sentCount(NETFN_SENSOR, CMD_THRESHOLDS), 0u);
}

// A fault on one command of the single instance, the row it must produce, the lines it must log
// and how many readings go out.
struct StepCase {
  const char* name;
  uint8_t netFun, cmd;
  Reply reply;
  TestResult row;
  std::vector<Message> lines;
  // Faults before the reading stop the instance, giving 0 here; faults at the reading or after
  // give 1.
  size_t readings;  // Get Sensor Reading requests sent for the one instance
};
void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

class InstanceStep : public TemperatureSensorsTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(InstanceStep, DecidesTheRow) {
  dcmiCapabilityCache.temperatureEntityCount = 1;
  const StepCase& c = GetParam();
  // The fault applies to every request of that command.
  model.fault = on(c.netFun, c.cmd, c.reply);
  EXPECT_EQ(run(), c.row);
  expectLogged(c.lines);
  EXPECT_EQ(sentCount(NETFN_SENSOR, CMD_READING), c.readings);
}

const char* const RESERVE_FAILED = "\n\tReserve SDR failed";
const char* const SDR_FAILED = "\n\tError while reading sensor info from SDR";

// Reserve and Get SDR faults fail the row before any reading; reading faults fail or abort it;
// threshold faults leave the row PASS.
INSTANTIATE_TEST_SUITE_P(
    Faults, InstanceStep,
    ::testing::Values(
        StepCase{"ReserveRefused", NETFN_STORAGE, CMD_RESERVE_SDR, answer(0xC1), TEST_FAIL,
                 {{ERROR, "\n\tReceived invalid completion code of 0xc1"}, {SUMMARY, "\n\tReserve SDR:  failed -  "},
                  {ERROR, RESERVE_FAILED}}, 0},
        StepCase{"ReserveThreeBytes", NETFN_STORAGE, CMD_RESERVE_SDR, answer(0, {1, 2, 3}), TEST_FAIL,
                 {{ERROR, "\n\tResponse data length for Reserve SDR command-\n\t does not comply with IPMI Spec"},
                  {ERROR, RESERVE_FAILED}}, 0},
        StepCase{"ReserveTransportFailure", NETFN_STORAGE, CMD_RESERVE_SDR, fake::transportFailure(), TEST_FAIL,
                 {{ERROR, RESERVE_FAILED}}, 0},
        StepCase{"GetSdrOneByte", NETFN_STORAGE, CMD_GET_SDR, answer(0, {1}), TEST_FAIL,
                 {{ERROR, "\n\tResponse data length for Get SDR command-\n\t does not comply with IPMI Spec"},
                  {ERROR, SDR_FAILED}}, 0},
        StepCase{"GetSdrTransportFailure", NETFN_STORAGE, CMD_GET_SDR, fake::transportFailure(), TEST_FAIL,
                 {{ERROR, SDR_FAILED}}, 0},
        StepCase{"ReadingRefused", NETFN_SENSOR, CMD_READING, answer(0xCB), TEST_FAIL,
                 {{SUMMARY, "\n\tReceived invalid completion code of 0xcb"},
                  {SUMMARY, "\n\tGet Sensor Reading:  failed -  "}}, 1},
        // The reading is still logged; only a reading's status makes the row ABORTED.
        StepCase{"ReadingFiveBytes", NETFN_SENSOR, CMD_READING, answer(0, {0x2A, 0xC0, 0, 0x80, 0}), TEST_ABORTED,
                 {{DETAILS, "\n\tSensor value from sensor is                    :\t0x2a"}}, 1},
        StepCase{"ReadingTransportFailure", NETFN_SENSOR, CMD_READING, fake::transportFailure(), TEST_ABORTED, {}, 1},
        StepCase{"ThresholdsRefused", NETFN_SENSOR, CMD_THRESHOLDS, answer(0xC1), TEST_PASS,
                 {{SUMMARY, "\n\tReceived invalid completion code of 0xc1"},
                  {SUMMARY, "\n\tGet Sensor Threshold:  failed -  "}}, 1},
        StepCase{"ThresholdsTransportFailure", NETFN_SENSOR, CMD_THRESHOLDS, fake::transportFailure(), TEST_PASS, {},
                 1}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; });

// Thresholds are printed only from an answer that brings all seven bytes; a shorter one gets the
// length line. Neither changes the row.
TEST_F(TemperatureSensorsTest, ThresholdsAnswerLengths) {
  // Answer length to send and whether the threshold lines must then appear.
  struct Case {
    size_t bytes;
    bool printed;
  };
  // 0 and 6 bytes fall short of the seven threshold bytes; 8 bytes is THRESHOLDS plus one 77h byte
  // and still prints.
  for (const Case& c : {Case{0, false}, Case{6, false}, Case{8, true}}) {
    SCOPED_TRACE(c.bytes);
    // Runs SetUp again for each case to restore the cache before setting the count.
    SetUp();
    dcmiCapabilityCache.temperatureEntityCount = 1;
    std::vector<uint8_t> data = THRESHOLDS;
    // Truncates for 0 and 6, and pads with 77h for 8.
    data.resize(c.bytes, 0x77);
    model.fault = on(NETFN_SENSOR, CMD_THRESHOLDS, answer(0, data));
    EXPECT_EQ(run(), TEST_PASS);
    // The length line appears exactly when the thresholds are not printed.
    EXPECT_EQ(logged(ERROR, "The response length does not comply with IPMI/DCMI spec"), !c.printed);
    EXPECT_EQ(loggedAnywhere("Received valid completion code to Get Sensor Threshold Command."), c.printed);
    EXPECT_EQ(loggedAnywhere("Thresholds for sensor number"), c.printed);
    EXPECT_EQ(loggedAnywhere("Readable Thresholds"), c.printed);
    if (c.printed) {
      // The seventh byte, 5Fh, is printed for the padded answer, so the extra byte does not shift
      // the values.
      EXPECT_TRUE(logged(DETAILS, "\n\t\tUpper Non-Recoverable        - 0x5f"));
    }
  }
}

// No reading byte: the length line instead of a value the controller never sent.
TEST_F(TemperatureSensorsTest, ReadingWithoutItsByteLogsNoValue) {
  dcmiCapabilityCache.temperatureEntityCount = 1;
  // A successful answer with no data bytes: the reading cannot be taken, which aborts the row.
  model.fault = on(NETFN_SENSOR, CMD_READING, answer(0, {}));
  EXPECT_EQ(run(), TEST_ABORTED);
  EXPECT_TRUE(logged(ERROR, "The response length does not comply with IPMI/DCMI spec"));
  EXPECT_FALSE(loggedAnywhere("Sensor value from sensor"));
  EXPECT_FALSE(loggedAnywhere("Received valid completion code to Get Sensor Reading"));
}

TEST_F(TemperatureSensorsTest, ReadingTransportFailureLogsNoReading) {
  dcmiCapabilityCache.temperatureEntityCount = 1;
  // With no answer to the reading, neither the success nor the refusal lines are logged, yet
  // thresholds are still requested.
  model.fault = on(NETFN_SENSOR, CMD_READING, fake::transportFailure());
  EXPECT_EQ(run(), TEST_ABORTED);
  EXPECT_FALSE(loggedAnywhere("Get Sensor Reading from"));
  EXPECT_FALSE(loggedAnywhere("Get Sensor Reading: "));
  EXPECT_EQ(sentCount(NETFN_SENSOR, CMD_THRESHOLDS), 1u);
}

// How discovery of instance 2 of entity 41h fails, the resulting row, and extra lines to expect;
// lines defaults to none.
struct InstanceDiscoveryCase {
  const char* name;
  Reply reply;
  TestResult row;
  std::vector<Message> lines = {};
};
void PrintTo(const InstanceDiscoveryCase& c, std::ostream* out) { *out << c.name; }

class InstanceDiscoveryFailure : public TemperatureSensorsTest,
                                 public ::testing::WithParamInterface<InstanceDiscoveryCase> {};

// The discovery of CPU instance 2 fails or names no record: that instance is skipped (never
// tested with the record of instance 1 or record 0000h) and its instance count is not taken; the
// others are tested as before; only a missing answer changes the row.
TEST_P(InstanceDiscoveryFailure, SkipsThatInstanceOnly) {
  // Entity 41h gets three instances, records 0002h, 0003h and 0005h, so a skipped middle instance
  // is visible in the order of records read.
  model.entities[0x41] = {2, 3, 5};
  model.fault = on(NETFN_DCMI, CMD_DCMI_SENSOR_INFO, GetParam().reply,
                   [](const IpmiRequest& r) { return r.data[2] == 0x41 && r.data[3] == 2; });
  EXPECT_EQ(run(), GetParam().row);
  std::vector<uint8_t> recordsRead, readings;
  for (const fake::SentRequest& request : sent()) {
    // Records are taken from the first read of each record, at offset 0, so each tested instance
    // appears once.
    if (request.netFun == NETFN_STORAGE && request.cmd == CMD_GET_SDR && request.data[4] == 0)
      recordsRead.push_back(request.data[2]);
    if (request.netFun == NETFN_SENSOR && request.cmd == CMD_READING) readings.push_back(request.data[0]);
  }
  // Record 0003h never appears: instance 2 is skipped, and 0005h and 0004h follow in order.
  EXPECT_EQ(recordsRead, (std::vector<uint8_t>{1, 2, 5, 4}));
  EXPECT_EQ(readings, (std::vector<uint8_t>{0x11, 0x12, 0x15, 0x14}));
  EXPECT_EQ(sentCount(NETFN_STORAGE, CMD_RESERVE_SDR), 4u);
  // Four instances tested, three Get SDR reads each.
  EXPECT_EQ(sentCount(NETFN_STORAGE, CMD_GET_SDR), 12u);
  // 3 entity queries plus 5 instance queries, including the failing one.
  EXPECT_EQ(sentCount(NETFN_DCMI, CMD_DCMI_SENSOR_INFO), 2u + 4u + 2u);
  expectLogged(GetParam().lines);
}

// A record list starting with 0000h counts as no record; the transport failure aborts the row even
// though the other instances pass.
INSTANTIATE_TEST_SUITE_P(
    Answers, InstanceDiscoveryFailure,
    ::testing::Values(InstanceDiscoveryCase{"Refused", answer(0xC9), TEST_PASS},
                      InstanceDiscoveryCase{"ThreeBytes", answer(0, {0xDC, 0x03, 0x00}), TEST_PASS},
                      InstanceDiscoveryCase{"WrongGroupExtension", answer(0, {0xDD, 0x03, 0x01, 0x03, 0x00}), TEST_PASS},
                      InstanceDiscoveryCase{"TransportFailure", fake::transportFailure(), TEST_ABORTED},
                      InstanceDiscoveryCase{
                          "NoRecord", answer(0, {0xDC, 0x04, 0x00, 0x00, 0x00}), TEST_PASS,
                          {{SUMMARY, "\n\tDCMI Sensor Discovery returned no SDR record for instance 2, instance "
                                     "skipped."}}}),
    [](const ::testing::TestParamInfo<InstanceDiscoveryCase>& info) { return info.param.name; });

class ShortFirstSdrRead : public TemperatureSensorsTest, public ::testing::WithParamInterface<size_t> {};

// The first Get SDR must reach the sensor type (answer byte 14): an answer that stops before the
// sensor number (byte 9) or the sensor type is too short for the record, with no further read.
TEST_P(ShortFirstSdrRead, FailsTheInstanceWithTheLengthLine) {
  dcmiCapabilityCache.temperatureEntityCount = 1;
  // The model's own first read of record 0001h, an 18-byte answer, cut to the parameter's length.
  Reply cut = model.sdr(1, 0);
  cut.data.resize(GetParam());
  // The cut answer replaces every Get SDR, but the instance stops after the first.
  model.fault = on(NETFN_STORAGE, CMD_GET_SDR, cut);
  EXPECT_EQ(run(), TEST_FAIL);
  expectLogged({{ERROR, "\n\tResponse data length for Get SDR command-\n\t does not comply with IPMI Spec"},
                {ERROR, SDR_FAILED}});
  EXPECT_FALSE(loggedAnywhere("Testing Sensor Number"));
  EXPECT_EQ(sentCount(NETFN_STORAGE, CMD_GET_SDR), 1u);
  EXPECT_EQ(sentCount(NETFN_SENSOR, CMD_READING), 0u);
}

// 9 bytes stops before the sensor number; 14 stops just before the sensor type at byte 14.
INSTANTIATE_TEST_SUITE_P(DataBytes, ShortFirstSdrRead, ::testing::Values(size_t(9), size_t(14)));

TEST_F(TemperatureSensorsTest, FirstSdrReadUpToTheSensorTypeIsEnough) {
  dcmiCapabilityCache.temperatureEntityCount = 1;
  Reply cut = model.sdr(1, 0);
  // Fifteen bytes reach the sensor type, the shortest first read that is accepted.
  cut.data.resize(15);
  // Only the offset-0 read is cut; the reads at 10h and 20h get full answers.
  model.fault = on(NETFN_STORAGE, CMD_GET_SDR, cut, [](const IpmiRequest& r) { return r.data[4] == 0; });
  EXPECT_EQ(run(), TEST_PASS);
  EXPECT_TRUE(logged(SUMMARY, "\n\n\tTesting Sensor Number                          :\t0x11"));
  EXPECT_EQ(sentCount(NETFN_STORAGE, CMD_GET_SDR), 3u);
}

TEST_F(TemperatureSensorsTest, FailuresOfManyInstancesStillGiveFail) {
  // Every reservation is refused with C0h, so each of the four instances fails before any Get SDR.
  model.fault = on(NETFN_STORAGE, CMD_RESERVE_SDR, answer(0xC0));
  EXPECT_EQ(run(), TEST_FAIL);
  EXPECT_EQ(sentCount(NETFN_STORAGE, CMD_RESERVE_SDR), 4u) << "the test never stops early";
  EXPECT_EQ(sentCount(NETFN_STORAGE, CMD_GET_SDR), 0u);
}

// Test 7.
class SdrRepositoryInfoTest : public fake::TransportTest {
 protected:
  // Scripts a single reply for the one request test 7 sends and returns its row, which starts as
  // TEST_SKIPPED.
  TestResult run(Reply reply) {
    script({reply});
    ConformanceResults results;
    results.fill(TEST_SKIPPED);
    testSdrRepositoryInfo(results);
    return results[ROW_SDR_REPOSITORY_INFO];
  }
};

TEST_F(SdrRepositoryInfoTest, PrintsTheRepositoryTable) {
  // A 14-byte answer; the record count bytes 2Ch 01h print as 300 and the free space bytes 00h 08h
  // as 2048.
  EXPECT_EQ(run(answer(0, {0x51, 0x2C, 0x01, 0x00, 0x08, 0x01, 0x02, 0x03, 0x04, 0x00, 0x0A, 0xB0, 0x0C, 0x22})),
            TEST_PASS);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].netFun, NETFN_STORAGE);
  EXPECT_EQ(sent()[0].cmd, CMD_SDR_INFO);
  // Get SDR Repository Info is sent with no data bytes.
  EXPECT_TRUE(sent()[0].data.empty());
  const std::vector<Message> expected = {
      {TRACE, "\n\tCommand Data being sent to BMC is = 0x20,0xa,0,0x20"},
      {SUMMARY, "\n\tGet SDR Repository Info Command returned valid completion code."},
      {SUMMARY, "\n\tSDR Version                : 0x51"},
      {SUMMARY, "\n\tRecord Count               : 300"},
      {SUMMARY, "\n\tFree Space                 : 2048"},
      {SUMMARY, "\n\tRecent Addition TimeStamp  : 0x4321"},
      {SUMMARY, "\n\tRecent Erase TimeStamp     : 0xcb0a0"},
      {SUMMARY, "\n\tOperation Support          : 0x22"},
  };
  EXPECT_EQ(messages(), expected);
}

TEST_F(SdrRepositoryInfoTest, ZeroVersionAndSupportPrintAsBareZero) {
  // All-zero fields: version and operation support print as a bare 0, while a timestamp keeps its
  // four digits.
  EXPECT_EQ(run(answer(0, std::vector<uint8_t>(14, 0))), TEST_PASS);
  EXPECT_TRUE(logged(SUMMARY, "\n\tSDR Version                : 0"));
  EXPECT_TRUE(logged(SUMMARY, "\n\tRecent Addition TimeStamp  : 0x0000"));
  EXPECT_TRUE(logged(SUMMARY, "\n\tOperation Support          : 0"));
}

TEST_F(SdrRepositoryInfoTest, RefusalStoresTheCodeWithoutItsText) {
  // A refusal stores the completion code itself as the row value, here D4h.
  EXPECT_EQ(run(answer(0xD4)), 0xD4);
  EXPECT_TRUE(logged(ERROR, "\n\tError: Received invalid completion code of 0xd4 from UUT."));
  EXPECT_FALSE(loggedAnywhere("insufficient privilege"));
  EXPECT_FALSE(loggedAnywhere("SDR Version"));
}

TEST_F(SdrRepositoryInfoTest, WrongLengthFailsAndTransportFailureAborts) {
  // Exactly 14 data bytes are required: 13 and 15 both fail, and no table is printed for a wrong
  // length.
  EXPECT_EQ(run(answer(0, std::vector<uint8_t>(13, 0))), TEST_FAIL);
  EXPECT_TRUE(logged(ERROR, "The response length does not comply with IPMI/DCMI spec"));
  EXPECT_FALSE(loggedAnywhere("SDR Version"));
  EXPECT_EQ(run(answer(0, std::vector<uint8_t>(15, 0))), TEST_FAIL);
  // No answer at all aborts rather than fails.
  EXPECT_EQ(run(fake::transportFailure()), TEST_ABORTED);
}

}  // namespace
