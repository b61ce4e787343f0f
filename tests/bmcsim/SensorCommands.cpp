// The SDR repository and the sensors: repository info, reservation, records read in parts,
// readings and thresholds, and the DCMI temperature sensor discovery. Every answer is built
// from the scenario's one sensor list; record IDs are 1, 2, ... in list order.
#include <algorithm>
#include <iterator>
#include <vector>

#include "Commands.h"
#include "DcmiWire.h"
#include "RequestReader.h"
#include "SensorScenario.h"
#include "SensorWire.h"

namespace bmcsim {

namespace {

// Record IDs are positions in the sensor list plus one, so removing a sensor in the scenario
// renumbers every record after it.
uint16_t recordIdOf(size_t index) { return static_cast<uint16_t>(index + 1); }

// 0000h reads the first record and FFFFh the last; with four sensors, IDs 1 to 4 map to indexes 0
// to 3, and 5 or more finds nothing.
std::optional<size_t> recordIndex(const SensorState& state, uint16_t recordId) {
  if (state.sensors.empty()) return std::nullopt;
  if (recordId == getsdr::kFirstRecord) return 0;
  if (recordId == getsdr::kLastRecord) return state.sensors.size() - 1;
  if (recordId > state.sensors.size()) return std::nullopt;
  return size_t(recordId - 1);
}

// The last sensor reports FFFFh as its next ID, which ends a reader's walk through the repository.
uint16_t nextRecordId(const SensorState& state, size_t index) {
  return index + 1 < state.sensors.size() ? recordIdOf(index + 1) : getsdr::kLastRecord;
}

// Returns the first sensor with this number; the scenario reader matches entries by number, so the
// list holds each number once.
const Sensor* findSensor(const SensorState& state, uint8_t number) {
  for (const Sensor& sensor : state.sensors)
    if (sensor.number == number) return &sensor;
  return nullptr;
}

// The sensor a request of one sensor number names; null when there is none.
const Sensor* requestedSensor(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  uint8_t number = in.u8();
  in.complete();
  return findSensor(context.bmc.state().sensor, number);
}

// The threshold bits a reading has reached, among the readable ones.
uint8_t thresholdStatus(const Sensor& sensor) {
  struct Limit {
    ThresholdIndex index;
    uint8_t bit;
    bool upper;
  };
  static const Limit limits[] = {
      {kLowerNonCritical, threshold::kLowerNonCritical, false},
      {kLowerCritical, threshold::kLowerCritical, false},
      {kLowerNonRecoverable, threshold::kLowerNonRecoverable, false},
      {kUpperNonCritical, threshold::kUpperNonCritical, true},
      {kUpperCritical, threshold::kUpperCritical, true},
      {kUpperNonRecoverable, threshold::kUpperNonRecoverable, true},
  };
  // Only bits set in the readable mask are compared. With the inlet thresholds (UNC 23h, UC 28h,
  // UNR 2Dh) and reading 29h, UNC and UC are reached, giving 08h | 10h = 18h.
  uint8_t status = 0;
  for (const Limit& limit : limits) {
    if ((sensor.thresholds[kReadableMask] & limit.bit) == 0) continue;
    uint8_t value = sensor.thresholds[limit.index];
    // Upper thresholds count as reached at or above their value, lower ones at or below it.
    if (limit.upper ? sensor.reading >= value : sensor.reading <= value) status |= limit.bit;
  }
  return status;
}

// The threshold fields of a full sensor record: the comparison-returned bits, the readable
// mask and the six values.
void writeRecordThresholds(Bytes& record, const SensorThresholds& thresholds) {
  using namespace fullsensor;
  // The lower bits (0-2) move to bits 4-6 of one mask byte, the upper bits (3-5) shift down three
  // and then up four into the other. Readable 3Fh gives 70h in both; 38h gives 00h lower and 70h
  // upper.
  uint8_t readable = thresholds[kReadableMask];
  record[kLowerReadingMaskOffset] = uint8_t((readable & threshold::kLowerMask) << kReadingMaskShift);
  record[kUpperReadingMaskOffset] = uint8_t(((readable & threshold::kUpperMask) >> threshold::kUpperShift) << kReadingMaskShift);
  record[kReadableThresholdsOffset] = readable;
  record[kUpperNonRecoverableOffset] = thresholds[kUpperNonRecoverable];
  record[kUpperCriticalOffset] = thresholds[kUpperCritical];
  record[kUpperNonCriticalOffset] = thresholds[kUpperNonCritical];
  record[kLowerNonRecoverableOffset] = thresholds[kLowerNonRecoverable];
  record[kLowerCriticalOffset] = thresholds[kLowerCritical];
  record[kLowerNonCriticalOffset] = thresholds[kLowerNonCritical];
}

// A full sensor record of an unsigned, linear sensor in degrees C whose reading is the raw byte.
Bytes fullSensorRecord(const Sensor& sensor, uint16_t recordId) {
  using namespace fullsensor;
  // The record starts as 48 zeroed bytes, so every field not set here, such as the owner LUN and
  // the settable threshold mask, reads as zero.
  Bytes record(kIdStringOffset, 0);
  record[kRecordIdOffset] = uint8_t(recordId);
  record[kRecordIdOffset + 1] = uint8_t(recordId >> 8);
  record[kVersionOffset] = sdrinfo::kSdrVersion;
  record[kTypeOffset] = kRecordType;
  record[kOwnerIdOffset] = kOwnerBmc;
  record[kSensorNumberOffset] = sensor.number;
  record[kEntityIdOffset] = sensor.entityId;
  record[kEntityInstanceOffset] = sensor.entityInstance;
  record[kInitializationOffset] = kInitScanningAndEvents;
  record[kCapabilitiesOffset] = kCapsAutoRearmThresholdsReadable;
  record[kSensorTypeOffset] = sensor.type;
  record[kReadingTypeOffset] = kReadingTypeThreshold;
  writeRecordThresholds(record, sensor.thresholds);
  record[kUnits1Offset] = kUnitsUnsigned;
  record[kBaseUnitOffset] = kUnitDegreesC;
  record[kMOffset] = kMOne;
  record[kMaximumReadingOffset] = 0xFF;
  record[kMinimumReadingOffset] = 0x00;
  // The ID string is type/length coded; the 16-byte name limit keeps the length inside bits 4-0.
  record[kIdStringCodeOffset] = uint8_t(kIdString8Bit | sensor.name.size());
  record.insert(record.end(), sensor.name.begin(), sensor.name.end());
  // A recordLength cuts the record only when it is shorter than the full record and never
  // lengthens it. "Inlet Temp" makes 58 bytes, so a recordLength of 30 gives 30.
  if (sensor.recordLength && *sensor.recordLength < record.size()) record.resize(*sensor.recordLength);
  // The length byte counts the bytes after the five-byte header: 58 bytes gives 53. A record cut
  // to four bytes or fewer has no length byte, so it is not written.
  if (record.size() > kLengthOffset) record[kLengthOffset] = uint8_t(record.size() - std::min(record.size(), kHeaderSize));
  return record;
}

// The record count is the sensor list's size; the other fields come from the scenario unchanged.
IpmiReply getSdrRepositoryInfo(const IpmiRequest& request, CommandContext& context) {
  RequestReader(request.data).complete();
  const SensorState& state = context.bmc.state().sensor;
  const SdrRepositoryState& repository = state.repository;
  Bytes data = {repository.version};
  appendLe16(data, uint16_t(state.sensors.size()));
  appendLe16(data, repository.freeSpace);
  appendLe32(data, repository.additionTimestamp);
  appendLe32(data, repository.eraseTimestamp);
  data.push_back(repository.operationSupport);
  return {cc::kOk, data};
}

// A new reservation cancels the one before; 0000h is never handed out.
IpmiReply reserveSdrRepository(const IpmiRequest& request, CommandContext& context) {
  RequestReader(request.data).complete();
  uint16_t& id = context.bmc.state().sensor.reservationId;
  // Wrapping from FFFFh to 0 skips to 1, because 0 means no reservation in getSdr.
  if (++id == 0) ++id;
  Bytes data;
  appendLe16(data, id);
  return {cc::kOk, data};
}

// A reservation is needed only for a read at a nonzero offset.
IpmiReply getSdr(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  uint16_t reservation = in.le16();
  uint16_t recordId = in.le16();
  size_t offset = in.u8();
  uint8_t count = in.u8();
  in.complete();
  const SensorState& state = context.bmc.state().sensor;
  // A zero reservation or one that has been replaced fails only a read at a nonzero offset; reads
  // from offset 0 ignore the reservation.
  if (offset != 0 && (reservation == 0 || reservation != state.reservationId))
    return completion(sensorcc::kInvalidReservation);
  std::optional<size_t> index = recordIndex(state, recordId);
  if (!index) return completion(cc::kDataNotPresent);
  // The record is rebuilt from the current sensor on every read, so the bytes always match the
  // sensor's present fields.
  Bytes record = fullSensorRecord(state.sensors[*index], recordIdOf(*index));
  // FFh reads to the record's end. For a 58-byte record, offset 48 with FFh returns the 10 name
  // bytes; offset 50 with 16 gives end 66 and fails.
  size_t end = count == getsdr::kWholeRecord ? record.size() : offset + count;
  if (offset > record.size() || end > record.size()) return completion(sensorcc::kCannotReturnBytes);
  Bytes data;
  appendLe16(data, nextRecordId(state, *index));
  data.insert(data.end(), record.begin() + static_cast<long>(offset), record.begin() + static_cast<long>(end));
  return {cc::kOk, data};
}

IpmiReply getSensorReading(const IpmiRequest& request, CommandContext& context) {
  // Scanning state and comparison status are computed here; the reading byte is the sensor's raw
  // value.
  const Sensor* sensor = requestedSensor(request, context);
  if (sensor == nullptr) return completion(cc::kDataNotPresent);
  return {cc::kOk,
          {sensor->reading, sensorreading::kEventsAndScanningEnabled, thresholdStatus(*sensor),
           sensorreading::kReservedByte}};
}

IpmiReply getSensorThresholds(const IpmiRequest& request, CommandContext& context) {
  const Sensor* sensor = requestedSensor(request, context);
  if (sensor == nullptr) return completion(cc::kDataNotPresent);
  // All seven bytes in ThresholdIndex order: readable mask, then LNC, LC, LNR, UNC, UC, UNR.
  return {cc::kOk, Bytes(sensor->thresholds.begin(), sensor->thresholds.end())};
}

// The sensors DCMI discovery names for an entity, by instance: every one listed under the
// requested sensor type, whatever type its record gives.
std::vector<size_t> discoveredSensors(const SensorState& state, uint8_t sensorType, uint8_t entityId) {
  std::vector<size_t> found;
  for (size_t i = 0; i < state.sensors.size(); ++i) {
    const Sensor& sensor = state.sensors[i];
    // discoveredAs lets a scenario list a sensor under a type other than its record's.
    if (sensor.entityId == entityId && sensor.discoveryType() == sensorType) found.push_back(i);
  }
  // The stable sort orders by instance while keeping list order among sensors of the same
  // instance.
  std::stable_sort(found.begin(), found.end(), [&](size_t a, size_t b) {
    return state.sensors[a].entityInstance < state.sensors[b].entityInstance;
  });
  return found;
}

// Instance 0 lists the instances from the start instance on, at most eight; another instance
// lists that one alone. The total counts every instance of the entity.
IpmiReply getDcmiSensorInfo(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  uint8_t sensorType = in.u8();
  uint8_t entityId = in.u8();
  uint8_t instance = in.u8();
  uint8_t instanceStart = in.u8();
  in.complete();
  const SensorState& state = context.bmc.state().sensor;
  std::vector<size_t> found = discoveredSensors(state, sensorType, entityId);
  Bytes ids;
  size_t listed = 0;
  for (size_t index : found) {
    uint8_t own = state.sensors[index].entityInstance;
    // With instance 0, instances from instanceStart upward are listed. For the default CPU entity
    // 41h, instance 0 with start 2 lists only record ID 3.
    bool wanted = instance == sensorinfo::kAllInstances ? own >= instanceStart : own == instance;
    // The loop keeps running after eight IDs, so found still gives the full total below.
    if (!wanted || listed == sensorinfo::kMaxRecordIds) continue;
    appendLe16(ids, recordIdOf(index));
    ++listed;
  }
  // Total instances first, then the count of IDs listed, then the IDs; the total counts every
  // match whatever instance was asked for.
  Bytes data = {uint8_t(found.size()), uint8_t(listed)};
  append(data, ids);
  return {cc::kOk, data};
}

// The default controller reports temperature monitoring of inlet, CPU and baseboard.
void setTemperatureCapabilities(Scenario& s) {
  using namespace temperaturecaps;
  Bytes& capabilities = s.dcmi.parameters[dcmicaps::kParameterSupportedCapabilities];
  // The parameter byte is grown when the scenario gave a shorter one, so the bit can always be
  // set.
  if (capabilities.size() <= kMandatoryCapabilitiesByte) capabilities.resize(kMandatoryCapabilitiesByte + 1);
  capabilities[kMandatoryCapabilitiesByte] |= kTemperatureMonitoring;
  Bytes& attributes = s.dcmi.parameters[dcmicaps::kParameterMandatoryAttributes];
  if (attributes.size() <= kTemperatureAttributesByte) attributes.resize(kTemperatureAttributesByte + 1);
  attributes[kTemperatureAttributesByte] |= kInletCpuAndBaseboard;
}

using namespace privilege;

// Get DCMI Sensor Info alone carries kDcmi; the other five commands are plain IPMI.
const CommandEntry kCommands[] = {
    {netfn::kStorage, sdrcmd::kGetSdrRepositoryInfo, "Get SDR Repository Info", kUser, 0, getSdrRepositoryInfo},
    {netfn::kStorage, sdrcmd::kReserveSdrRepository, "Reserve SDR Repository", kUser, 0, reserveSdrRepository},
    {netfn::kStorage, sdrcmd::kGetSdr, "Get SDR", kUser, 0, getSdr},
    {netfn::kSensorEvent, sensorcmd::kGetSensorReading, "Get Sensor Reading", kUser, 0, getSensorReading},
    {netfn::kSensorEvent, sensorcmd::kGetSensorThresholds, "Get Sensor Thresholds", kUser, 0, getSensorThresholds},
    {netfn::kDcmiGroup, dcmisensorcmd::kGetSensorInfo, "Get DCMI Sensor Info", kUser, kDcmi, getDcmiSensorInfo},
};

}  // namespace

// Pairs this command table and its size with the scenario key "sdr", readSensorScenario and
// setTemperatureCapabilities.
const CommandFamily sensorFamily = {"sensor",           kCommands, std::size(kCommands), "sdr", readSensorScenario,
                                    setTemperatureCapabilities};

}  // namespace bmcsim
