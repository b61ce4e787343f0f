// The SOL configuration's part of the scenario (key "sol"); the defaults are the default
// controller: SOL enabled on the LAN channel at 115.2 kbit/s.
#pragma once

#include <cstdint>
#include <map>

#include "Bytes.h"
#include "SolWire.h"

namespace bmcsim {

struct SolState {
  uint8_t channel = channel::kPrimaryLan;  // the only channel that answers
  std::map<uint8_t, Bytes> parameters = {  // parameter -> data
      {solparam::kSetInProgress, {0x00}},
      {solparam::kEnable, {0x01}},
      {solparam::kAuthentication, {0xC2}},  // encrypted and authenticated, user level
      {solparam::kCharacterAccumulate, {0x0C, 0x60}},  // 60 ms, 96 characters
      {solparam::kRetry, {0x07, 0x32}},                // 7 retries, 500 ms
      {solparam::kNonVolatileBitRate, {solparam::kBitRate115200}},
      {solparam::kVolatileBitRate, {solparam::kBitRate115200}},
      {solparam::kPayloadChannel, {channel::kPrimaryLan}},
      {solparam::kPayloadPort, {0x6F, 0x02}},  // 623
  };
};

}  // namespace bmcsim
