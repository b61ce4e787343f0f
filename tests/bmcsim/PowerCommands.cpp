// DCMI power management: Get Power Reading, Get Power Limit, Set Power Limit and
// Activate/Deactivate Power Limit over the power state of the scenario.
#include <ctime>
#include <iterator>

#include "Commands.h"
#include "DcmiWire.h"
#include "PowerWire.h"
#include "RequestReader.h"
#include "Wire.h"

namespace bmcsim {

// Defined in PowerScenario.cpp and handed to loadScenarioText through powerFamily, which calls it
// with the "power" object only when that key is present.
void readPowerScenario(const nlohmann::json& j, Scenario& s);  // PowerScenario.cpp

namespace {

// All four handlers reach the same PowerState here, so a limit stored by Set Power Limit is the
// one Get Power Limit reports and Activate checks.
PowerState& powerOf(CommandContext& context) { return context.bmc.state().power; }

// The family's own refusals (80h, 84h, 85h, 89h) are DCMI answers: they carry the group
// extension, which the dispatcher puts only in front of a successful reply.
IpmiReply dcmiRefusal(uint8_t code, CommandContext& context) { return {code, {context.bmc.state().dcmi.groupExtension}}; }

// A timestamp from the scenario is fixed across readings; otherwise each reading takes the current
// clock seconds, cut to 32 bits.
uint32_t readingTimestamp(const PowerState& power) {
  return power.timestamp.value_or(static_cast<uint32_t>(std::time(nullptr)));
}

// Set and Clear pin the bit whatever the activation is; Follows, like any other value, reports the
// activation stored by Activate Power Limit or the scenario.
bool activeBitSet(const PowerState& power) {
  switch (power.activeBit) {
    case ActiveBit::Set: return true;
    case ActiveBit::Clear: return false;
    default: return power.active;
  }
}

// The request must be exactly three bytes, or RequestReader throws before the mode is looked at.
// The reply is 2+2+2+2+4+4+1 = 17 bytes, which matches kReadingSize.
IpmiReply getPowerReading(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  uint8_t mode = in.u8();
  in.u8();  // mode attributes
  in.u8();  // reserved
  in.complete();
  // Only system power statistics is answered; every other mode gets a plain invalid-data-field
  // code with no group extension.
  if (mode != power::kModeSystemPowerStatistics) return completion(cc::kInvalidDataField);
  const PowerState& state = powerOf(context);
  Bytes data;
  appendLe16(data, state.currentWatts);
  appendLe16(data, state.minimumWatts);
  appendLe16(data, state.maximumWatts);
  appendLe16(data, state.averageWatts);
  appendLe32(data, readingTimestamp(state));
  appendLe32(data, state.reportingPeriodMs);
  data.push_back(activeBitSet(state) ? power::kReadingStateLimitActive : 0x00);
  return {cc::kOk, data};
}

// The two reserved request bytes are consumed unchecked. The reply is 2 reserved + 1 + 2 + 4 + 2
// reserved + 2 = 13 bytes, which matches kLimitSize.
IpmiReply getPowerLimit(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  in.bytes(power::kGetLimitReservedSize);
  in.complete();
  const std::optional<PowerLimit>& limit = powerOf(context).limit;
  if (!limit) return dcmiRefusal(power::cc::kNoLimitSet, context);
  Bytes data(power::kGetLimitReservedSize, 0x00);
  data.push_back(limit->exceptionActions);
  appendLe16(data, limit->watts);
  appendLe32(data, limit->correctionTimeMs);
  data.insert(data.end(), power::kLimitMiddleReservedSize, 0x00);
  appendLe16(data, limit->samplingPeriodSeconds);
  return {cc::kOk, data};
}

// The first range the limit breaks, as its completion code; 0 when it fits all three.
uint8_t rangeRefusal(const PowerState& state, const PowerLimit& limit) {
  // The checks run in a fixed order, so a limit that breaks both the watts range and the
  // correction-time range is answered with 84h, not 85h.
  if (!state.wattsRange.holds(limit.watts)) return power::cc::kLimitOutOfRange;
  if (!state.correctionTimeRange.holds(limit.correctionTimeMs)) return power::cc::kCorrectionTimeOutOfRange;
  if (!state.samplingPeriodRange.holds(limit.samplingPeriodSeconds)) return power::cc::kSamplingPeriodOutOfRange;
  return cc::kOk;
}

// The whole 14-byte request (3+1+2+4+2+2) is parsed before any range check, so a wrong length wins
// over an out-of-range field. A refused limit leaves the stored one untouched.
IpmiReply setPowerLimit(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  in.bytes(power::kSetLimitReservedSize);
  PowerLimit limit;
  limit.exceptionActions = in.u8();
  limit.watts = in.le16();
  limit.correctionTimeMs = in.le32();
  in.bytes(power::kLimitMiddleReservedSize);
  limit.samplingPeriodSeconds = in.le16();
  in.complete();
  PowerState& state = powerOf(context);
  if (uint8_t refusal = rangeRefusal(state, limit)) return dcmiRefusal(refusal, context);
  // The new limit replaces the old one without touching state.active, so a limit that was already
  // active stays active with the new values.
  state.limit = limit;
  return {cc::kOk, {}};
}

// A deactivation succeeds even when no limit is stored. Only activation requires one, and it is
// refused with 80h otherwise.
IpmiReply activatePowerLimit(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  uint8_t activation = in.u8();
  in.le16();  // reserved
  in.complete();
  if (activation != power::kActivate && activation != power::kDeactivate) return completion(cc::kInvalidDataField);
  PowerState& state = powerOf(context);
  if (activation == power::kActivate && !state.limit) return dcmiRefusal(power::cc::kNoLimitSet, context);
  state.active = activation == power::kActivate;
  // What the reading's state bit may not show.
  context.bmc.log().line(state.active ? "power limit active" : "power limit inactive");
  // The reply carries only the completion code; the dispatcher adds the group extension in front
  // of it.
  return {cc::kOk, {}};
}

// Power management is supported: byte 1, bit 0 of the supported capabilities.
void applyPowerDefaults(Scenario& s) {
  // operator[] creates the parameter if it is missing, and resize pads with zeros. For example, an
  // empty parameter becomes {00h, 00h} and then {00h, 01h}; any bits already in byte 1 are kept by
  // the OR.
  Bytes& capabilities = s.dcmi.parameters[dcmicaps::kParameterSupportedCapabilities];
  if (capabilities.size() <= power::kCapabilitiesPlatformByte) capabilities.resize(power::kCapabilitiesPlatformByte + 1);
  capabilities[power::kCapabilitiesPlatformByte] |= power::kCapabilityPowerManagement;
}

using namespace privilege;

// The two read commands are listed at kUser and the two that change the limit at kOperator; every
// entry is in the DCMI group network function.
const CommandEntry kCommands[] = {
    {netfn::kDcmiGroup, power::cmd::kGetPowerReading, "Get Power Reading", kUser, kDcmi, getPowerReading},
    {netfn::kDcmiGroup, power::cmd::kGetPowerLimit, "Get Power Limit", kUser, kDcmi, getPowerLimit},
    {netfn::kDcmiGroup, power::cmd::kSetPowerLimit, "Set Power Limit", kOperator, kDcmi, setPowerLimit},
    {netfn::kDcmiGroup, power::cmd::kActivatePowerLimit, "Activate/Deactivate Power Limit", kOperator, kDcmi,
     activatePowerLimit},
};

}  // namespace

// The scenario key "power" is what topLevelKeys admits and what loadScenarioText hands to
// readPowerScenario; defaultScenario runs applyPowerDefaults when it walks the families.
const CommandFamily powerFamily = {"power", kCommands, std::size(kCommands), "power", readPowerScenario,
                                   applyPowerDefaults};

}  // namespace bmcsim
