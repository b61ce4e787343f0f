#include "PacketCodec.h"

namespace RmcppTransportPlugin {

void preSessionExchange(unsigned char requestType, RmcppIpmiSession& session, const IpmiRequest& carrier,
                        int expectedType, ByteVector& payload) {
  ByteVector packet;
  buildPreSessionPacket(packet, requestType, carrier);
  exchangeDatagram(session, packet,
                   [&](const ByteVector& reply) { checkPreSessionResponse(reply, payload, expectedType); });
}

}  // namespace RmcppTransportPlugin
