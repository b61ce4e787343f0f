// The SDR repository and its sensors: one list from which the full sensor records, the DCMI
// sensor discovery, the readings and the thresholds are all built.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SensorWire.h"

namespace bmcsim {

// As Get Sensor Thresholds answers them: readable mask, then LNC, LC, LNR, UNC, UC, UNR.
enum ThresholdIndex : size_t {
  kReadableMask = 0,
  kLowerNonCritical,
  kLowerCritical,
  kLowerNonRecoverable,
  kUpperNonCritical,
  kUpperCritical,
  kUpperNonRecoverable,
  kThresholdBytes
};
using SensorThresholds = std::array<uint8_t, kThresholdBytes>;

struct Sensor {
  uint8_t number = 0;
  uint8_t entityId = 0;
  uint8_t entityInstance = 1;
  uint8_t type = sensorinfo::kTemperature;
  std::optional<uint8_t> discoveredAs;  // sensor type DCMI discovery lists it under; absent: type
  uint8_t reading = 0;
  SensorThresholds thresholds = {};
  std::string name;  // ID string, at most 16 bytes
  std::optional<size_t> recordLength;  // record cut to this many bytes (a damaged repository)

  uint8_t discoveryType() const { return discoveredAs.value_or(type); }
};

inline std::vector<Sensor> defaultSensors() {
  const SensorThresholds inlet = {0x3F, 0x05, 0x03, 0x01, 0x23, 0x28, 0x2D};
  const SensorThresholds cpu = {0x38, 0x00, 0x00, 0x00, 0x55, 0x5A, 0x5F};
  const SensorThresholds baseboard = {0x38, 0x00, 0x00, 0x00, 0x41, 0x46, 0x4B};
  return {
      {0x01, 0x40, 1, 0x01, std::nullopt, 0x18, inlet, "Inlet Temp", std::nullopt},
      {0x02, 0x41, 1, 0x01, std::nullopt, 0x2D, cpu, "CPU1 Temp", std::nullopt},
      {0x03, 0x41, 2, 0x01, std::nullopt, 0x2F, cpu, "CPU2 Temp", std::nullopt},
      {0x04, 0x42, 1, 0x01, std::nullopt, 0x1E, baseboard, "Baseboard Temp", std::nullopt},
  };
}

struct SdrRepositoryState {
  uint8_t version = sdrinfo::kSdrVersion;
  uint16_t freeSpace = sdrinfo::kDefaultFreeSpace;
  uint32_t additionTimestamp = 0x67645A00;
  uint32_t eraseTimestamp = 0x67645800;
  uint8_t operationSupport = sdrinfo::kNonModalUpdate | sdrinfo::kReserveSupported;
};

struct SensorState {
  std::vector<Sensor> sensors = defaultSensors();  // record IDs 1, 2, ... in this order
  SdrRepositoryState repository;
  uint16_t reservationId = 0;  // the current reservation; 0: none yet
};

}  // namespace bmcsim
