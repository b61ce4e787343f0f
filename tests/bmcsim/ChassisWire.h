// The chassis commands on the wire: Get Chassis Capabilities, Get Chassis Status, Chassis
// Control, Chassis Identify (chassis network function) and Get ACPI Power State (application).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Wire.h"

namespace bmcsim::chassis {

namespace cmd {
constexpr uint8_t kGetChassisCapabilities = 0x00;
constexpr uint8_t kGetChassisStatus = 0x01;
constexpr uint8_t kChassisControl = 0x02;
constexpr uint8_t kChassisIdentify = 0x04;
constexpr uint8_t kGetAcpiPowerState = 0x07;  // application network function
}  // namespace cmd

// Get Chassis Capabilities response: capabilities flags, then the FRU info, SDR, SEL, system
// management and bridge device addresses.
constexpr size_t kCapabilitiesLength = 6;

// Chassis Control request: the action in bits 3 to 0.
constexpr uint8_t kControlActionMask = 0x0F;
enum ControlAction : uint8_t { kPowerDown = 0, kPowerUp = 1, kPowerCycle = 2, kHardReset = 3 };

// Get Chassis Status response.
namespace status {
constexpr size_t kCurrentPowerState = 0;
constexpr size_t kLastPowerEvent = 1;
constexpr size_t kMiscChassisState = 2;
constexpr size_t kFrontPanelButtons = 3;
constexpr size_t kLength = 4;
constexpr uint8_t kPowerOnBit = 0x01;              // current power state
constexpr uint8_t kPowerOnByCommandBit = 0x10;     // last power event
constexpr uint8_t kIdentifySupportedBit = 0x40;    // misc chassis state
constexpr unsigned kIdentifyStateShift = 4;        // misc chassis state, bits 5 to 4
enum IdentifyState : uint8_t { kIdentifyOff = 0, kIdentifyTimed = 1, kIdentifyIndefinite = 2 };
}  // namespace status

// Chassis Identify request: an optional interval in seconds, then an optional force byte.
constexpr uint8_t kDefaultIdentifySeconds = 15;
constexpr uint8_t kForceIdentifyBit = 0x01;

// Get ACPI Power State response: system power state, device power state.
namespace acpi {
constexpr uint8_t kSystemS0 = 0x00;         // working
constexpr uint8_t kSystemS5SoftOff = 0x05;
constexpr uint8_t kDeviceD0 = 0x00;
constexpr uint8_t kDeviceD3 = 0x03;
}  // namespace acpi

// DCMI parameter 1 (supported capabilities): platform capabilities byte, chassis power bit.
constexpr size_t kDcmiPlatformCapabilitiesByte = 0;
constexpr uint8_t kDcmiChassisPowerBit = 0x04;

}  // namespace bmcsim::chassis
