// The system event log's part of the scenario (key "sel") and its state while bmcsim runs;
// the defaults are the default controller.
#pragma once

#include <cstdint>
#include <vector>

#include "Bytes.h"
#include "SelWire.h"

namespace bmcsim {

struct SelState {
  // The log as the controller starts: 16-byte records in order, each with its record ID first.
  std::vector<Bytes> entries = {
      // 0001h: temperature sensor 30h, upper critical going high (reading 4Ah, threshold 46h).
      {0x01, 0x00, 0x02, 0x00, 0x2E, 0x41, 0x69, 0x20, 0x00, 0x04, 0x01, 0x30, 0x01, 0x59, 0x4A, 0x46},
      // 0002h: power unit 01h, power off.
      {0x02, 0x00, 0x02, 0x3C, 0x2E, 0x41, 0x69, 0x20, 0x00, 0x04, 0x09, 0x01, 0x6F, 0x00, 0xFF, 0xFF},
      // 0003h: system event 02h, system reconfigured.
      {0x03, 0x00, 0x02, 0x78, 0x2E, 0x41, 0x69, 0x20, 0x00, 0x04, 0x12, 0x02, 0x6F, 0x00, 0xFF, 0xFF},
  };
  size_t capacity = 64;  // records the log holds: the free space of Get SEL Info
  uint32_t lastAddTimestamp = 0x69412E78;
  uint32_t lastEraseTimestamp = sel::kUnspecifiedTimestamp;
  unsigned eraseInProgressReads = 0;  // erasure status reads that answer "in progress" after each erase

  // While bmcsim runs.
  uint16_t reservation = sel::kNoReservation;  // the one valid reservation; cancelled by the next or an erase
  uint16_t lastReservationId = 0;              // the last one handed out
  unsigned inProgressReadsLeft = 0;
};

}  // namespace bmcsim
