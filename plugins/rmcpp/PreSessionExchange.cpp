#include "PacketCodec.h"

namespace RmcppTransportPlugin {

void preSessionExchange(unsigned char requestType, RmcppIpmiSession& session, const IpmiRequest& carrier,
                        int expectedType, ByteVector& payload) {
  ByteVector packet;
  buildPreSessionPacket(packet, requestType, carrier);
  ByteVector reply = exchangeDatagram(session, packet);
  checkPreSessionResponse(reply, payload, expectedType);
}

}  // namespace RmcppTransportPlugin
