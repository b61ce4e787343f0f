// The DCMI group: capabilities and asset tag. The dispatcher checks and takes off the group
// extension of each request and puts the scenario's in front of each successful reply.
#include <algorithm>
#include <iterator>

#include "Commands.h"
#include "DcmiWire.h"
#include "RequestReader.h"
#include "ScenarioReader.h"

namespace bmcsim {

namespace {

// Replies with the major and minor version, the parameter revision, then the selected parameter's
// stored bytes. E.g. selector 1 with the defaults gives 01 00 01 01 00 09. A selector missing from
// the map gets Parameter Out Of Range.
IpmiReply getDcmiCapabilitiesInfo(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  uint8_t selector = in.u8();
  in.complete();
  const DcmiState& dcmi = context.bmc.state().dcmi;
  auto parameter = dcmi.parameters.find(selector);
  if (parameter == dcmi.parameters.end()) return completion(cc::kParameterOutOfRange);
  Bytes data = {dcmi.majorVersion, dcmi.minorVersion, dcmi.parameterRevision};
  append(data, parameter->second);
  return {cc::kOk, data};
}

// Replies with the tag's total length, then up to count bytes from offset. E.g. a 20-byte tag read
// at offset 16 with count 16 gives 20, then bytes 16 to 19. An offset at or past the end gives the
// length byte alone.
IpmiReply getAssetTag(const IpmiRequest& request, CommandContext& context) {
  RequestReader in(request.data);
  size_t offset = in.u8();
  size_t count = in.u8();
  in.complete();
  // The count limit is checked before the tag is looked at, so an oversized count is refused even
  // when no tag exists.
  if (count > assettag::kMaxCount) return completion(cc::kParameterOutOfRange);
  const std::optional<Bytes>& tag = context.bmc.state().assetTag;
  if (!tag) return completion(cc::kDataNotPresent);
  Bytes data = {uint8_t(tag->size())};
  if (offset < tag->size()) {
    size_t end = std::min(tag->size(), offset + count);
    data.insert(data.end(), tag->begin() + static_cast<long>(offset), tag->begin() + static_cast<long>(end));
  }
  return {cc::kOk, data};
}

// Only keys present overwrite defaults; listed selectors replace their map entries and all other
// default parameters stay.
void readDcmiScenario(const nlohmann::json& j, Scenario& s) {
  DcmiState& dcmi = s.dcmi;
  allowOnly(j, "dcmi", {"groupExtension", "majorVersion", "minorVersion", "parameterRevision", "parameters"});
  if (j.contains("groupExtension")) dcmi.groupExtension = readByte(j["groupExtension"], "dcmi.groupExtension");
  if (j.contains("majorVersion")) dcmi.majorVersion = readByte(j["majorVersion"], "dcmi.majorVersion");
  if (j.contains("minorVersion")) dcmi.minorVersion = readByte(j["minorVersion"], "dcmi.minorVersion");
  if (j.contains("parameterRevision"))
    dcmi.parameterRevision = readByte(j["parameterRevision"], "dcmi.parameterRevision");
  if (j.contains("parameters")) {
    if (!j["parameters"].is_object()) fail("dcmi.parameters", "expected an object of selector: hex bytes");
    for (const auto& item : j["parameters"].items()) {
      std::string where = "dcmi.parameters." + item.key();
      // The selector key must be decimal and at most 0xFF.
      dcmi.parameters[static_cast<uint8_t>(decimalKey(item.key(), where, 0xFF))] = readHexBytes(item.value(), where);
    }
  }
}

using namespace privilege;

// Capabilities Info carries kOutsideSession as well as kDcmi; Get Asset Tag carries kDcmi only.
const CommandEntry kCommands[] = {
    {netfn::kDcmiGroup, dcmicmd::kGetCapabilitiesInfo, "Get DCMI Capabilities Info", kUser, kOutsideSession | kDcmi,
     getDcmiCapabilitiesInfo},
    {netfn::kDcmiGroup, dcmicmd::kGetAssetTag, "Get Asset Tag", kUser, kDcmi, getAssetTag},
};

}  // namespace

const CommandFamily dcmiFamily = {"dcmi", kCommands, std::size(kCommands), "dcmi", readDcmiScenario, nullptr};

}  // namespace bmcsim
