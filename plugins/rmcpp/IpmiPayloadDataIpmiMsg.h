// An IPMI LAN message: a request as built from IpmiRequest, a response as read.
#pragma once

#include <cstddef>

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

  // The header fields of a response: network function, requester sequence number, command.
  // std::out_of_range unless the message carries them (at least 6 bytes held).
  bool carriesRequestIdentity() const;
  unsigned char responseNetFn() const;
  unsigned char responseRequesterSeq() const;
  unsigned char responseCommand() const;

 private:
  unsigned char headerByte(size_t offset) const;
};

}  // namespace RmcppTransportPlugin
