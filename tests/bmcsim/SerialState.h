// The serial channel's part of the scenario (key "serial"); the defaults are the default
// controller: channel 2, direct connect with basic and terminal mode, at 115.2 kbit/s.
#pragma once

#include <cstdint>
#include <map>

#include "Bytes.h"
#include "SerialWire.h"

namespace bmcsim {

struct SerialState {
  uint8_t channel = serialparam::kChannel;  // the only channel that answers
  std::map<uint8_t, Bytes> parameters = {  // parameter -> data
      {serialparam::kSetInProgress, {0x00}},
      {serialparam::kConnectionMode,
       {serialparam::kDirectConnect | serialparam::kTerminalMode | serialparam::kBasicMode}},
      {serialparam::kMessagingSettings, {0x00, serialparam::kBitRate115200}},
      {serialparam::kTerminalModeConfiguration, {serialparam::kLineEditingAndEcho, serialparam::kCrLfOutCrIn}},
  };
};

}  // namespace bmcsim
