/*
 * Parses and builds the LAN channel's datagrams with free functions that keep no state of their
 * own. Inbound, rmcpMessageClass sorts the packet out first; then come asfPingTag,
 * ipmi15SessionlessMessage or parseRmcppHeader. For RMCP+ that is followed by verifyIntegrity,
 * decryptPayload and parseLanRequest. Outbound, lanResponse makes the message, and ipmi15Datagram
 * or rmcppDatagram frames it. rmcppDatagram encrypts the payload first and then computes the
 * integrity trailer over the result with the session's keys.
 */
#include "Packets.h"

#include <algorithm>

#include "Crypto.h"
#include "Wire.h"

namespace bmcsim {

std::optional<uint8_t> rmcpMessageClass(const Bytes& d) {
  if (d.size() < rmcp::kHeaderSize || d[rmcp::kVersionOffset] != rmcp::kVersion1 ||
      d[rmcp::kReservedOffset] != rmcp::kReserved)
    return std::nullopt;
  return d[rmcp::kClassOffset];
}

Bytes rmcpHeader(uint8_t messageClass) {
  return {rmcp::kVersion1, rmcp::kReserved, rmcp::kSequenceNoAck, messageClass};
}

std::optional<uint8_t> asfPingTag(const Bytes& d) {
  const size_t at = rmcp::kHeaderSize;
  if (d.size() < at + asf::kHeaderSize) return std::nullopt;
  // The IANA number is read big-endian from the four bytes after the RMCP header.
  uint32_t iana = uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
  if (iana != asf::kIana || d[at + asf::kTypeOffset] != asf::kTypePresencePing) return std::nullopt;
  return d[at + asf::kTagOffset];
}

Bytes asfPong(uint8_t tag) {
  Bytes d = rmcpHeader(rmcp::kClassAsf);
  // The IANA field is written big-endian in four bytes, and only the low 16 bits of kIana go into
  // it.
  Bytes iana = {0x00, 0x00, uint8_t(asf::kIana >> 8), uint8_t(asf::kIana & 0xFF)};
  append(d, iana);
  d.insert(d.end(), {asf::kTypePresencePong, tag, 0x00, asf::kPongDataLength});
  append(d, iana);
  d.insert(d.end(), asf::kPongOemDefinedSize, 0x00);
  d.push_back(asf::kEntitiesIpmiSupported);
  d.push_back(asf::kInteractionsNone);
  d.insert(d.end(), asf::kPongReservedSize, 0x00);
  return d;
}

std::optional<Bytes> ipmi15SessionlessMessage(const Bytes& d) {
  const size_t at = rmcp::kHeaderSize;
  // The +1 is the message length byte that follows the header.
  if (d.size() < at + ipmi15::kHeaderSizeNoAuth + 1) return std::nullopt;
  if (d[at + ipmi15::kAuthTypeOffset] != ipmi15::kAuthTypeNone) return std::nullopt;
  if (readLe32(d, at + ipmi15::kSessionIdOffset) != 0) return std::nullopt;
  size_t lengthAt = at + ipmi15::kHeaderSizeNoAuth;
  size_t length = d[lengthAt];
  // Bytes after the stated length are ignored, not rejected.
  if (lengthAt + 1 + length > d.size()) return std::nullopt;
  return Bytes(d.begin() + static_cast<long>(lengthAt + 1), d.begin() + static_cast<long>(lengthAt + 1 + length));
}

Bytes ipmi15Datagram(const Bytes& message, size_t minimumSize) {
  Bytes d = rmcpHeader(rmcp::kClassIpmi);
  d.push_back(ipmi15::kAuthTypeNone);
  appendLe32(d, 0);  // sequence
  appendLe32(d, 0);  // session ID
  // A message longer than the length byte allows is cut, so the length byte always matches what
  // follows; padding goes after it and lies outside that length.
  size_t length = std::min(message.size(), ipmi15::kMaxMessageLength);
  d.push_back(uint8_t(length));
  d.insert(d.end(), message.begin(), message.begin() + static_cast<long>(length));
  if (d.size() < minimumSize) d.resize(minimumSize, 0x00);
  return d;
}

uint8_t RmcppHeader::type() const { return payloadType & rmcpp::kPayloadTypeMask; }
bool RmcppHeader::encrypted() const { return (payloadType & rmcpp::kEncryptedBit) != 0; }
bool RmcppHeader::authenticated() const { return (payloadType & rmcpp::kAuthenticatedBit) != 0; }

std::optional<RmcppHeader> parseRmcppHeader(const Bytes& d) {
  if (d.size() < rmcpp::kPayloadOffset || d[rmcpp::kAuthTypeOffset] != rmcpp::kAuthTypeFormat) return std::nullopt;
  RmcppHeader h;
  h.payloadType = d[rmcpp::kPayloadTypeOffset];
  h.sessionId = readLe32(d, rmcpp::kSessionIdOffset);
  h.sequence = readLe32(d, rmcpp::kSequenceOffset);
  h.payloadLength = readLe16(d, rmcpp::kPayloadLengthOffset);
  // The payload must fit, but trailing bytes are allowed here; endsAfterPayload or verifyIntegrity
  // checks them later.
  if (rmcpp::kPayloadOffset + h.payloadLength > d.size()) return std::nullopt;
  return h;
}

// This does no bounds check of its own; it relies on a header that parseRmcppHeader has accepted
// for the same datagram.
Bytes rmcppPayloadField(const Bytes& d, const RmcppHeader& h) {
  auto begin = d.begin() + static_cast<long>(rmcpp::kPayloadOffset);
  return Bytes(begin, begin + h.payloadLength);
}

bool endsAfterPayload(const Bytes& d, const RmcppHeader& h) {
  return d.size() == rmcpp::kPayloadOffset + h.payloadLength;
}

namespace {

size_t integrityPadFor(size_t payloadFieldLength) {
  // The pad makes field plus pad plus the pad-length and next-header bytes a multiple of the
  // alignment. For an alignment of 4, a 13-byte field gets (4 − 15 mod 4) mod 4 = 1 pad byte; the
  // outer modulo turns a full alignment into 0.
  return (rmcpp::kIntegrityAlignment -
          (payloadFieldLength + rmcpp::kPadLengthAndNextHeaderSize) % rmcpp::kIntegrityAlignment) %
         rmcpp::kIntegrityAlignment;
}

size_t authCodeSize(uint8_t integ) {
  switch (integ) {
    case algo::kIntegHmacSha1_96: return algo::kHmacSha1_96Size;
    case algo::kIntegHmacMd5_128: return algo::kHmacMd5_128Size;
    case algo::kIntegMd5_128: return algo::kMd5_128Size;
    // Zero marks an unknown or absent integrity algorithm, which verifyIntegrity treats as
    // failure.
    default: return 0;
  }
}

Bytes authCode(const Session& s, const uint8_t* covered, size_t size) {
  Bytes data(covered, covered + size);
  Bytes code;
  switch (s.suite.integ) {
    // HMAC uses the session key k1.
    case algo::kIntegHmacSha1_96: code = crypto::hmac(crypto::Hash::Sha1, s.k1, data); break;
    case algo::kIntegHmacMd5_128: code = crypto::hmac(crypto::Hash::Md5, s.k1, data); break;
    // MD5-128 hashes the password zero-padded to its fixed size, then the covered bytes, then the
    // password again.
    case algo::kIntegMd5_128: {
      Bytes password = s.password;
      password.resize(rakp::kPasswordSize, 0x00);
      Bytes input = password;
      append(input, data);
      append(input, password);
      code = crypto::md5(input);
      break;
    }
    default: return {};
  }
  // The digest is cut to the AuthCode size, so HMAC-SHA1's 20 bytes become the suite's shorter
  // code.
  code.resize(authCodeSize(s.suite.integ));
  return code;
}

}  // namespace

bool verifyIntegrity(const Bytes& d, const RmcppHeader& h, const Session& s) {
  size_t t = authCodeSize(s.suite.integ);
  if (t == 0) return false;
  size_t pad = integrityPadFor(h.payloadLength);
  size_t padAt = rmcpp::kPayloadOffset + h.payloadLength;
  size_t codeAt = padAt + pad + rmcpp::kPadLengthAndNextHeaderSize;
  // The size must match exactly: payload, pad, pad length, next header and a code of the suite's
  // size, with nothing after.
  if (d.size() != codeAt + t) return false;
  for (size_t i = 0; i < pad; ++i)
    if (d[padAt + i] != rmcpp::kIntegrityPadByte) return false;
  if (d[padAt + pad] != pad || d[padAt + pad + 1] != rmcpp::kNextHeader) return false;
  // The AuthCode covers everything from the coverage start through the next-header byte.
  const uint8_t* covered = d.data() + rmcpp::kIntegrityCoverageStart;
  Bytes expected = authCode(s, covered, codeAt - rmcpp::kIntegrityCoverageStart);
  return crypto::equalDigest(expected.data(), d.data() + codeAt, t);
}

std::optional<Bytes> decryptPayload(const Bytes& field, const Session& s) {
  // At least an IV and one cipher block are needed before anything is decrypted.
  if (field.size() < rmcpp::kAesIvSize + rmcpp::kAesBlockSize) return std::nullopt;
  Bytes iv(field.begin(), field.begin() + rmcpp::kAesIvSize);
  Bytes cipher(field.begin() + rmcpp::kAesIvSize, field.end());
  Bytes plain;
  if (!crypto::aesCbcDecrypt(s.k2, iv, cipher, plain)) return std::nullopt;
  // The last plain byte is the pad length, and the pad bytes before it must read 1, 2, … in order;
  // for example, a plaintext ending 01 02 02 has 2 pad bytes and loses its last three.
  size_t pad = plain.back();
  if (pad + 1 > plain.size()) return std::nullopt;
  size_t padAt = plain.size() - 1 - pad;
  for (size_t i = 0; i < pad; ++i)
    if (plain[padAt + i] != i + 1) return std::nullopt;
  plain.resize(padAt);
  return plain;
}

namespace {

Bytes encryptPayload(const Bytes& payload, const Session& s, bool badPadding) {
  // The pad makes payload plus pad plus length byte a whole number of blocks: a 20-byte payload
  // gets (16 − 21 mod 16) mod 16 = 11, which makes 32 bytes.
  size_t pad = (rmcpp::kAesBlockSize - (payload.size() + 1) % rmcpp::kAesBlockSize) % rmcpp::kAesBlockSize;
  // badPadding writes zeros instead of 1, 2, …; an aligned payload gets a whole block of pad so
  // there are wrong bytes to send.
  if (badPadding && pad == 0) pad = rmcpp::kAesBlockSize;  // room for a wrong pad byte
  Bytes plain = payload;
  for (size_t i = 1; i <= pad; ++i) plain.push_back(badPadding ? 0x00 : uint8_t(i));
  plain.push_back(uint8_t(pad));
  // Each datagram gets a fresh random IV, sent in front of the cipher text.
  Bytes iv = crypto::randomBytes(rmcpp::kAesIvSize);
  Bytes cipher;
  crypto::aesCbcEncrypt(s.k2, iv, plain, cipher);
  Bytes field = iv;
  append(field, cipher);
  return field;
}

}  // namespace

Bytes rmcppDatagram(uint8_t payloadType, uint32_t sessionId, uint32_t sequence, const Bytes& payload,
                    const Session* s, OutboundFaults faults) {
  // With no session, as in handshake replies, neither integrity nor confidentiality applies; the
  // faults can switch each one off even in a session.
  bool integrity = s != nullptr && s->suite.integ != algo::kIntegNone && !faults.omitIntegrity;
  bool confidentiality = s != nullptr && s->suite.conf != algo::kConfNone && !faults.omitEncryption;
  Bytes d = rmcpHeader(rmcp::kClassIpmi);
  d.push_back(rmcpp::kAuthTypeFormat);
  d.push_back(uint8_t(payloadType | (confidentiality ? rmcpp::kEncryptedBit : 0) |
                      (integrity ? rmcpp::kAuthenticatedBit : 0)));
  appendLe32(d, sessionId);
  appendLe32(d, sequence);
  Bytes field = confidentiality ? encryptPayload(payload, *s, faults.badPadding) : payload;
  // The payload length counts the encrypted field, IV included, and not the plain payload.
  appendLe16(d, uint16_t(field.size()));
  append(d, field);
  if (integrity) {
    size_t pad = integrityPadFor(field.size());
    d.insert(d.end(), pad, rmcpp::kIntegrityPadByte);
    d.push_back(uint8_t(pad));
    d.push_back(rmcpp::kNextHeader);
    // The code covers the datagram as built so far, pad and next header included.
    Bytes code = authCode(*s, d.data() + rmcpp::kIntegrityCoverageStart, d.size() - rmcpp::kIntegrityCoverageStart);
    // Flipping the low bit of the last byte makes the AuthCode wrong by one bit.
    if (faults.corruptIntegrity) code.back() ^= 0x01;
    append(d, code);
  }
  return d;
}

uint8_t LanRequest::netFn() const { return netFnLun >> lanmsg::kNetFnShift; }
uint8_t LanRequest::lun() const { return netFnLun & lanmsg::kLunMask; }
uint8_t LanRequest::rqSeq() const { return rqSeqLun >> lanmsg::kRqSeqShift; }
void LanRequest::setRqSeq(uint8_t seq) {
  // The LUN bits stay; for example, seq 64 is stored as 0.
  rqSeqLun = uint8_t((seq % lanmsg::kRqSeqModulus) << lanmsg::kRqSeqShift | (rqSeqLun & lanmsg::kLunMask));
}

std::optional<LanRequest> parseLanRequest(const Bytes& m) {
  if (m.size() < lanmsg::kRequestMinSize) return std::nullopt;
  // The first checksum covers the responder address and network function; the second covers the
  // requester address through the last data byte.
  if (ipmiChecksum(m.data(), m.data() + lanmsg::kChecksum1Offset) != m[lanmsg::kChecksum1Offset]) return std::nullopt;
  if (ipmiChecksum(m.data() + lanmsg::kRqAddrOffset, m.data() + m.size() - 1) != m.back()) return std::nullopt;
  LanRequest r;
  r.rsAddr = m[lanmsg::kRsAddrOffset];
  r.netFnLun = m[lanmsg::kNetFnLunOffset];
  r.rqAddr = m[lanmsg::kRqAddrOffset];
  r.rqSeqLun = m[lanmsg::kRqSeqLunOffset];
  r.cmd = m[lanmsg::kCommandOffset];
  // Messages with the response bit in their network function are rejected as not being requests.
  if (r.netFn() & lanmsg::kResponseNetFnBit) return std::nullopt;
  r.data.assign(m.begin() + lanmsg::kRequestDataOffset, m.end() - 1);
  return r;
}

Bytes lanResponse(const LanRequest& r, const IpmiReply& reply) {
  Bytes m;
  m.push_back(r.rqAddr);
  // Addresses swap roles: the requester address comes first, with the response network function
  // and the requester's LUN from rqSeqLun.
  m.push_back(uint8_t((r.netFn() | lanmsg::kResponseNetFnBit) << lanmsg::kNetFnShift | (r.rqSeqLun & lanmsg::kLunMask)));
  m.push_back(ipmiChecksum(m.data(), m.data() + 2));
  m.push_back(r.rsAddr);
  // The sequence number is kept and the low bits take the responder LUN of the request, so the
  // console can match this reply to its request.
  m.push_back(uint8_t((r.rqSeqLun & ~lanmsg::kLunMask) | r.lun()));
  m.push_back(r.cmd);
  m.push_back(reply.completionCode);
  append(m, reply.data);
  m.push_back(ipmiChecksum(m.data() + lanmsg::kRqAddrOffset, m.data() + m.size()));
  return m;
}

}  // namespace bmcsim
