// LAN configuration: Get LAN Configuration Parameters and Get Channel Access, per LAN channel.
#include <iterator>

#include "Commands.h"
#include "ConfigParameters.h"
#include "LanConfigWire.h"
#include "RequestReader.h"
#include "ScenarioReader.h"

namespace bmcsim {

namespace {

// The requested number passes through requestedChannel with the transport before lookup. A channel
// the scenario lacks gives null, which both callers answer with Invalid Data Field.
const LanChannelConfig* findLanChannel(CommandContext& context, uint8_t number) {
  const auto& channels = context.bmc.state().lanConfig.channels;
  auto found = channels.find(requestedChannel(number, context.transport));
  return found == channels.end() ? nullptr : &found->second;
}

IpmiReply getLanConfiguration(const IpmiRequest& request, CommandContext& context) {
  ParameterRequest fields = readParameterRequest(request);
  const LanChannelConfig* lan = findLanChannel(context, fields.channel);
  if (lan == nullptr) return completion(cc::kInvalidDataField);
  // Parsing and parameter selection are shared; this only picks the channel and supplies the LAN
  // revision and that channel's table.
  return parameterReply(lanparam::kRevision, lan->parameters, fields);
}

IpmiReply getChannelAccess(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  // Only the channel bits and settings bits are kept, so reserved bits in either byte are ignored.
  uint8_t number = in.u8() & configparam::kChannelMask;
  uint8_t settings = in.u8() & channelaccess::kSettingsMask;
  in.complete();
  const LanChannelConfig* lan = findLanChannel(context, number);
  if (lan == nullptr) return completion(cc::kInvalidDataField);
  // The stored access bytes are returned as they are. Any settings value other than volatile or
  // non-volatile is refused.
  if (settings == channelaccess::kVolatile) return {cc::kOk, lan->volatileAccess};
  if (settings == channelaccess::kNonVolatile) return {cc::kOk, lan->nonVolatileAccess};
  return completion(cc::kInvalidDataField);
}

void readLanChannel(const nlohmann::json& j, const std::string& where, LanChannelConfig& lan) {
  // Keys missing from the JSON leave the channel's current values, and unknown keys are rejected.
  allowOnly(j, where, {"parameters", "volatileAccess", "nonVolatileAccess"});
  if (j.contains("parameters")) readParameterTable(j["parameters"], where + ".parameters", lan.parameters);
  if (j.contains("volatileAccess")) lan.volatileAccess = readHexBytes(j["volatileAccess"], where + ".volatileAccess");
  if (j.contains("nonVolatileAccess"))
    lan.nonVolatileAccess = readHexBytes(j["nonVolatileAccess"], where + ".nonVolatileAccess");
}

// {"1": {...}}: a channel not yet known starts with the default parameters.
void readLanConfigScenario(const nlohmann::json& j, Scenario& s) {
  if (!j.is_object()) fail("lanConfig", "expected an object of channel: settings");
  for (const auto& item : j.items()) {
    std::string where = "lanConfig." + item.key();
    // Channel keys must be decimal and within the channel mask. operator[] creates a channel that
    // does not yet exist before reading into it.
    uint8_t number = static_cast<uint8_t>(decimalKey(item.key(), where, configparam::kChannelMask));
    readLanChannel(item.value(), where, s.lanConfig.channels[number]);
  }
}

using namespace privilege;

// Get LAN Configuration needs Operator privilege, Get Channel Access only User; it sits under the
// App network function yet reads the same LAN channel data.
const CommandEntry kCommands[] = {
    {netfn::kTransport, lancmd::kGetLanConfiguration, "Get LAN Configuration Parameters", kOperator, 0,
     getLanConfiguration},
    {netfn::kApp, lancmd::kGetChannelAccess, "Get Channel Access", kUser, 0, getChannelAccess},
};

}  // namespace

// Registers both commands and routes the scenario key "lanConfig" to readLanConfigScenario.
const CommandFamily lanConfigFamily = {"lanConfig", kCommands, std::size(kCommands), "lanConfig",
                                       readLanConfigScenario, nullptr};

}  // namespace bmcsim
