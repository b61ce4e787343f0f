// Reading and writing the datagrams of the LAN channel: RMCP, ASF, IPMI 1.5 and RMCP+
// framing, the AES payload, the integrity trailer and the IPMI LAN message.
#pragma once

#include <optional>

#include "Bytes.h"
#include "Commands.h"
#include "Sessions.h"

namespace bmcsim {

// The RMCP header's message class when bytes 0 to 3 are a valid RMCP header.
std::optional<uint8_t> rmcpMessageClass(const Bytes& datagram);
Bytes rmcpHeader(uint8_t messageClass);

// ASF presence ping: the tag of a well-formed ping.
std::optional<uint8_t> asfPingTag(const Bytes& datagram);
Bytes asfPong(uint8_t tag);

// IPMI 1.5 session-less framing (authentication type none, session ID 0).
std::optional<Bytes> ipmi15SessionlessMessage(const Bytes& datagram);
Bytes ipmi15Datagram(const Bytes& message, size_t minimumSize);

struct RmcppHeader {
  uint8_t payloadType = 0;  // with the encrypted and authenticated bits
  uint32_t sessionId = 0;
  uint32_t sequence = 0;
  uint16_t payloadLength = 0;
  uint8_t type() const;
  bool encrypted() const;
  bool authenticated() const;
};

// The header of an RMCP+ datagram whose payload lies wholly inside it.
std::optional<RmcppHeader> parseRmcppHeader(const Bytes& datagram);
Bytes rmcppPayloadField(const Bytes& datagram, const RmcppHeader& header);
// The whole datagram is payload plus nothing else (integrity none).
bool endsAfterPayload(const Bytes& datagram, const RmcppHeader& header);
// Pad, pad length, next header and AuthCode of an authenticated datagram are right.
bool verifyIntegrity(const Bytes& datagram, const RmcppHeader& header, const Session& session);
// IV, whole blocks and confidentiality pad 01h, 02h, ... are right: the plain payload.
std::optional<Bytes> decryptPayload(const Bytes& field, const Session& session);

struct OutboundFaults {
  bool corruptIntegrity = false;
  bool badPadding = false;
  bool omitIntegrity = false;
  bool omitEncryption = false;
};

// An RMCP+ datagram; with a session its integrity and confidentiality algorithms apply.
Bytes rmcppDatagram(uint8_t payloadType, uint32_t sessionId, uint32_t sequence, const Bytes& payload,
                    const Session* session, OutboundFaults faults = {});

struct LanRequest {
  uint8_t rsAddr = 0;
  uint8_t netFnLun = 0;
  uint8_t rqAddr = 0;
  uint8_t rqSeqLun = 0;
  uint8_t cmd = 0;
  Bytes data;
  uint8_t netFn() const;
  uint8_t lun() const;
  uint8_t rqSeq() const;
  void setRqSeq(uint8_t seq);  // modulo 64; the LUN stays
};

// A request message whose checksums hold and whose network function is a request.
std::optional<LanRequest> parseLanRequest(const Bytes& message);
Bytes lanResponse(const LanRequest& request, const IpmiReply& reply);

}  // namespace bmcsim
