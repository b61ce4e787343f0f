// Payload bytes of one datagram; the base of the IPMI message and SOL payloads.
#pragma once

#include "ByteVector.h"

namespace RmcppTransportPlugin {

class IpmiPayloadData {
 public:
  IpmiPayloadData() = default;
  // Not virtual: payload objects are never deleted through a base pointer.
  ~IpmiPayloadData() = default;

  virtual unsigned char completionCode() const;  // FFh
  virtual int dataLength() const;                // bytes held
  virtual const unsigned char* data() const;     // first byte, or null when empty

  ByteVector bytes;
};

}  // namespace RmcppTransportPlugin
