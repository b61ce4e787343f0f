// The system event log commands of the storage network function, by name. Offsets count from
// the start of the request or reply data (after the completion code).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Wire.h"

namespace bmcsim {

namespace selcmd {
constexpr uint8_t kGetSelInfo = 0x40;
constexpr uint8_t kReserveSel = 0x42;
constexpr uint8_t kGetSelEntry = 0x43;
constexpr uint8_t kClearSel = 0x47;
}  // namespace selcmd

namespace sel {
// A SEL record: 16 bytes, the record ID first (least significant byte first).
constexpr size_t kRecordSize = 16;
constexpr size_t kRecordIdOffset = 0;
constexpr size_t kRecordTimestampOffset = 3;  // 4 bytes

// Record IDs of Get SEL Entry: the first and the last entry; FFFFh is also "no next record".
constexpr uint16_t kFirstRecord = 0x0000;
constexpr uint16_t kLastRecord = 0xFFFF;

// Reservation ID 0000h is no reservation.
constexpr uint16_t kNoReservation = 0x0000;

// Get SEL Info reply: version, entries, free space in bytes, most recent addition and erase
// timestamps, operation support.
constexpr uint8_t kVersion = 0x51;  // IPMI 2.0 SEL
constexpr uint8_t kOperationReserveSupported = 0x02;
constexpr uint16_t kMaxFreeSpace = 0xFFFE;  // FFFFh means unspecified
constexpr uint32_t kUnspecifiedTimestamp = 0xFFFFFFFF;

// Get SEL Entry request: reservation, record ID, offset into the record, bytes to read
// (FFh: to the end of the record). Reply: next record ID, then the bytes read.
constexpr uint8_t kReadToEnd = 0xFF;

// Clear SEL request: reservation, 'C', 'L', 'R', action. Reply: erasure progress.
constexpr uint8_t kConfirmC = 0x43, kConfirmL = 0x4C, kConfirmR = 0x52;
constexpr uint8_t kActionInitiateErase = 0xAA;
constexpr uint8_t kActionGetErasureStatus = 0x00;
constexpr uint8_t kErasureInProgress = 0x00;
constexpr uint8_t kErasureCompleted = 0x01;

// Completion codes of this family.
constexpr uint8_t kInvalidReservation = 0xC5;
constexpr uint8_t kCannotReturnRequestedBytes = 0xCA;

// Get DCMI Capabilities Info parameter 1, byte 0: SEL logging among the mandatory platform capabilities.
constexpr size_t kDcmiPlatformCapabilitiesByte = 0;
constexpr uint8_t kDcmiSelLoggingBit = 0x02;
}  // namespace sel

}  // namespace bmcsim
