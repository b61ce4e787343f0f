// An IPMI LAN message: a request as built from IpmiRequest, a response as read.
#pragma once

#include "IpmiPayloadData.h"
#include "PluginInterface.h"

namespace RmcppTransportPlugin {

class IpmiPayloadDataIpmiMsg : public IpmiPayloadData {
 public:
  IpmiPayloadDataIpmiMsg() = default;
  // requesterSeq: the 6-bit requester sequence number (the requester's LUN stays 0).
  explicit IpmiPayloadDataIpmiMsg(const IpmiRequest& request, unsigned char requesterSeq = 0);

  unsigned char completionCode() const override;  // byte 6
  int dataLength() const override;                // bytes held - 8
  const unsigned char* data() const override;     // byte 7

  // The header fields of a response (at least 6 bytes held): network function, requester
  // sequence number, command.
  unsigned char responseNetFn() const;
  unsigned char responseRequesterSeq() const;
  unsigned char responseCommand() const;
};

}  // namespace RmcppTransportPlugin
