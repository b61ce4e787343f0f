// Serial over LAN: Get SOL Configuration Parameters on the LAN channel.
#include <iterator>

#include "Commands.h"
#include "ConfigParameters.h"
#include "ScenarioReader.h"
#include "SolWire.h"

namespace bmcsim {

namespace {

IpmiReply getSolConfiguration(const IpmiRequest& request, CommandContext& context) {
  ParameterRequest fields = readParameterRequest(request);
  const SolState& sol = context.bmc.state().sol;
  // The request's channel byte goes through requestedChannel with the transport before the
  // comparison; any other channel gets invalid data field.
  if (requestedChannel(fields.channel, context.transport) != sol.channel) return completion(cc::kInvalidDataField);
  return parameterReply(solparam::kRevision, sol.parameters, fields);
}

void readSolScenario(const nlohmann::json& j, Scenario& s) {
  // Only channel and parameters are accepted, and a channel left out keeps SolState's default.
  allowOnly(j, "sol", {"channel", "parameters"});
  if (j.contains("channel")) s.sol.channel = readByte(j["channel"], "sol.channel");
  if (j.contains("parameters")) readParameterTable(j["parameters"], "sol.parameters", s.sol.parameters);
}

using namespace privilege;

const CommandEntry kCommands[] = {
    {netfn::kTransport, solcmd::kGetSolConfiguration, "Get SOL Configuration Parameters", kUser, 0,
     getSolConfiguration},
};

}  // namespace

// No announce step: nullptr where the serial family adjusts the DCMI capabilities.
const CommandFamily solFamily = {"sol", kCommands, std::size(kCommands), "sol", readSolScenario, nullptr};

}  // namespace bmcsim
