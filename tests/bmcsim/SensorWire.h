// Wire layout of the SDR repository and sensor commands: storage 20h, 22h, 23h; sensor/event
// 2Dh, 27h; DCMI Get Sensor Info (07h, data after the group extension byte).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Wire.h"

namespace bmcsim {

namespace sdrcmd {  // storage network function
constexpr uint8_t kGetSdrRepositoryInfo = 0x20;
constexpr uint8_t kReserveSdrRepository = 0x22;
constexpr uint8_t kGetSdr = 0x23;
}  // namespace sdrcmd

namespace sensorcmd {  // sensor/event network function
constexpr uint8_t kGetSensorThresholds = 0x27;
constexpr uint8_t kGetSensorReading = 0x2D;
}  // namespace sensorcmd

namespace dcmisensorcmd {
constexpr uint8_t kGetSensorInfo = 0x07;
}

// Get SDR Repository Info response: version, record count (2), free space (2), most recent
// addition and erase timestamps (4 each), operation support.
namespace sdrinfo {
constexpr uint8_t kSdrVersion = 0x51;  // IPMI 1.5 and 2.0 repositories
constexpr uint8_t kNonModalUpdate = 0x20;  // bits 6-5 = 01b
constexpr uint8_t kReserveSupported = 0x02;
constexpr uint16_t kDefaultFreeSpace = 0x0800;
}  // namespace sdrinfo

// Get SDR request: reservation ID (2), record ID (2), offset into record, bytes to read.
namespace getsdr {
constexpr uint16_t kFirstRecord = 0x0000;
constexpr uint16_t kLastRecord = 0xFFFF;  // as a record ID to read, and as "no next record"
constexpr uint8_t kWholeRecord = 0xFF;    // bytes to read
}  // namespace getsdr

// Full sensor record (record type 01h), offsets from the record's first byte.
namespace fullsensor {
constexpr uint8_t kRecordType = 0x01;
constexpr size_t kRecordIdOffset = 0;  // 2 bytes
constexpr size_t kVersionOffset = 2;
constexpr size_t kTypeOffset = 3;
constexpr size_t kLengthOffset = 4;  // bytes after the five-byte header
constexpr size_t kHeaderSize = 5;
constexpr size_t kOwnerIdOffset = 5;
constexpr size_t kOwnerLunOffset = 6;
constexpr size_t kSensorNumberOffset = 7;
constexpr size_t kEntityIdOffset = 8;
constexpr size_t kEntityInstanceOffset = 9;
constexpr size_t kInitializationOffset = 10;
constexpr size_t kCapabilitiesOffset = 11;
constexpr size_t kSensorTypeOffset = 12;
constexpr size_t kReadingTypeOffset = 13;
constexpr size_t kLowerReadingMaskOffset = 15;  // high byte of the assertion mask
constexpr size_t kUpperReadingMaskOffset = 17;  // high byte of the deassertion mask
constexpr size_t kReadableThresholdsOffset = 18;
constexpr size_t kSettableThresholdsOffset = 19;
constexpr size_t kUnits1Offset = 20;
constexpr size_t kBaseUnitOffset = 21;
constexpr size_t kMOffset = 24;
constexpr size_t kMaximumReadingOffset = 34;
constexpr size_t kMinimumReadingOffset = 35;
constexpr size_t kUpperNonRecoverableOffset = 36;  // then UC, UNC, LNR, LC, LNC
constexpr size_t kUpperCriticalOffset = 37;
constexpr size_t kUpperNonCriticalOffset = 38;
constexpr size_t kLowerNonRecoverableOffset = 39;
constexpr size_t kLowerCriticalOffset = 40;
constexpr size_t kLowerNonCriticalOffset = 41;
constexpr size_t kIdStringCodeOffset = 47;
constexpr size_t kIdStringOffset = 48;
constexpr size_t kIdStringMax = 16;
constexpr uint8_t kOwnerBmc = 0x20;
constexpr uint8_t kInitScanningAndEvents = 0x7F;  // scanning, events, thresholds, hysteresis, type
constexpr uint8_t kCapsAutoRearmThresholdsReadable = 0x44;
constexpr uint8_t kReadingTypeThreshold = 0x01;
constexpr uint8_t kUnitsUnsigned = 0x00;
constexpr uint8_t kUnitDegreesC = 0x01;
constexpr uint8_t kMOne = 0x01;  // reading = raw value
constexpr uint8_t kIdString8Bit = 0xC0;  // bits 7-6 = 11b, length in bits 4-0
constexpr int kReadingMaskShift = 4;     // comparison-returned bits 14-12 of the 16-bit masks
}  // namespace fullsensor

// Threshold bits of the readable mask and of the reading's comparison status.
namespace threshold {
constexpr uint8_t kLowerNonCritical = 0x01;
constexpr uint8_t kLowerCritical = 0x02;
constexpr uint8_t kLowerNonRecoverable = 0x04;
constexpr uint8_t kUpperNonCritical = 0x08;
constexpr uint8_t kUpperCritical = 0x10;
constexpr uint8_t kUpperNonRecoverable = 0x20;
constexpr uint8_t kLowerMask = 0x07;
constexpr uint8_t kUpperMask = 0x38;
constexpr int kUpperShift = 3;  // upper bits onto the lower ones' places
}  // namespace threshold

// Get Sensor Reading response: reading, state flags, threshold comparison, reserved.
namespace sensorreading {
constexpr uint8_t kEventsAndScanningEnabled = 0xC0;
constexpr uint8_t kReservedByte = 0x80;
}  // namespace sensorreading

// DCMI Get Sensor Info, after the group extension: request sensor type, entity ID, entity
// instance (0: all), instance start; response total instances, record ID count, record IDs.
namespace sensorinfo {
constexpr uint8_t kTemperature = 0x01;
constexpr uint8_t kAllInstances = 0x00;
constexpr size_t kMaxRecordIds = 8;
}  // namespace sensorinfo

// What Get DCMI Capabilities Info says of temperature monitoring.
namespace temperaturecaps {
constexpr size_t kMandatoryCapabilitiesByte = 0;  // parameter 1
constexpr uint8_t kTemperatureMonitoring = 0x08;
constexpr size_t kTemperatureAttributesByte = 3;  // parameter 2
constexpr uint8_t kInletCpuAndBaseboard = 0x07;
}  // namespace temperaturecaps

// Completion codes of this family.
namespace sensorcc {
constexpr uint8_t kInvalidReservation = 0xC5;
constexpr uint8_t kCannotReturnBytes = 0xCA;
}  // namespace sensorcc

}  // namespace bmcsim
