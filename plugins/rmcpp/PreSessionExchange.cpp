/*
 * Sends one pre-session handshake packet and returns the plain payload of the first reply whose
 * header carries the expected payload type.
 */
#include "PacketCodec.h"
#include "ReplyMatcher.h"

namespace RmcppTransportPlugin {

void preSessionExchange(unsigned char requestType, RmcppIpmiSession& session, const IpmiRequest& carrier,
                        int expectedType, ByteVector& payload) {
  ByteVector packet;
  buildPreSessionPacket(packet, requestType, carrier);
  ReplyMatcher matcher(static_cast<unsigned char>(expectedType));
  payload = exchangeDatagram(session, packet, matcher).payload;
}

}  // namespace RmcppTransportPlugin
