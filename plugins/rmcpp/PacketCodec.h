// The RMCP+ wire format: RMCP and session headers, plain and AES payloads, integrity trailer,
// and the framing of the pre-session messages (Open Session, RAKP 1 to 4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "ByteVector.h"
#include "IpmiPayloadData.h"
#include "PluginInterface.h"
#include "RmcppIpmiSession.h"
#include "SessionHeader.h"

namespace RmcppTransportPlugin {

// Datagram offsets and field values.
enum : size_t {
  RMCP_VERSION_OFFSET = 0,
  RMCP_RESERVED_OFFSET = 1,
  RMCP_SEQUENCE_OFFSET = 2,
  RMCP_CLASS_OFFSET = 3,
  AUTH_TYPE_OFFSET = 4,
  PAYLOAD_TYPE_OFFSET = 5,
  SESSION_ID_OFFSET = 6,
  SESSION_SEQUENCE_OFFSET = 10,
  PAYLOAD_LENGTH_OFFSET = 14,
  PAYLOAD_OFFSET = 16,
};

enum : unsigned char {
  RMCP_VERSION = 0x06,
  RMCP_RESERVED = 0x00,
  RMCP_SEQUENCE_NO_ACK = 0xFF,
  RMCP_CLASS_IPMI = 0x07,
  INTEGRITY_PAD_BYTE = 0xFF,
  NEXT_HEADER = 0x07,
};

enum : unsigned char {
  PAYLOAD_ENCRYPTED = 0x80,
  PAYLOAD_AUTHENTICATED = 0x40,
  PAYLOAD_TYPE_MASK = 0x3F,

  PAYLOAD_IPMI_MESSAGE = 0x00,
  PAYLOAD_SOL = 0x01,
  PAYLOAD_OPEN_SESSION_REQUEST = 0x10,
  PAYLOAD_OPEN_SESSION_RESPONSE = 0x11,
  PAYLOAD_RAKP1 = 0x12,
  PAYLOAD_RAKP2 = 0x13,
  PAYLOAD_RAKP3 = 0x14,
  PAYLOAD_RAKP4 = 0x15,
};

// The six bits of the requester sequence number and of the network function in a LAN message.
enum : unsigned char { REQUESTER_SEQ_MASK = 0x3F, NETFN_MASK = 0x3F };

enum : size_t {
  AES_BLOCK_LENGTH = 16,
  AES_IV_LENGTH = 16,
  PASSWORD_PAD_LENGTH = 20,  // pwd20 of the MD5-128 AuthCode
};

void writeRmcpHeader(ByteVector& out, const SessionHeader& header);
void readRmcpHeader(size_t& position, const ByteVector& received, SessionHeader& header);
void writeSessionHeader(ByteVector& out, const SessionHeader& header);
void readSessionHeader(size_t& position, const ByteVector& received, SessionHeader& header);

void writePlainPayload(ByteVector& out, const IpmiPayloadData& payload);
void readPlainPayload(ByteVector& payload, size_t& position, const ByteVector& received);
void writeEncryptedPayload(ByteVector& out, const ByteVector& k2, const IpmiPayloadData& payload);
// readEncryptedParts, the decryption under K2, removeConfidentialityPad.
void readEncryptedPayload(size_t& position, ByteVector& payload, const ByteVector& k2, const ByteVector& received);
// The IV and the ciphertext of an encrypted payload: std::out_of_range without the IV and one
// block, the WinApiError "CryptDecrypt" of the decryption for a ciphertext of part of a block.
void readEncryptedParts(size_t& position, const ByteVector& received, ByteVector& iv, ByteVector& ciphertext);
// The plaintext without its confidentiality pad and pad length.
void removeConfidentialityPad(const ByteVector& plaintext, ByteVector& payload);

// The number of request data bytes that travel: dataLength, at most 490.
uint32_t requestDataCount(const IpmiRequest& request);

// Adds one to the little-endian sequence counter (FFFFFFFFh wraps to 0).
void incrementSessionSeq(IpmiSession& session);

// Checksum 2 of the LAN message: two's complement of C2h + the requester sequence byte + cmd +
// the data bytes.
unsigned char lanMessageChecksum(const IpmiRequest& request, unsigned char requesterSeq = 0);

void appendIntegrityTrailer(ByteVector& packet, const RmcppIpmiSession& session);

// The integrity check of a received datagram, in the three steps the reply matcher runs.
struct AuthCodeSpan {
  size_t coveredLength = 0;  // from the authentication type through the next header
  size_t offset = 0;         // of the AuthCode
};
// The AuthCode length of the session's integrity algorithm (16 or 12 bytes); std::logic_error
// "RMCPP: Unsupported Integ Algo" for one without.
size_t authCodeLength(const RmcppIpmiSession& session);
// Where the AuthCode lies: the datagram holds at least 16 bytes (the byte reader), with MD5-128
// the 16 AuthCode bytes (std::out_of_range), with an HMAC exactly that many up to its end.
AuthCodeSpan authCodeSpan(const RmcppIpmiSession& session, const ByteVector& received, size_t authCodeLength);
// The AuthCode the session computes over the covered bytes.
void expectedAuthCode(const RmcppIpmiSession& session, const ByteVector& received, const AuthCodeSpan& span,
                      ByteVector& expected);
// "RMCPP: Incorrect MD5 sum on incoming message" or "RMCPP: Incorrect hmac on incoming message"
// unless the datagram carries the expected AuthCode.
void compareAuthCode(const RmcppIpmiSession& session, const ByteVector& received, const AuthCodeSpan& span,
                     const ByteVector& expected);
// The debug line of a taken datagram whose AuthCode verified: "MD5 sum correct on incoming
// message" or "Hmac on incoming message correct".
const char* integrityVerifiedText(const RmcppIpmiSession& session);

// The carrier's data[0 .. dataLength-1] (at most 490 bytes) is the message.
void buildPreSessionPacket(ByteVector& out, unsigned char payloadType, const IpmiRequest& carrier);
// A handshake reply read on its own, as the reply matcher reads it; throws what drops it.
void checkPreSessionResponse(const ByteVector& received, ByteVector& payload, int expectedType);
// One handshake message out, then the awaited reply's payload.
void preSessionExchange(unsigned char requestType, RmcppIpmiSession& session, const IpmiRequest& carrier,
                        int expectedType, ByteVector& payload);

}  // namespace RmcppTransportPlugin
