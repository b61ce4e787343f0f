/*
 * Decodes the four-byte parameter request shared by the configuration commands and builds the
 * reply: the revision, then the parameter's bytes from a scenario table. It also resolves the
 * "this channel" number by transport and fills such tables from the scenario JSON.
 */
#include "ConfigParameters.h"

#include "RequestReader.h"
#include "ScenarioReader.h"

namespace bmcsim {

ParameterRequest readParameterRequest(const IpmiRequest& request) {
  RequestReader in(request.data);
  ParameterRequest fields{};
  uint8_t channelByte = in.u8();
  fields.channel = channelByte & configparam::kChannelMask;
  // Bits 6-4 of the channel byte are ignored.
  fields.revisionOnly = (channelByte & configparam::kRevisionOnlyBit) != 0;
  fields.parameter = in.u8();
  fields.setSelector = in.u8();
  fields.blockSelector = in.u8();
  in.complete();
  return fields;
}

IpmiReply parameterReply(uint8_t revision, const ParameterTable& table, const ParameterRequest& request) {
  // A revision-only request answers just the revision, even for a parameter the table lacks.
  if (request.revisionOnly) return {cc::kOk, {revision}};
  auto parameter = table.find(request.parameter);
  // The set and block selectors play no part in the lookup, so every set and block of a parameter
  // gets the same data.
  if (parameter == table.end()) return completion(configparam::kParameterNotSupported);
  Bytes data = {revision};
  append(data, parameter->second);
  return {cc::kOk, data};
}

uint8_t requestedChannel(uint8_t number, Transport transport) {
  // Only 0Eh is translated; any other number is passed through unchanged.
  if (number != channel::kCurrent) return number;
  return transport == Transport::Lan ? channel::kPrimaryLan : channel::kSystemInterface;
}

void readParameterTable(const nlohmann::json& object, const std::string& where, ParameterTable& table) {
  if (!object.is_object()) fail(where, "expected an object of parameter: hex bytes");
  for (const auto& item : object.items()) {
    std::string key = where + "." + item.key();
    // Keys are decimal up to 255. Each entry replaces that selector's data, and selectors not
    // named keep what the table already held.
    table[static_cast<uint8_t>(decimalKey(item.key(), key, 0xFF))] = readHexBytes(item.value(), key);
  }
}

}  // namespace bmcsim
