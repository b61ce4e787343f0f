// Get User Access and Get User Name by name (offsets from the start of the data).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Wire.h"

namespace bmcsim {

namespace usercmd {
constexpr uint8_t kGetUserAccess = 0x44;  // application network function
constexpr uint8_t kGetUserName = 0x46;
}  // namespace usercmd

namespace useraccess {
constexpr uint8_t kChannelMask = 0x0F;
constexpr uint8_t kUserIdMask = 0x3F;
constexpr uint8_t kMaxUserIds = 10;          // user IDs 1 to 10; the scenario's users come first
constexpr uint8_t kEnabledStatus = 0x40;     // byte 1, bits 7-6: enabled
constexpr uint8_t kDisabledStatus = 0x80;
constexpr uint8_t kIpmiMessagingBit = 0x10;  // byte 3
constexpr uint8_t kNoAccess = 0x0F;          // privilege limit of a user ID nobody has
constexpr size_t kNameSize = 16;
}  // namespace useraccess

}  // namespace bmcsim
