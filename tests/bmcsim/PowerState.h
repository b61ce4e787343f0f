// DCMI power management state: the readings, the stored power limit, its activation and the
// ranges Set Power Limit accepts. The defaults are the default controller's.
#pragma once

#include <cstdint>
#include <optional>

namespace bmcsim {

struct PowerLimit {
  uint8_t exceptionActions = 0x00;  // no action
  uint16_t watts = 400;
  uint32_t correctionTimeMs = 6000;
  uint16_t samplingPeriodSeconds = 10;
};

struct Range {
  uint32_t min;
  uint32_t max;
  bool holds(uint32_t value) const { return value >= min && value <= max; }
};

// Bit 6 of the reading state: the activation of the limit, or fixed whatever the activation
// (DCMI reads the bit as power measurement active).
enum class ActiveBit { Follows, Set, Clear };

struct PowerState {
  uint16_t currentWatts = 182;
  uint16_t minimumWatts = 121;
  uint16_t maximumWatts = 263;
  uint16_t averageWatts = 175;
  std::optional<uint32_t> timestamp;  // absent: the clock's seconds
  uint32_t reportingPeriodMs = 60000;
  std::optional<PowerLimit> limit = PowerLimit{};  // absent: none set (80h)
  bool active = false;
  ActiveBit activeBit = ActiveBit::Follows;
  Range wattsRange = {50, 1000};
  Range correctionTimeRange = {100, 600000};
  Range samplingPeriodRange = {1, 3600};
};

}  // namespace bmcsim
