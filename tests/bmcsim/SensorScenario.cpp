/*
 * Reads the scenario key "sdr": the repository info fields, each optional and range-checked, then
 * a list of sensor entries applied in order to the sensor list already in the scenario. Each entry
 * is matched by sensor number and either removes that sensor, changes only the fields it gives, or
 * appends a new sensor built from Sensor's defaults. A later entry sees what earlier ones did, so
 * an entry can change a sensor added just before it. Every error goes through fail with a path
 * such as sdr.sensors[2].thresholds, and reading stops at the first one.
 */
#include "SensorScenario.h"

#include <algorithm>

#include "Scenario.h"
#include "ScenarioReader.h"
#include "SensorWire.h"

namespace bmcsim {

namespace {

using nlohmann::json;

// 48 bytes before the ID string plus at most 16 name bytes: 64, the longest record
// fullSensorRecord builds.
const size_t kRecordLengthMax = fullsensor::kIdStringOffset + fullsensor::kIdStringMax;

SensorThresholds readThresholds(const json& value, const std::string& where) {
  Bytes bytes = readHexBytes(value, where);
  // The seven bytes are copied in order, so they must follow ThresholdIndex: the readable mask
  // first.
  if (bytes.size() != kThresholdBytes) fail(where, "expected 7 bytes: readable mask, LNC, LC, LNR, UNC, UC, UNR");
  SensorThresholds thresholds;
  std::copy(bytes.begin(), bytes.end(), thresholds.begin());
  return thresholds;
}

std::string readName(const json& value, const std::string& where) {
  if (!value.is_string()) fail(where, "expected a string");
  std::string name = value.get<std::string>();
  // Longer names cannot fit the record's 16-byte ID string limit.
  if (name.size() > fullsensor::kIdStringMax) fail(where, "longer than 16 bytes");
  return name;
}

// The fields an entry gives, on top of what the sensor had.
void applySensorFields(const json& j, const std::string& where, Sensor& sensor) {
  // Absent keys leave the sensor's current value, which for a new sensor is Sensor's default:
  // instance 1, temperature type, zero thresholds.
  if (j.contains("entity")) sensor.entityId = readByte(j["entity"], where + ".entity");
  if (j.contains("instance")) sensor.entityInstance = readByte(j["instance"], where + ".instance");
  if (j.contains("type")) sensor.type = readByte(j["type"], where + ".type");
  if (j.contains("discoveredAs")) sensor.discoveredAs = readByte(j["discoveredAs"], where + ".discoveredAs");
  if (j.contains("reading")) sensor.reading = readByte(j["reading"], where + ".reading");
  if (j.contains("thresholds")) sensor.thresholds = readThresholds(j["thresholds"], where + ".thresholds");
  if (j.contains("name")) sensor.name = readName(j["name"], where + ".name");
  if (j.contains("recordLength"))
    sensor.recordLength = readUnsigned(j["recordLength"], where + ".recordLength", kRecordLengthMax);
}

// An entry changes the sensor of its number, removes it, or adds a new one at the end.
void readSensorEntry(const json& j, const std::string& where, std::vector<Sensor>& sensors) {
  allowOnly(j, where,
            {"number", "entity", "instance", "type", "discoveredAs", "reading", "thresholds", "name", "recordLength",
             "remove"});
  // The number is the only way an entry names its sensor, so it is required even for removal.
  if (!j.contains("number")) fail(where, "\"number\" is required");
  uint8_t number = readByte(j["number"], where + ".number");
  auto existing = std::find_if(sensors.begin(), sensors.end(), [&](const Sensor& s) { return s.number == number; });
  // Removal ignores every other key the entry gives.
  if (j.contains("remove") && j["remove"].get<bool>()) {
    if (existing == sensors.end()) fail(where, "no sensor " + std::to_string(number) + " to remove");
    sensors.erase(existing);
    return;
  }
  // A sensor already in the list needs no "entity"; only the given fields change.
  if (existing != sensors.end()) {
    applySensorFields(j, where, *existing);
    return;
  }
  // A new sensor goes at the end, so its record ID is the list's new length.
  if (!j.contains("entity")) fail(where, "a new sensor needs \"entity\"");
  Sensor sensor;
  sensor.number = number;
  applySensorFields(j, where, sensor);
  sensors.push_back(sensor);
}

}  // namespace

void readSensorScenario(const json& j, Scenario& s) {
  SensorState& state = s.sensor;
  allowOnly(j, "sdr",
            {"sensors", "version", "freeSpace", "additionTimestamp", "eraseTimestamp", "operationSupport"});
  SdrRepositoryState& repository = state.repository;
  if (j.contains("version")) repository.version = readByte(j["version"], "sdr.version");
  // The free-space value is reported as given; it does not follow the number of sensors.
  if (j.contains("freeSpace")) repository.freeSpace = uint16_t(readUnsigned(j["freeSpace"], "sdr.freeSpace", 0xFFFF));
  if (j.contains("additionTimestamp"))
    repository.additionTimestamp = readUnsigned(j["additionTimestamp"], "sdr.additionTimestamp", 0xFFFFFFFF);
  if (j.contains("eraseTimestamp"))
    repository.eraseTimestamp = readUnsigned(j["eraseTimestamp"], "sdr.eraseTimestamp", 0xFFFFFFFF);
  if (j.contains("operationSupport"))
    repository.operationSupport = readByte(j["operationSupport"], "sdr.operationSupport");
  if (j.contains("sensors")) {
    // Entries are applied one at a time, so a failure in a later entry stops reading after earlier
    // entries have already changed the list.
    if (!j["sensors"].is_array()) fail("sdr.sensors", "expected an array of sensors");
    for (size_t i = 0; i < j["sensors"].size(); ++i)
      readSensorEntry(j["sensors"][i], "sdr.sensors[" + std::to_string(i) + "]", state.sensors);
  }
}

}  // namespace bmcsim
