// An IPMI LAN message: a request as built from IpmiRequest, a response as read.
#pragma once

#include "IpmiPayloadData.h"
#include "PluginInterface.h"

namespace RmcppTransportPlugin {

class IpmiPayloadDataIpmiMsg : public IpmiPayloadData {
 public:
  IpmiPayloadDataIpmiMsg() = default;
  explicit IpmiPayloadDataIpmiMsg(const IpmiRequest& request);

  unsigned char completionCode() const override;  // byte 6
  int dataLength() const override;                // bytes held - 8
  const unsigned char* data() const override;     // byte 7
};

}  // namespace RmcppTransportPlugin
