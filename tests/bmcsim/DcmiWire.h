// The DCMI group's commands by name. Offsets count from the start of the data after the
// group extension byte, which the dispatcher takes off and puts back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Wire.h"

namespace bmcsim {

namespace dcmicmd {
constexpr uint8_t kGetCapabilitiesInfo = 0x01;
constexpr uint8_t kGetAssetTag = 0x06;
}  // namespace dcmicmd

// Get DCMI Capabilities Info: parameter selector; reply: versions, revision, parameter data.
namespace dcmicaps {
constexpr uint8_t kParameterSupportedCapabilities = 1;
constexpr uint8_t kParameterMandatoryAttributes = 2;
constexpr uint8_t kParameterOptionalAttributes = 3;
constexpr uint8_t kParameterManageabilityAccess = 4;
}  // namespace dcmicaps

// Get Asset Tag: offset and count to read; reply: total length and the bytes read.
namespace assettag {
constexpr size_t kMaxCount = 16;
constexpr size_t kMaxLength = 0xFF;  // one length byte
}  // namespace assettag

}  // namespace bmcsim
