// DCMI power management commands: codes, request fields and reply layouts (behind the group
// extension byte, which the dispatcher checks and adds).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bmcsim::power {

namespace cmd {
constexpr uint8_t kGetPowerReading = 0x02;
constexpr uint8_t kGetPowerLimit = 0x03;
constexpr uint8_t kSetPowerLimit = 0x04;
constexpr uint8_t kActivatePowerLimit = 0x05;
}  // namespace cmd

// Get Power Reading request: mode, mode attributes, reserved.
constexpr uint8_t kModeSystemPowerStatistics = 0x01;

// Get Power Reading reply: current, minimum, maximum and average watts (16 bits each),
// timestamp (32), reporting period in milliseconds (32), reading state.
constexpr size_t kReadingSize = 17;
constexpr uint8_t kReadingStateLimitActive = 0x40;

// Get Power Limit reply and Set Power Limit request share the limit's fields: reserved (2 in
// the reply, 3 in the request), exception actions, limit in watts (16), correction time in
// milliseconds (32), reserved (2), statistics sampling period in seconds (16).
constexpr size_t kGetLimitReservedSize = 2;
constexpr size_t kSetLimitReservedSize = 3;
constexpr size_t kLimitMiddleReservedSize = 2;
constexpr size_t kLimitSize = 13;  // Get Power Limit reply behind the group byte

// Activate/Deactivate Power Limit request: activation, then two reserved bytes.
constexpr uint8_t kDeactivate = 0x00;
constexpr uint8_t kActivate = 0x01;

// Supported DCMI capabilities (parameter 1): platform capabilities byte, power management bit.
constexpr size_t kCapabilitiesPlatformByte = 1;
constexpr uint8_t kCapabilityPowerManagement = 0x01;

// Completion codes of the family.
namespace cc {
constexpr uint8_t kNoLimitSet = 0x80;  // Get Power Limit, Activate Power Limit
constexpr uint8_t kLimitOutOfRange = 0x84;
constexpr uint8_t kCorrectionTimeOutOfRange = 0x85;
constexpr uint8_t kSamplingPeriodOutOfRange = 0x89;
}  // namespace cc

}  // namespace bmcsim::power
