// The serial channel: Get Serial/Modem Configuration, and the DCMI capability bits that
// announce it (serial TMODE, the serial channel number).
#include <iterator>

#include "Commands.h"
#include "ConfigParameters.h"
#include "DcmiWire.h"
#include "ScenarioReader.h"
#include "SerialWire.h"

namespace bmcsim {

namespace {

// Get DCMI Capabilities Info: byte 2 of parameter 1 and byte 2 of parameter 4.
constexpr size_t kManageabilityAccessCapabilities = 2;
constexpr uint8_t kSerialTmodeBit = 0x02;
constexpr size_t kSerialChannelByte = 2;

IpmiReply getSerialModemConfiguration(const IpmiRequest& request, CommandContext& context) {
  ParameterRequest fields = readParameterRequest(request);
  const SerialState& serial = context.bmc.state().serial;
  if (fields.channel != serial.channel) return completion(cc::kInvalidDataField);
  return parameterReply(serialparam::kRevision, serial.parameters, fields);
}

void readSerialScenario(const nlohmann::json& j, Scenario& s) {
  allowOnly(j, "serial", {"channel", "parameters"});
  if (j.contains("channel")) s.serial.channel = readByte(j["channel"], "serial.channel");
  if (j.contains("parameters")) readParameterTable(j["parameters"], "serial.parameters", s.serial.parameters);
}

// The default controller announces its serial channel with terminal mode.
void announceSerialChannel(Scenario& s) {
  Bytes& capabilities = s.dcmi.parameters[dcmicaps::kParameterSupportedCapabilities];
  if (capabilities.size() <= kManageabilityAccessCapabilities) capabilities.resize(kManageabilityAccessCapabilities + 1, 0);
  capabilities[kManageabilityAccessCapabilities] |= kSerialTmodeBit;
  Bytes& access = s.dcmi.parameters[dcmicaps::kParameterManageabilityAccess];
  if (access.size() <= kSerialChannelByte) access.resize(kSerialChannelByte + 1, channel::kNone);
  access[kSerialChannelByte] = s.serial.channel;
}

using namespace privilege;

const CommandEntry kCommands[] = {
    {netfn::kTransport, serialcmd::kGetSerialModemConfiguration, "Get Serial/Modem Configuration", kOperator, 0,
     getSerialModemConfiguration},
};

}  // namespace

const CommandFamily serialFamily = {"serial", kCommands, std::size(kCommands), "serial", readSerialScenario,
                                    announceSerialChannel};

}  // namespace bmcsim
