// The chassis: capabilities, status, control, identify and the ACPI power state. Power
// changes take effect at once or after the scenario's delay.
#include <algorithm>
#include <iterator>

#include "ChassisWire.h"
#include "Commands.h"
#include "DcmiWire.h"
#include "RequestReader.h"
#include "ScenarioReader.h"

namespace bmcsim {

namespace {

using namespace chassis;
using ChassisClock = ChassisState::Clock;

// The chassis lives in the controller's Scenario, so every change persists across requests and
// across both transports.
ChassisState& chassisOf(CommandContext& context) { return context.bmc.state().chassis; }

// The power state now: a delayed change whose time has come is applied first.
bool poweredOn(ChassisState& chassis) {
  // A delayed change is applied only when someone reads the power state. Any reader must call this
  // rather than read powerOn, or it will see the old state after the delay has passed.
  if (chassis.pendingPowerOn && ChassisClock::now() >= chassis.pendingAt) {
    chassis.powerOn = *chassis.pendingPowerOn;
    chassis.pendingPowerOn.reset();
  }
  return chassis.powerOn;
}

void switchPower(ChassisState& chassis, bool on) {
  // With no delay the change is immediate, and any pending change is dropped so that a later read
  // cannot overwrite it.
  if (chassis.powerDelayMs == 0) {
    chassis.powerOn = on;
    chassis.pendingPowerOn.reset();
    return;
  }
  // A new delayed change replaces an earlier pending one and restarts the timer. powerOn keeps its
  // old value until then.
  chassis.pendingPowerOn = on;
  chassis.pendingAt = ChassisClock::now() + std::chrono::milliseconds(chassis.powerDelayMs);
}

uint8_t identifyState(const ChassisState& chassis) {
  // A forced identify wins over the timer; a timed one reads as on only while now is before
  // identifyUntil.
  if (chassis.identifyForced) return status::kIdentifyIndefinite;
  return ChassisClock::now() < chassis.identifyUntil ? status::kIdentifyTimed : status::kIdentifyOff;
}

IpmiReply getChassisCapabilities(const IpmiRequest& request, CommandContext& context) {
  // The request must carry no data; complete() enforces this before any state is touched.
  RequestReader(request.data).complete();
  // The capability bytes are returned exactly as the scenario set them.
  return {cc::kOk, chassisOf(context).capabilities};
}

IpmiReply getChassisStatus(const IpmiRequest& request, CommandContext& context) {
  RequestReader(request.data).complete();
  ChassisState& chassis = chassisOf(context);
  // The front panel buttons byte stays zero.
  Bytes data(status::kLength, 0x00);
  data[status::kCurrentPowerState] = poweredOn(chassis) ? status::kPowerOnBit : 0x00;
  data[status::kLastPowerEvent] = chassis.lastPowerOnByCommand ? status::kPowerOnByCommandBit : 0x00;
  // For example, a timed identify gives 0x40 | 1 << 4 = 0x50.
  data[status::kMiscChassisState] =
      static_cast<uint8_t>(status::kIdentifySupportedBit | identifyState(chassis) << status::kIdentifyStateShift);
  return {cc::kOk, data};
}

IpmiReply chassisControl(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  // The upper bits are dropped before the range check, so 0x12 is read as action 2, power cycle.
  uint8_t action = in.u8() & kControlActionMask;
  in.complete();
  // Actions above hard reset are refused only after complete(), so a request of the wrong length
  // still answers C7h first.
  if (action > kHardReset) return completion(cc::kInvalidDataField);
  ChassisState& chassis = chassisOf(context);
  // The state is read before switching, so a due pending change lands first and the power cycle
  // check sees the current state.
  bool on = poweredOn(chassis);
  switch (action) {
    case kPowerDown:
      switchPower(chassis, false);
      break;
    case kPowerUp:
      switchPower(chassis, true);
      // Nothing here clears this flag; a later power down leaves it set.
      chassis.lastPowerOnByCommand = true;
      break;
    case kPowerCycle:
      // Nothing to cycle while off.
      if (!on) return completion(cc::kNotSupportedInPresentState);
      // With a delay, the power goes off now and comes back on after powerDelayMs. With no delay
      // the cycle is instantaneous and the state stays on.
      if (chassis.powerDelayMs > 0) chassis.powerOn = false;  // off until the delay has passed
      switchPower(chassis, true);
      chassis.lastPowerOnByCommand = true;
      break;
    default:  // hard reset: the power stays as it is
      break;
  }
  return completion(cc::kOk);
}

IpmiReply chassisIdentify(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  // Both bytes are optional: with none, identify lasts 15 seconds and is not forced. Seconds 0
  // sets identifyUntil to now, so a timed identify reads off at once.
  uint8_t seconds = in.remaining() > 0 ? in.u8() : kDefaultIdentifySeconds;
  bool force = in.remaining() > 0 && (in.u8() & kForceIdentifyBit) != 0;
  in.complete();
  ChassisState& chassis = chassisOf(context);
  // Each identify replaces the earlier one; a request without the force bit clears an earlier
  // force.
  chassis.identifyForced = force;
  chassis.identifyUntil = ChassisClock::now() + std::chrono::seconds(seconds);
  return completion(cc::kOk);
}

IpmiReply getAcpiPowerState(const IpmiRequest& request, CommandContext& context) {
  RequestReader(request.data).complete();
  ChassisState& chassis = chassisOf(context);
  bool on = poweredOn(chassis);
  // Both states follow the power: while on, acpiOn and D0; while off, acpiOff and D3.
  return {cc::kOk, {on ? chassis.acpiOn : chassis.acpiOff, on ? acpi::kDeviceD0 : acpi::kDeviceD3}};
}

bool readPower(const nlohmann::json& value) {
  if (value == "on") return true;
  if (value == "off") return false;
  // Any other value, including a non-string, ends in fail for the key chassis.power.
  fail("chassis.power", "expected \"on\" or \"off\"");
}

void readChassisScenario(const nlohmann::json& j, Scenario& s) {
  ChassisState& chassis = s.chassis;
  // allowOnly rejects unknown keys. Each key is optional, and an absent one keeps the ChassisState
  // default.
  allowOnly(j, "chassis", {"power", "acpiOn", "acpiOff", "powerDelayMs", "capabilities"});
  if (j.contains("power")) chassis.powerOn = readPower(j["power"]);
  if (j.contains("acpiOn")) chassis.acpiOn = readByte(j["acpiOn"], "chassis.acpiOn");
  if (j.contains("acpiOff")) chassis.acpiOff = readByte(j["acpiOff"], "chassis.acpiOff");
  // The delay is capped at 60000 ms.
  if (j.contains("powerDelayMs")) chassis.powerDelayMs = readUnsigned(j["powerDelayMs"], "chassis.powerDelayMs", 60000);
  if (j.contains("capabilities")) chassis.capabilities = readHexBytes(j["capabilities"], "chassis.capabilities");
}

// The chassis announces chassis power in DCMI parameter 1.
void applyChassisDefaults(Scenario& s) {
  // The bit is set only when the parameter's data already reaches the platform capabilities byte;
  // shorter data is left as it is.
  Bytes& capabilities = s.dcmi.parameters[dcmicaps::kParameterSupportedCapabilities];
  if (capabilities.size() > kDcmiPlatformCapabilitiesByte)
    capabilities[kDcmiPlatformCapabilitiesByte] |= kDcmiChassisPowerBit;
}

using namespace privilege;

// Flags 0 means these commands answer in band and over the LAN only inside a session whose
// privilege is at least the listed level. Without a session, refusal answers insufficient
// privilege.
const CommandEntry kCommands[] = {
    {netfn::kChassis, cmd::kGetChassisCapabilities, "Get Chassis Capabilities", kUser, 0, getChassisCapabilities},
    {netfn::kChassis, cmd::kGetChassisStatus, "Get Chassis Status", kUser, 0, getChassisStatus},
    {netfn::kChassis, cmd::kChassisControl, "Chassis Control", kOperator, 0, chassisControl},
    {netfn::kChassis, cmd::kChassisIdentify, "Chassis Identify", kOperator, 0, chassisIdentify},
    {netfn::kApp, cmd::kGetAcpiPowerState, "Get ACPI Power State", kUser, 0, getAcpiPowerState},
};

}  // namespace

const CommandFamily chassisFamily = {"chassis", kCommands, std::size(kCommands), "chassis", readChassisScenario,
                                     applyChassisDefaults};

}  // namespace bmcsim
