// Test 6: the DCMI temperature sensors, their SDR records, readings and thresholds.
// Test 7: Get SDR Repository Info.
#include "SdrSensors.h"

#include <cstring>
#include <ios>
#include <optional>

#include "Capabilities.h"
#include "Chassis.h"
#include "IpmiCommand.h"
#include "IpmiRequests.h"
#include "Logger.h"
#include "ResponseChecks.h"

using TransportPlugin::Logger;

namespace {

// Accepted response data lengths are the bytes after the completion code.
const IpmiCommand GET_SDR_REPOSITORY_INFO = {NETFN_STORAGE, 0x20, 14, 14, "Get SDR Repository Info"};
// Exactly two data bytes are accepted: the reservation ID that reserveSdrRepository copies out.
const IpmiCommand RESERVE_SDR_REPOSITORY = {NETFN_STORAGE, 0x22, 2, 2, "Reserve SDR Repository"};
// The minimum of 2 admits an answer carrying only the next record ID; readSdrRecord raises the
// minimum for its first read with requireDataBytes.
const IpmiCommand GET_SDR = {NETFN_STORAGE, 0x23, 2, 490, "Get SDR"};
// The five required bytes are the group extension, instance count, record count and one two-byte
// record ID, which are all the offsets readDcmiSensorInfo reads.
const IpmiCommand GET_DCMI_SENSOR_INFO = {NETFN_DCMI, 0x07, 5, 513, "Get DCMI Sensor Info"};
// Callers treat E_LENGTH_NOT_COMPLIANT as an answer that came, so a reading outside 3 to 4 bytes
// is still inspected.
const IpmiCommand GET_SENSOR_READING = {NETFN_SENSOR_EVENT, 0x2D, 3, 4, "Get Sensor Reading"};
// Seven bytes: the readable mask and six thresholds, matching THRESHOLD_BYTES.
const IpmiCommand GET_SENSOR_THRESHOLDS = {NETFN_SENSOR_EVENT, 0x27, 7, 7, "Get Sensor Thresholds"};

// Get SDR Repository Info response.
enum {
  // Offsets into the data after the completion code. For example, data[1] = 0x34 and data[2] =
  // 0x12 give a record count of 0x1234.
  REPOSITORY_SDR_VERSION = 0,
  REPOSITORY_RECORD_COUNT = 1,     // 2 bytes, least significant first
  REPOSITORY_FREE_SPACE = 3,       // 2 bytes
  REPOSITORY_ADDITION_TIME = 5,    // 4 bytes
  REPOSITORY_ERASE_TIME = 9,       // 4 bytes
  // The last of the 14 bytes the command requires, so every offset here lies inside an accepted
  // answer.
  REPOSITORY_OPERATION_SUPPORT = 13,
};
// Used by logTimestamp to walk each four-byte time stamp.
enum { TIMESTAMP_SIZE = 4 };

// Reserve SDR Repository response.
enum { RESERVATION_ID_LOW = 0, RESERVATION_ID_HIGH = 1 };

// Get SDR: the next record ID, then the record bytes read.
enum { SDR_RECORD_DATA = 2 };
// Full sensor record, counted from the record's first byte.
enum { RECORD_SENSOR_NUMBER = 7, RECORD_SENSOR_TYPE = 12 };
// 2 + 12 + 1 = 15 bytes. The first read must reach index 14, the sensor type byte, so a shorter
// answer is a length break.
enum { SDR_FIRST_READ_BYTES_USED = SDR_RECORD_DATA + RECORD_SENSOR_TYPE + 1 };
// Three 16-byte reads at 0x00, 0x10 and 0x20 cover record bytes 0 to 47. Only the first read is
// parsed.
const uint8_t SDR_READ_OFFSETS[] = {0x00, 0x10, 0x20};
const uint8_t SDR_READ_SIZE = 0x10;

// DCMI Get Sensor Info response.
enum {
  SENSOR_INFO_GROUP_EXTENSION = 0,
  SENSOR_INFO_INSTANCE_COUNT = 1,
  SENSOR_INFO_RECORD_COUNT = 2,  // record IDs in this answer
  // Only the first record ID of the answer is read.
  SENSOR_INFO_RECORD_ID_LOW = 3,
  SENSOR_INFO_RECORD_ID_HIGH = 4,
};

// Get Sensor Reading response.
enum { READING_VALUE = 0 };

// Get Sensor Thresholds response: the readable mask, then six thresholds in this order.
const char* const THRESHOLD_CAPTIONS[] = {
    "\n\t\tReadable Thresholds          - ", "\n\t\tLower Non-Critical Threshold - ",
    "\n\t\tLower Critical Threshold     - ", "\n\t\tLower Non-Recoverable        - ",
    "\n\t\tUpper Non-Critical Threshold - ", "\n\t\tUpper Critical Threshold     - ",
    "\n\t\tUpper Non-Recoverable        - ",
};
// This is the number of captions, 7, one per byte with the mask included. It also equals the
// length Get Sensor Thresholds accepts.
const uint32_t THRESHOLD_BYTES = sizeof THRESHOLD_CAPTIONS / sizeof THRESHOLD_CAPTIONS[0];

// testTemperatureSensors checks at most three entities, even when the cache counts more.
const int TEMPERATURE_ENTITIES_MAX = 3;

// These lines are passed to stepFailed and logged at error level before it returns TEST_FAIL for a
// length break.
const char* const RESERVE_LENGTH_LINE =
    "\n\tResponse data length for Reserve SDR command-\n\t does not comply with IPMI Spec";
const char* const GET_SDR_LENGTH_LINE = "\n\tResponse data length for Get SDR command-\n\t does not comply with IPMI Spec";
const char* const SENSOR_INFO_LENGTH_LINE =
    "\n\tResponse data length for Get DCMI Sensor Info command-\n\t does not comply with IPMI Spec";

// The response is zeroed so that fields the request path does not write read as 0 rather than
// indeterminate values.
IpmiResponse emptyResponse() {
  IpmiResponse response;
  std::memset(&response, 0, sizeof response);
  return response;
}

// A length break (FAIL after lengthLine), a transport failure (ABORTED) or a refusal (the
// code, after the level-0 code line and its text); nothing when the answer is to be judged.
std::optional<int> stepFailed(int status, const IpmiResponse& response, const char* lengthLine,
                              const char* commandText) {
  // This is tested before the generic nonzero check. Otherwise a length break, which is also
  // nonzero, would be reported as ABORTED.
  if (status == E_LENGTH_NOT_COMPLIANT) {
    Logger(LOG_LEVEL_ERROR) << lengthLine;
    return TEST_FAIL;
  }
  // Any other nonzero status means no answer came, so there is no completion code to log.
  if (status != 0) return TEST_ABORTED;
  // An empty optional means the answer has code 0 and the caller goes on to parse it.
  if (response.compCode == 0) return std::nullopt;
  logInvalidCompletionCode(LOG_LEVEL_ERROR, response.compCode);
  reportCompletionCode(response.compCode, commandText);
  // The optional holds the nonzero completion code itself. Callers test whether it holds a value,
  // not what the value is.
  return response.compCode;
}

// A timestamp printed most significant byte first, each byte without padding.
void logTimestamp(const char* caption, const IpmiResponse& response, int offset) {
  // One Logger takes all four bytes, so they appear as one run. For example, data 0x78, 0x56,
  // 0x34, 0x12 prints "12345678".
  Logger line(LOG_LEVEL_SUMMARY);
  line << caption << std::hex;
  for (int i = TIMESTAMP_SIZE - 1; i >= 0; --i) line << unsigned(response.data[offset + i]);
}

// Each field is written through its own Logger. Both time stamps go through logTimestamp so their
// bytes come out most significant first.
void logRepositoryInfo(const IpmiResponse& response) {
  Logger(LOG_LEVEL_SUMMARY) << "\n\tSDR Version                : " << std::hex << std::showbase
                            << unsigned(response.data[REPOSITORY_SDR_VERSION]);
  Logger(LOG_LEVEL_SUMMARY) << "\n\tRecord Count               : " << responseLe16(response, REPOSITORY_RECORD_COUNT);
  Logger(LOG_LEVEL_SUMMARY) << "\n\tFree Space                 : " << responseLe16(response, REPOSITORY_FREE_SPACE);
  logTimestamp("\n\tRecent Addition TimeStamp  : 0x", response, REPOSITORY_ADDITION_TIME);
  logTimestamp("\n\tRecent Erase TimeStamp     : 0x", response, REPOSITORY_ERASE_TIME);
  Logger(LOG_LEVEL_SUMMARY) << "\n\tOperation Support          : " << std::hex << std::showbase
                            << unsigned(response.data[REPOSITORY_OPERATION_SUPPORT]);
}

// One Get SDR of 16 bytes at an offset of the record.
int sendGetSdr(const uint8_t (&key)[4], uint8_t offset, IpmiResponse* response) {
  // The request bytes are reservation low/high, record ID low/high, the offset into the record,
  // and 16 bytes to read.
  IpmiRequest request = commandRequest(GET_SDR, {key[0], key[1], key[2], key[3], offset, SDR_READ_SIZE});
  traceRequest("\n\n\tGetSDR Command Data Request Parameters:", request, " ");
  return sendCommand(GET_SDR, &request, response);
}

// The three detail lines go to DETAILS; only the verdict line reaches SUMMARY.
void logSensorTypeMismatch(int entityId, int expectedType, uint8_t sensorType) {
  Logger(LOG_LEVEL_DETAILS) << "\n\tEntity ID : " << std::hex << std::showbase << entityId;
  Logger(LOG_LEVEL_DETAILS) << "\n\tRecord Type as per DCMI spec : " << std::hex << std::showbase << expectedType;
  Logger(LOG_LEVEL_DETAILS) << "\n\tObtained Record Type as in SDR Record : " << std::hex << std::showbase
                            << unsigned(sensorType);
  Logger(LOG_LEVEL_SUMMARY) << "\n\tSensor Record Type of Entity ID : " << std::hex << std::showbase << entityId
                            << " is not DCMI spec Compliant";
}

// What one sensor pass of Test 6 adds up.
struct SensorTally {
  // The count of refusals and mismatches across all entities. It becomes FAIL only when no
  // transport failure was seen.
  int failures = 0;
  // When set, the row becomes ABORTED whatever the failure count.
  bool transportFailed = false;
};

// Get Sensor Reading of one sensor; a failed send leaves no completion code to judge.
void checkSensorReading(uint8_t sensorNumber, SensorTally& tally) {
  uint8_t code = 0;
  uint8_t reading = 0;
  bool readingBrought = false;
  int status = sendGetSensorReading(sensorNumber, &code, &reading, &readingBrought);
  // Any nonzero status, a length break included, sets the flag, so the row ends ABORTED.
  if (status != 0) tally.transportFailed = true;
  // A length break still carries an answer, so its completion code is judged below.
  if (status != 0 && status != E_LENGTH_NOT_COMPLIANT) return;
  if (code == 0) {
    // An answer without the reading byte has no value to show.
    if (!readingBrought) {
      // This is reported but does not add to the failure count.
      reportLengthNonCompliance();
      return;
    }
    Logger(LOG_LEVEL_DETAILS) << "\n\tReceived valid completion code to Get Sensor Reading from";
    Logger(LOG_LEVEL_DETAILS) << "\n\t\tUUT sensor number - 0x" << std::hex << unsigned(sensorNumber);
    Logger(LOG_LEVEL_DETAILS) << "\n\tSensor value from sensor is                    :\t0x" << std::hex
                              << unsigned(reading);
    return;
  }
  // A refused reading counts as one failure.
  logInvalidCompletionCode(LOG_LEVEL_SUMMARY, code);
  reportCompletionCode(code, "Get Sensor Reading: ");
  ++tally.failures;
}

// One instance of an entity: its record ID, reservation, record, reading and thresholds.
void checkSensorInstance(int entityId, int expectedType, uint8_t instance, uint8_t& instanceCount,
                         SensorTally& tally) {
  uint8_t recordId[2] = {0, 0};
  uint8_t reportedCount = 0;
  uint8_t recordCount = 0;
  // The recordCount out-value is requested so that an answer naming no record can be told apart
  // from one that names a record.
  int discovery = readDcmiSensorInfo(uint8_t(expectedType), uint8_t(entityId), instance, 1, &recordId[0],
                                     &recordId[1], &reportedCount, &recordCount);
  // Without its own record ID the instance is not tested: the ID before it is another sensor's.
  // A discovery that got no answer leaves the row ABORTED; a failed one adds no failure.
  if (discovery == TEST_ABORTED) tally.transportFailed = true;
  // TEST_FAIL from a refusal or a wrong group extension also ends here, without counting a
  // failure.
  if (discovery != 0) return;
  // An answer that names no record is skipped like a failed one, its instance count unused.
  if (recordCount == 0) {
    Logger(LOG_LEVEL_SUMMARY) << "\n\tDCMI Sensor Discovery returned no SDR record for instance " << unsigned(instance)
                              << ", instance skipped.";
    return;
  }
  // The caller's loop bound is written through this reference. If the entity discovery reported 2
  // and instance 1's answer reports 3, the loop in checkTemperatureEntity runs on to instance 3.
  instanceCount = reportedCount;
  uint8_t reservation[2] = {0, 0};
  // Each instance takes a fresh reservation before its record is read.
  if (reserveSdrRepository(&reservation[0], &reservation[1]) != TEST_PASS) {
    Logger(LOG_LEVEL_ERROR) << "\n\tReserve SDR failed";
    ++tally.failures;
    return;
  }
  uint8_t sensorType = 0;
  uint8_t sensorNumber = 0;
  // readSdrRecord returns a TestResult or a completion code. Anything other than TEST_PASS counts
  // as one failure and skips the reading and thresholds.
  if (readSdrRecord(recordId[0], recordId[1], reservation[0], reservation[1], &sensorType, &sensorNumber) !=
      TEST_PASS) {
    Logger(LOG_LEVEL_ERROR) << "\n\tError while reading sensor info from SDR";
    ++tally.failures;
    return;
  }
  // A type mismatch counts as a failure, but the reading and thresholds are still checked.
  if (sensorType != expectedType) {
    logSensorTypeMismatch(entityId, expectedType, sensorType);
    ++tally.failures;
  }
  checkSensorReading(sensorNumber, tally);
  // The result is dropped: thresholds add neither a failure nor the transport flag.
  readSensorThresholds(sensorNumber);
}

// One temperature entity: discovery of its instances, then each instance in turn.
void checkTemperatureEntity(int ordinal, int entityId, int expectedType, SensorTally& tally) {
  // The ordinal is 1-based, so the first entity prints as 6.1.
  Logger(LOG_LEVEL_SUMMARY) << "\n\nTest Case 6." << ordinal << ": Verifying EntityID " << std::hex << std::showbase
                            << entityId << " and associated Sensors, SDRs";
  uint8_t recordId[2] = {0, 0};
  uint8_t instanceCount = 0;
  // Instance 0 and start 0 are sent without recordCount. Only instanceCount is used from this
  // answer; recordId is left unread.
  int discovery = readDcmiSensorInfo(uint8_t(expectedType), uint8_t(entityId), 0, 0, &recordId[0], &recordId[1],
                                     &instanceCount);
  if (discovery != 0) {
    Logger(LOG_LEVEL_ERROR) << "\n\tReceived invalid completion code, \n\t      while issuing Sensor discover Command";
    // An unanswered discovery is no verdict on the entity: the row must not read PASS.
    if (discovery == TEST_ABORTED) tally.transportFailed = true;
    return;
  }
  // instanceCount may grow or shrink during the loop, because checkSensorInstance rewrites it. The
  // uint8_t cast limits instances to 255.
  for (unsigned instance = 1; instance <= instanceCount; ++instance) {
    checkSensorInstance(entityId, expectedType, uint8_t(instance), instanceCount, tally);
  }
}

}  // namespace

// The request is only sent here; testSdrRepositoryInfo judges the answer.
int sendGetSdrRepositoryInfo(IpmiResponse* response) {
  IpmiRequest request = commandRequest(GET_SDR_REPOSITORY_INFO);
  traceRequest("\n\tCommand Data being sent to BMC is = ", request, ",");
  return sendCommand(GET_SDR_REPOSITORY_INFO, &request, response);
}

int reserveSdrRepository(uint8_t* reservationIdLow, uint8_t* reservationIdHigh) {
  IpmiRequest request = commandRequest(RESERVE_SDR_REPOSITORY);
  traceRequest("\n\tCommand Data being sent to BMC is ", request, ",");
  IpmiResponse response = emptyResponse();
  int status = sendCommand(RESERVE_SDR_REPOSITORY, &request, &response);
  // A failed step returns FAIL, ABORTED or the completion code, and the out-values are left
  // unwritten.
  if (std::optional<int> failed = stepFailed(status, response, RESERVE_LENGTH_LINE, "Reserve SDR: ")) return *failed;
  Logger(LOG_LEVEL_DETAILS) << "\n\tReceived valid completion code for Reserve SDR from UUT.";
  *reservationIdLow = response.data[RESERVATION_ID_LOW];
  *reservationIdHigh = response.data[RESERVATION_ID_HIGH];
  // The reservation ID is written only when the path reaches this return.
  return TEST_PASS;
}

int readSdrRecord(uint8_t recordIdLow, uint8_t recordIdHigh, uint8_t reservationIdLow, uint8_t reservationIdHigh,
                  uint8_t* sensorType, uint8_t* sensorNumber) {
  // The reservation ID comes first, then the record ID. sendGetSdr appends the offset and size.
  const uint8_t key[4] = {reservationIdLow, reservationIdHigh, recordIdLow, recordIdHigh};
  for (uint8_t offset : SDR_READ_OFFSETS) {
    IpmiResponse response = emptyResponse();
    int status = sendGetSdr(key, offset, &response);
    // The first read must bring the sensor type; the others are not looked at.
    if (offset == SDR_READ_OFFSETS[0]) status = requireDataBytes(status, response, SDR_FIRST_READ_BYTES_USED);
    // A failure on any of the three reads ends the call with that read's result.
    if (std::optional<int> failed = stepFailed(status, response, GET_SDR_LENGTH_LINE, "Get SDR: ")) return *failed;
    // The later reads are sent only so that they are checked for failure; their bytes are not
    // kept.
    if (offset != SDR_READ_OFFSETS[0]) continue;
    Logger(LOG_LEVEL_DETAILS) << "\n\tReceived valid completion code for Get SDR Command from UUT.";
    *sensorNumber = response.data[SDR_RECORD_DATA + RECORD_SENSOR_NUMBER];
    *sensorType = response.data[SDR_RECORD_DATA + RECORD_SENSOR_TYPE];
    // The "0x" prefix is literal, so std::hex alone prints the number.
    Logger(LOG_LEVEL_SUMMARY) << "\n\n\tTesting Sensor Number                          :\t0x" << std::hex
                              << unsigned(*sensorNumber);
  }
  return TEST_PASS;
}

// The caller builds the request, so this only traces it and sends it.
int sendGetDcmiSensorInfo(IpmiRequest* request, IpmiResponse* response) {
  traceRequest("\n\tCommand Data being sent to BMC is =  ", *request, ",");
  return sendCommand(GET_DCMI_SENSOR_INFO, request, response);
}

int readDcmiSensorInfo(uint8_t sensorType, uint8_t entityId, uint8_t instance, uint8_t instanceStart,
                       uint8_t* recordIdLow, uint8_t* recordIdHigh, uint8_t* instanceCount, uint8_t* recordCount) {
  // The request bytes are group extension, sensor type, entity ID, instance and instance start.
  IpmiRequest request =
      commandRequest(GET_DCMI_SENSOR_INFO, {DCMI_GROUP_EXTENSION_ID, sensorType, entityId, instance, instanceStart});
  IpmiResponse response = emptyResponse();
  int status = sendGetDcmiSensorInfo(&request, &response);
  std::optional<int> failed = stepFailed(status, response, SENSOR_INFO_LENGTH_LINE, "DCMI Sensor Discovery: ");
  // No answer gives ABORTED and a length break gives FAIL, both passed on unchanged.
  if (failed && status != 0) return *failed;
  if (failed) {  // refused: the result is FAIL, not the code
    // This logs the first two request bytes, the group extension ID and the sensor type.
    Logger(LOG_LEVEL_DETAILS) << "\n\tGet Sensor Discovery for parameters: " << unsigned(request.data[0]) << "  "
                              << unsigned(request.data[1]);
    Logger(LOG_LEVEL_DETAILS) << " is not supported.";
    return TEST_FAIL;
  }
  Logger(LOG_LEVEL_DETAILS) << "\n\tDCMI Sensor Discovery command issued to the UUT\n\t\t -returned a valid completion "
                               "code.";
  uint8_t groupExtension = response.data[SENSOR_INFO_GROUP_EXTENSION];
  // The group extension is checked before any other field is copied out, so on a mismatch no
  // out-value is written.
  if (groupExtension != DCMI_GROUP_EXTENSION_ID) {
    Logger(LOG_LEVEL_ERROR) << "\n\tThe DCMI Discovery Group Extension code of 0x" << std::hex << std::uppercase
                            << unsigned(groupExtension) << "\tis incorrect.\n\n";
    Logger(LOG_LEVEL_ERROR) << "\n\t\tAborting:  DCMI Extension ID does not match expected \n\t\t-value set.";
    return TEST_FAIL;
  }
  Logger(LOG_LEVEL_DETAILS) << "\n\tThe DCMI Discovery Group Extension code of 0x" << std::hex << std::uppercase
                            << unsigned(groupExtension) << "\tis correct.";
  *instanceCount = response.data[SENSOR_INFO_INSTANCE_COUNT];
  *recordIdLow = response.data[SENSOR_INFO_RECORD_ID_LOW];
  *recordIdHigh = response.data[SENSOR_INFO_RECORD_ID_HIGH];
  if (recordCount != nullptr) *recordCount = response.data[SENSOR_INFO_RECORD_COUNT];
  // The result is 0, not a TestResult, and callers compare it with 0.
  return 0;
}

int sendGetSensorReading(uint8_t sensorNumber, uint8_t* completionCode, uint8_t* reading, bool* readingBrought) {
  IpmiRequest request = commandRequest(GET_SENSOR_READING, {sensorNumber});
  traceRequest("\n\n\tGetSensorReading Command Data Request Parameters:", request, " ");
  IpmiResponse response = emptyResponse();
  int status = sendCommand(GET_SENSOR_READING, &request, &response);
  // When no answer came, the out-values are untouched and the caller keeps its own initial values.
  if (status != 0 && status != E_LENGTH_NOT_COMPLIANT) return status;
  *completionCode = response.compCode;
  // The reading counts as brought when there is at least one data byte and code 0. A length-break
  // answer with dataLength 0 gives false, and the reading is left alone.
  bool brought = response.compCode == 0 && response.dataLength > READING_VALUE;
  if (brought) *reading = response.data[READING_VALUE];
  if (readingBrought != nullptr) *readingBrought = brought;
  return status;
}

// Only sends the request; readSensorThresholds judges the answer.
int sendGetSensorThresholds(uint8_t sensorNumber, IpmiResponse* response) {
  IpmiRequest request = commandRequest(GET_SENSOR_THRESHOLDS, {sensorNumber});
  traceRequest("\n\n\tGetSensorThreshold Command Data Request Parameters:", request, " ");
  return sendCommand(GET_SENSOR_THRESHOLDS, &request, response);
}

int readSensorThresholds(uint8_t sensorNumber) {
  IpmiResponse response = emptyResponse();
  int status = sendGetSensorThresholds(sensorNumber, &response);
  // Without an answer there is no completion code to judge; a short one brings no thresholds.
  if (status != 0 && status != E_LENGTH_NOT_COMPLIANT) return status;
  // Only 7 bytes are accepted, so a length break with 8 bytes still prints the first seven, while
  // 5 bytes is reported here.
  if (status == E_LENGTH_NOT_COMPLIANT && response.dataLength < THRESHOLD_BYTES) {
    reportLengthNonCompliance();
    return status;
  }
  // A refusal returns status 0, so the return value alone does not reveal it.
  if (response.compCode != 0) {
    logInvalidCompletionCode(LOG_LEVEL_SUMMARY, response.compCode);
    reportCompletionCode(response.compCode, "Get Sensor Threshold: ");
    return status;
  }
  Logger(LOG_LEVEL_SUMMARY) << "\n\tReceived valid completion code to Get Sensor Threshold Command.";
  Logger(LOG_LEVEL_DETAILS) << "\n\t\tThresholds for sensor number - " << std::hex << std::showbase
                            << unsigned(sensorNumber);
  // data[0] is the readable mask and data[1] to data[6] are the thresholds, in caption order.
  for (uint32_t i = 0; i < THRESHOLD_BYTES; ++i) {
    Logger(LOG_LEVEL_DETAILS) << THRESHOLD_CAPTIONS[i] << std::hex << std::showbase << unsigned(response.data[i]);
  }
  return status;
}

void testTemperatureSensors(ConformanceResults& results) {
  const DcmiCapabilityCache& cache = dcmiCapabilityCache;
  // The chassis status answer is discarded; the request is sent only when the cache reports
  // chassis power support.
  if (cache.chassisPowerSupported()) {
    uint8_t code = 0;
    uint8_t powerState = 0;
    sendGetChassisStatus(&code, &powerState);
  }
  // The entity count is capped at TEMPERATURE_ENTITIES_MAX. A cache count of 5 gives 3.
  int entityCount = cache.temperatureEntityCount < TEMPERATURE_ENTITIES_MAX ? cache.temperatureEntityCount
                                                                            : TEMPERATURE_ENTITIES_MAX;
  // With no entities, the function returns without writing the row.
  if (entityCount <= 0) return;

  SensorTally tally;
  // One tally is shared by all entities, so a transport failure in any of them makes the whole row
  // ABORTED.
  for (int e = 0; e < entityCount; ++e) {
    checkTemperatureEntity(e + 1, cache.temperatureEntityIds[e], cache.temperatureSensorTypes[e], tally);
  }
  // ABORTED takes precedence over any counted failures.
  if (tally.transportFailed) {
    results[ROW_TEMPERATURE_SENSORS] = TEST_ABORTED;
  } else {
    results[ROW_TEMPERATURE_SENSORS] = tally.failures > 0 ? TEST_FAIL : TEST_PASS;
  }
}

void testSdrRepositoryInfo(ConformanceResults& results) {
  IpmiResponse response = emptyResponse();
  int status = sendGetSdrRepositoryInfo(&response);
  // This is checked before the generic nonzero test so that a length break gets
  // reportLengthNonCompliance's result rather than ABORTED.
  if (status == E_LENGTH_NOT_COMPLIANT) {
    results[ROW_SDR_REPOSITORY_INFO] = reportLengthNonCompliance();
    return;
  }
  if (status != 0) {
    results[ROW_SDR_REPOSITORY_INFO] = TEST_ABORTED;
    return;
  }
  if (response.compCode != 0) {
    Logger(LOG_LEVEL_ERROR) << "\n\tError: Received invalid completion code of 0x" << std::hex
                            << unsigned(response.compCode) << " from UUT.";
    // The row holds the completion code itself.
    results[ROW_SDR_REPOSITORY_INFO] = response.compCode;
    return;
  }
  Logger(LOG_LEVEL_SUMMARY) << "\n\tGet SDR Repository Info Command returned valid completion code.";
  logRepositoryInfo(response);
  // PASS is recorded only after every field has been logged; the values are not range-checked.
  results[ROW_SDR_REPOSITORY_INFO] = TEST_PASS;
}
