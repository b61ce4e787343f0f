// Serial-over-LAN data: the request's data bytes as they stand.
#pragma once

#include "IpmiPayloadData.h"
#include "PluginInterface.h"

namespace RmcppTransportPlugin {

class IpmiPayloadDataSolData : public IpmiPayloadData {
 public:
  IpmiPayloadDataSolData() = default;
  explicit IpmiPayloadDataSolData(const IpmiRequest& request);
};

}  // namespace RmcppTransportPlugin
