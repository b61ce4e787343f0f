// Handlers of the DCMI group extension.
#include <algorithm>

#include "Handlers.h"
#include "Wire.h"

namespace bmcsim::handlers {

namespace {

// A DCMI request of the given data length, starting with the group extension identification.
std::optional<IpmiReply> refuseDcmiRequest(const IpmiRequest& request, size_t length) {
  if (request.data.size() != length) return completion(cc::kRequestLengthInvalid);
  if (request.data[dcmi::kGroupExtensionOffset] != dcmi::kGroupExtensionId) return completion(cc::kInvalidDataField);
  return std::nullopt;
}

}  // namespace

IpmiReply getDcmiCapabilitiesInfo(const IpmiRequest& request, CommandContext& context) {
  if (auto refusal = refuseDcmiRequest(request, dcmi::kCapabilitiesRequestSize)) return *refusal;
  const DcmiState& dcmi = context.bmc.state().dcmi;
  auto parameter = dcmi.parameters.find(request.data[dcmi::kCapabilitySelectorOffset]);
  if (parameter == dcmi.parameters.end()) return completion(cc::kParameterOutOfRange);
  Bytes data = {dcmi.groupExtension, dcmi.majorVersion, dcmi.minorVersion, dcmi.parameterRevision};
  append(data, parameter->second);
  return {cc::kOk, data};
}

IpmiReply getAssetTag(const IpmiRequest& request, CommandContext& context) {
  if (auto refusal = refuseDcmiRequest(request, dcmi::kAssetTagRequestSize)) return *refusal;
  size_t offset = request.data[dcmi::kAssetTagOffsetOffset];
  size_t count = request.data[dcmi::kAssetTagCountOffset];
  if (count > dcmi::kAssetTagMaxCount) return completion(cc::kParameterOutOfRange);
  const std::optional<Bytes>& tag = context.bmc.state().assetTag;
  if (!tag) return completion(cc::kDataNotPresent);
  Bytes data = {context.bmc.state().dcmi.groupExtension, uint8_t(tag->size())};
  if (offset < tag->size()) {
    size_t end = std::min(tag->size(), offset + count);
    data.insert(data.end(), tag->begin() + static_cast<long>(offset), tag->begin() + static_cast<long>(end));
  }
  return {cc::kOk, data};
}

}  // namespace bmcsim::handlers
