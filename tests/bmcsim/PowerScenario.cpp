// The scenario's "power" object: readings, the stored limit or none, its activation, what the
// reading's state bit says of it and the ranges Set Power Limit accepts.
#include <string>

#include "Commands.h"
#include "PowerState.h"
#include "ScenarioReader.h"

namespace bmcsim {

namespace {

using nlohmann::json;

// Upper bounds passed to readUnsigned, so the later casts to uint16_t or uint32_t cannot lose
// bits.
const unsigned kMax16 = 0xFFFF;
const unsigned kMax32 = 0xFFFFFFFF;

// An absent key leaves the field as it was, whether that is the default or a value set earlier;
// readUnsigned rejects anything above FFFFh before the cast.
void readWatts(const json& j, const std::string& key, const std::string& where, uint16_t& field) {
  if (j.contains(key)) field = static_cast<uint16_t>(readUnsigned(j[key], where + "." + key, kMax16));
}

void readReadings(const json& j, PowerState& power) {
  // Any other key under "readings" fails; a reading that is not given keeps its earlier value.
  allowOnly(j, "power.readings", {"current", "minimum", "maximum", "average"});
  readWatts(j, "current", "power.readings", power.currentWatts);
  readWatts(j, "minimum", "power.readings", power.minimumWatts);
  readWatts(j, "maximum", "power.readings", power.maximumWatts);
  readWatts(j, "average", "power.readings", power.averageWatts);
}

// null: no limit set; an object: the limit, its absent keys as in the default limit.
void readLimit(const json& j, PowerState& power) {
  // null clears the limit, after which Get Power Limit and Activate answer 80h.
  if (j.is_null()) {
    power.limit.reset();
    return;
  }
  allowOnly(j, "power.limit", {"exceptionActions", "watts", "correctionTimeMs", "samplingPeriodSeconds"});
  // Starts from the struct defaults, not from the limit already stored; for example, {"watts":
  // 300} gives 300 W, 6000 ms, 10 s and exception action 0.
  PowerLimit limit;
  if (j.contains("exceptionActions")) limit.exceptionActions = readByte(j["exceptionActions"], "power.limit.exceptionActions");
  readWatts(j, "watts", "power.limit", limit.watts);
  if (j.contains("correctionTimeMs"))
    limit.correctionTimeMs = readUnsigned(j["correctionTimeMs"], "power.limit.correctionTimeMs", kMax32);
  if (j.contains("samplingPeriodSeconds"))
    limit.samplingPeriodSeconds =
        static_cast<uint16_t>(readUnsigned(j["samplingPeriodSeconds"], "power.limit.samplingPeriodSeconds", kMax16));
  power.limit = limit;
}

// [min, max], both included.
Range readRange(const json& j, const std::string& where, unsigned max) {
  // Needs a two-element array; min equal to max is allowed, so [500, 500] accepts only 500.
  if (!j.is_array() || j.size() != 2) fail(where, "expected [minimum, maximum]");
  Range range = {readUnsigned(j[0], where + "[0]", max), readUnsigned(j[1], where + "[1]", max)};
  if (range.min > range.max) fail(where, "minimum above maximum");
  return range;
}

void readRanges(const json& j, PowerState& power) {
  allowOnly(j, "power.ranges", {"watts", "correctionTimeMs", "samplingPeriodSeconds"});
  // Each range is replaced whole; an absent one keeps its earlier bounds.
  if (j.contains("watts")) power.wattsRange = readRange(j["watts"], "power.ranges.watts", kMax16);
  if (j.contains("correctionTimeMs"))
    power.correctionTimeRange = readRange(j["correctionTimeMs"], "power.ranges.correctionTimeMs", kMax32);
  if (j.contains("samplingPeriodSeconds"))
    power.samplingPeriodRange = readRange(j["samplingPeriodSeconds"], "power.ranges.samplingPeriodSeconds", kMax16);
}

// Comparing a non-string JSON value to a literal is false, so numbers and objects fall through to
// fail, which throws and so ends the function.
ActiveBit readActiveBit(const json& j) {
  if (j == "follows") return ActiveBit::Follows;
  if (j == "set") return ActiveBit::Set;
  if (j == "clear") return ActiveBit::Clear;
  fail("power.activeBit", "expected \"follows\", \"set\" or \"clear\"");
}

}  // namespace

void readPowerScenario(const json& j, Scenario& s) {
  PowerState& power = s.power;
  // Every key is optional, and each one that is present overrides only its own part of the state.
  allowOnly(j, "power", {"readings", "timestamp", "reportingPeriodMs", "limit", "active", "activeBit", "ranges"});
  if (j.contains("readings")) readReadings(j["readings"], power);
  if (j.contains("timestamp")) power.timestamp = readUnsigned(j["timestamp"], "power.timestamp", kMax32);
  if (j.contains("reportingPeriodMs"))
    power.reportingPeriodMs = readUnsigned(j["reportingPeriodMs"], "power.reportingPeriodMs", kMax32);
  if (j.contains("limit")) readLimit(j["limit"], power);
  if (j.contains("active")) {
    if (!j["active"].is_boolean()) fail("power.active", "expected true or false");
    power.active = j["active"].get<bool>();
  }
  if (j.contains("activeBit")) power.activeBit = readActiveBit(j["activeBit"]);
  if (j.contains("ranges")) readRanges(j["ranges"], power);
  // Checked after both "limit" and "active" are read, so key order does not matter; {"limit":
  // null, "active": true} fails, and so does "active": true on a base with no limit.
  if (power.active && !power.limit) fail("power.active", "no limit is set to be active");
}

}  // namespace bmcsim
