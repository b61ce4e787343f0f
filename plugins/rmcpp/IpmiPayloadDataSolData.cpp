/*
 * Wraps a request's data bytes, capped by requestDataCount, as a Serial-over-LAN payload with no
 * framing.
 */
#include "IpmiPayloadDataSolData.h"

#include "PacketCodec.h"

namespace RmcppTransportPlugin {

IpmiPayloadDataSolData::IpmiPayloadDataSolData(const IpmiRequest& request) {
  uint32_t count = requestDataCount(request);
  bytes.assign(request.data, request.data + count);
}

}  // namespace RmcppTransportPlugin
