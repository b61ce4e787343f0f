// What the LAN, SOL and serial/modem configuration commands share: the request (channel,
// parameter, set and block selector), the reply (parameter revision, then the parameter's
// data) and the scenario's table of parameters.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Commands.h"

namespace bmcsim {

// Parameter selector -> parameter data (without the revision byte).
using ParameterTable = std::map<uint8_t, Bytes>;

namespace configparam {
constexpr uint8_t kChannelMask = 0x0F;       // request byte 0, bits 3-0
constexpr uint8_t kRevisionOnlyBit = 0x80;   // request byte 0: only the parameter revision
constexpr uint8_t kParameterNotSupported = 0x80;  // completion code
}  // namespace configparam

struct ParameterRequest {
  uint8_t channel;  // bits 3-0 of the channel byte
  bool revisionOnly;
  uint8_t parameter;
  uint8_t setSelector;
  uint8_t blockSelector;
};

// Throws RequestLengthError unless the request carries exactly the four bytes.
ParameterRequest readParameterRequest(const IpmiRequest& request);

// The revision, then the parameter's data; 80h for a parameter the table lacks.
IpmiReply parameterReply(uint8_t revision, const ParameterTable& table, const ParameterRequest& request);

// The channel a request names: "this channel" (0Eh) is the LAN channel over the LAN and the
// system interface in band.
uint8_t requestedChannel(uint8_t number, Transport transport);

// {"4": "01", "5": "02 00 00 00 17 01"}: the named parameters replaced.
void readParameterTable(const nlohmann::json& object, const std::string& where, ParameterTable& table);

}  // namespace bmcsim
