// The simulated chassis: the scenario's starting point and what the chassis commands change.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "Bytes.h"

namespace bmcsim {

struct ChassisState {
  using Clock = std::chrono::steady_clock;

  // Scenario key "chassis".
  bool powerOn = true;
  uint8_t acpiOn = 0x00;   // system power state reported while on: S0
  uint8_t acpiOff = 0x05;  // while off: S5 soft off
  unsigned powerDelayMs = 0;  // a power change of Chassis Control takes effect this much later
  // Capabilities flags, FRU info, SDR, SEL, system management and bridge device addresses.
  Bytes capabilities = {0x00, 0x20, 0x20, 0x20, 0x20, 0x20};

  // Run time.
  std::optional<bool> pendingPowerOn;  // the state a delayed power change ends in
  Clock::time_point pendingAt;
  bool lastPowerOnByCommand = false;
  bool identifyForced = false;
  Clock::time_point identifyUntil;  // a timed identify lights until then
};

}  // namespace bmcsim
