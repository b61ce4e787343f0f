/*
 * Encodes and decodes RMCP+ datagrams for a session: the RMCP header, the session header (payload
 * type, session id, sequence), the payload, and an optional integrity trailer. The payload is sent
 * plain or AES-CBC encrypted behind a random IV. buildRequest picks the payload kind from sendSol,
 * advances the session and requester sequence counters, and records in awaitedReply what the reply
 * must match. Received datagrams go to a ReplyMatcher, and a refused one is rethrown as its last
 * failure. The reading helpers throw on any malformed field, and the integrity AuthCode covers
 * everything from the authentication type byte through the next header byte.
 */
#include "PacketCodec.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>

#include "CryptoProvider.h"
#include "IpmiPayloadDataIpmiMsg.h"
#include "IpmiPayloadDataSolData.h"
#include "RemoteLogger.h"
#include "ReplyMatcher.h"
#include "WinError.h"

using TransportPlugin::RemoteLogger;

namespace RmcppTransportPlugin {

namespace {

const size_t TRAILER_FIXED_LENGTH = 2;  // pad length and next header
const size_t MD5_AUTHCODE_LENGTH = 16;

// Reads a little-endian 16-bit length through the checked byte reader.
size_t readLength16(const ByteVector& received, size_t position) {
  // Both bytes are read through byteAt, so a datagram that ends inside the length throws the int
  // position.
  size_t low = byteAt(received, position);
  size_t high = byteAt(received, position + 1);
  return low + 256 * high;
}

void appendLength16(ByteVector& out, size_t length) {
  out.push_back(static_cast<unsigned char>(length & 0xFF));
  out.push_back(static_cast<unsigned char>((length >> 8) & 0xFF));
}

// Pads until the bytes before the trailer plus the pad-length and next-header bytes reach a
// multiple of 4. For example, 30 bytes get no pad (30 + 2 = 32), and 31 bytes get 3.
size_t integrityPadLength(size_t lengthBeforeTrailer) { return (4 - ((lengthBeforeTrailer + 2) % 4)) % 4; }

// pwd20, the covered bytes, pwd20.
void md5AuthCode(const RmcppIpmiSession& session, const unsigned char* covered, size_t coveredLength,
                 ByteVector& out) {
  ByteVector password20(session.password);
  // Passwords shorter than PASSWORD_PAD_LENGTH are zero-filled to it; longer ones are used whole.
  if (password20.size() < PASSWORD_PAD_LENGTH) password20.resize(PASSWORD_PAD_LENGTH, 0x00);
  ByteVector input(password20);
  input.insert(input.end(), covered, covered + coveredLength);
  appendVector(input, password20);
  // The MD5 AuthCode is MD5 over the padded password, the covered bytes, and the same padded
  // password again.
  md5Digest(getCrypto(), input, out);
}

const RakpAlgorithm& hmacIntegrityAlgorithm(const RmcppIpmiSession& session) {
  if (session.integAlgo != HMAC_SHA1_96 && session.integAlgo != HMAC_MD5_128)
    throw std::logic_error("RMCPP: Unsupported Integ Algo");
  // Only the two HMAC integrity algorithms reach the table, so its -1 entry is never passed to
  // hmac().
  return rakpAlgorithmTable[session.integAlgo];
}

void hmacAuthCode(const RmcppIpmiSession& session, const unsigned char* covered, size_t coveredLength,
                  ByteVector& out) {
  const RakpAlgorithm& algorithm = hmacIntegrityAlgorithm(session);
  ByteVector input(covered, covered + coveredLength);
  // Keyed with the session key k1. The digest is then cut to the check length: with the table's
  // SHA-1 entry, a 20-byte HMAC keeps its first 12 bytes.
  hmac(getCrypto(), algorithm.hmacAlgorithm, input, session.k1, out);
  out.resize(static_cast<size_t>(algorithm.integrityCheckLength));
}

}  // namespace

uint32_t requestDataCount(const IpmiRequest& request) {
  const uint32_t maximum = IPMI_REQUEST_DATA_MAX;
  // Caps the caller's length at IPMI_REQUEST_DATA_MAX, so every copy from request.data reads at
  // most that many bytes.
  return request.dataLength < maximum ? request.dataLength : maximum;
}

void incrementSessionSeq(IpmiSession& session) {
  // A little-endian increment with carry that stops at the first byte that does not wrap. So FF 00
  // 00 00 becomes 00 01 00 00, and FF FF FF FF wraps to zero.
  for (unsigned char& byte : session.sessionSeq)
    if (++byte != 0) break;
}

void writeRmcpHeader(ByteVector& out, const SessionHeader& header) {
  out.push_back(RMCP_VERSION);
  out.push_back(RMCP_RESERVED);
  out.push_back(RMCP_SEQUENCE_NO_ACK);
  out.push_back(RMCP_CLASS_IPMI);
  out.push_back(static_cast<unsigned char>(header.authType & 0xFF));
}

void readRmcpHeader(size_t& position, const ByteVector& received, SessionHeader& header) {
  // Each field is read with byteAt, so a datagram too short for the RMCP header throws an int
  // index rather than std::out_of_range.
  if (byteAt(received, position + RMCP_VERSION_OFFSET) != RMCP_VERSION)
    throw std::runtime_error("Incorrect IPMI Version");
  if (byteAt(received, position + RMCP_RESERVED_OFFSET) != RMCP_RESERVED)
    throw std::runtime_error("2nd byte expected to be 0x00");
  if (byteAt(received, position + RMCP_SEQUENCE_OFFSET) != RMCP_SEQUENCE_NO_ACK)
    throw std::runtime_error("Incorrect IPMI Seq#");
  if (byteAt(received, position + RMCP_CLASS_OFFSET) != RMCP_CLASS_IPMI) throw std::runtime_error("Incorrect IPMI class");
  header.authType = static_cast<AuthType>(byteAt(received, position + AUTH_TYPE_OFFSET));
  // Leaves position on the payload type byte.
  position += PAYLOAD_TYPE_OFFSET;
}

void writeSessionHeader(ByteVector& out, const SessionHeader& header) {
  writeRmcpHeader(out, header);
  out.push_back(header.payloadType);
  out.insert(out.end(), header.sessionId, header.sessionId + sizeof(header.sessionId));
  out.insert(out.end(), header.sequence, header.sequence + sizeof(header.sequence));
}

void readSessionHeader(size_t& position, const ByteVector& received, SessionHeader& header) {
  readRmcpHeader(position, received, header);
  header.payloadType = byteAt(received, position);
  ++position;
  // The session id and sequence are copied below with unchecked indexing, so their whole span is
  // bounds-checked here once.
  if (received.size() < position + sizeof(header.sessionId) + sizeof(header.sequence)) {
    throw std::out_of_range("datagram of " + std::to_string(received.size()) + " bytes ends inside its session header");
  }
  for (unsigned char& byte : header.sessionId) byte = received[position++];
  for (unsigned char& byte : header.sequence) byte = received[position++];
}

void writePlainPayload(ByteVector& out, const IpmiPayloadData& payload) {
  // A two-byte little-endian length precedes the bytes; a 300-byte payload is prefixed 2C 01.
  appendLength16(out, payload.bytes.size());
  appendVector(out, payload.bytes);
}

void readPlainPayload(ByteVector& payload, size_t& position, const ByteVector& received) {
  size_t length = readLength16(received, position);
  position += 2;
  // Compared against the bytes left after the length field. This cannot underflow, because
  // readLength16 has already read position + 1.
  if (length > received.size() - position) throw std::out_of_range("payload length beyond the datagram");
  payload.assign(received.begin() + static_cast<std::ptrdiff_t>(position),
                 received.begin() + static_cast<std::ptrdiff_t>(position + length));
  position += length;
}

void writeEncryptedPayload(ByteVector& out, const ByteVector& k2, const IpmiPayloadData& payload) {
  CryptoProvider& crypto = getCrypto();
  ByteVector iv;
  generateRandom16(crypto, iv);
  size_t n = payload.bytes.size();
  // The confidentiality pad is bytes 1, 2, ... followed by the pad length, so payload, pad and
  // length byte fill whole 16-byte blocks. A 20-byte payload gets (16 - 21 % 16) % 16 = 11 pad
  // bytes, for 32 bytes in all.
  size_t padLength = (AES_BLOCK_LENGTH - ((n + 1) % AES_BLOCK_LENGTH)) % AES_BLOCK_LENGTH;
  ByteVector plaintext(payload.bytes);
  for (size_t i = 1; i <= padLength; ++i) plaintext.push_back(static_cast<unsigned char>(i));
  plaintext.push_back(static_cast<unsigned char>(padLength));
  ByteVector ciphertext;
  aesEncrypt(k2, crypto, iv, plaintext, ciphertext);
  {
    RemoteLogger log(LOG_LEVEL_DEBUG);
    log << "Crypted payload: ";
    dumpByteVector(ciphertext, log);
  }
  // The length field counts the IV plus the ciphertext, and the IV goes out first.
  appendLength16(out, AES_IV_LENGTH + ciphertext.size());
  appendVector(out, iv);
  appendVector(out, ciphertext);
}

void readEncryptedParts(size_t& position, const ByteVector& received, ByteVector& iv, ByteVector& ciphertext) {
  ByteVector payload;
  readPlainPayload(payload, position, received);
  // Requiring the IV plus at least one block ensures the pad-length byte exists after decryption.
  if (payload.size() < AES_IV_LENGTH + AES_BLOCK_LENGTH)
    throw std::out_of_range("encrypted payload without IV and one block");
  // As the decryption refuses it.
  if ((payload.size() - AES_IV_LENGTH) % AES_BLOCK_LENGTH != 0)
    throw TransportPlugin::WinApiError("CryptDecrypt", NTE_BAD_DATA);
  iv.assign(payload.begin(), payload.begin() + AES_IV_LENGTH);
  ciphertext.assign(payload.begin() + AES_IV_LENGTH, payload.end());
}

void removeConfidentialityPad(const ByteVector& plaintext, ByteVector& payload) {
  // The last plaintext byte is the pad length, and the pad must fit before that byte.
  size_t padLength = byteAt(plaintext, plaintext.size() - 1);
  if (padLength > plaintext.size() - 1) throw std::out_of_range("confidentiality pad beyond the plaintext");
  size_t padStart = plaintext.size() - 1 - padLength;
  // The pad bytes must count up from 1: a pad length of 3 needs 01 02 03 just before the length
  // byte.
  for (size_t i = 0; i < padLength; ++i)
    if (plaintext[padStart + i] != i + 1) throw std::runtime_error("Incorrect padding on incoming encrypted message");
  // Keeps what comes before the pad: 32 bytes ending 01 .. 0B 0B keep their first 20.
  payload.assign(plaintext.begin(), plaintext.begin() + static_cast<std::ptrdiff_t>(padStart));
}

void readEncryptedPayload(size_t& position, ByteVector& payload, const ByteVector& k2, const ByteVector& received) {
  ByteVector iv, ciphertext, plaintext;
  readEncryptedParts(position, received, iv, ciphertext);
  aesDecrypt(k2, getCrypto(), iv, ciphertext, plaintext);
  removeConfidentialityPad(plaintext, payload);
}

void appendIntegrityTrailer(ByteVector& packet, const RmcppIpmiSession& session) {
  // The pad is computed over the whole packet so far, starting at the first RMCP byte.
  size_t padLength = integrityPadLength(packet.size());
  appendRepeated(packet, INTEGRITY_PAD_BYTE, static_cast<int>(padLength));
  packet.push_back(static_cast<unsigned char>(padLength));
  packet.push_back(NEXT_HEADER);
  // The AuthCode covers the packet from the authentication type byte through the next header byte,
  // leaving out the RMCP bytes before it.
  const unsigned char* covered = packet.data() + AUTH_TYPE_OFFSET;
  size_t coveredLength = packet.size() - AUTH_TYPE_OFFSET;
  ByteVector authCode;
  // MD5_128 uses the password digest. Any other algorithm must be one of the two HMACs, or
  // hmacAuthCode throws.
  if (session.integAlgo == MD5_128)
    md5AuthCode(session, covered, coveredLength, authCode);
  else
    hmacAuthCode(session, covered, coveredLength, authCode);
  appendVector(packet, authCode);
}

const char* integrityVerifiedText(const RmcppIpmiSession& session) {
  return session.integAlgo == MD5_128 ? "MD5 sum correct on incoming message" : "Hmac on incoming message correct";
}

size_t authCodeLength(const RmcppIpmiSession& session) {
  if (session.integAlgo == MD5_128) return MD5_AUTHCODE_LENGTH;
  return static_cast<size_t>(hmacIntegrityAlgorithm(session).integrityCheckLength);
}

AuthCodeSpan authCodeSpan(const RmcppIpmiSession& session, const ByteVector& received, size_t authCodeLength) {
  // Reads the last byte before the payload, so a datagram shorter than its headers throws that int
  // index before any length is read.
  byteAt(received, PAYLOAD_OFFSET - 1);
  size_t payloadLength = readLength16(received, PAYLOAD_LENGTH_OFFSET);
  AuthCodeSpan span;
  // From the authentication type through the next header: L + 14 + pad.
  span.coveredLength = (PAYLOAD_OFFSET - AUTH_TYPE_OFFSET) + payloadLength + integrityPadLength(payloadLength) +
                       TRAILER_FIXED_LENGTH;
  // The AuthCode starts right after the covered bytes.
  span.offset = AUTH_TYPE_OFFSET + span.coveredLength;
  if (session.integAlgo == MD5_128) {
    // Bytes after an MD5 AuthCode are ignored.
    if (received.size() < span.offset + authCodeLength) throw std::out_of_range("MD5 AuthCode beyond the datagram");
  } else if (received.size() != span.offset + authCodeLength) {
    std::ostringstream text;
    text << "Integrity Padding mismatch in packet. Length received - " << received.size() << " (expected "
         << span.offset + authCodeLength << ")";
    throw std::runtime_error(text.str());
  }
  return span;
}

void expectedAuthCode(const RmcppIpmiSession& session, const ByteVector& received, const AuthCodeSpan& span,
                      ByteVector& expected) {
  // Recomputes the AuthCode over the received bytes in place, with the same key, password and cut
  // length used when sending.
  const unsigned char* covered = received.data() + AUTH_TYPE_OFFSET;
  if (session.integAlgo == MD5_128)
    md5AuthCode(session, covered, span.coveredLength, expected);
  else
    hmacAuthCode(session, covered, span.coveredLength, expected);
}

void compareAuthCode(const RmcppIpmiSession& session, const ByteVector& received, const AuthCodeSpan& span,
                     const ByteVector& expected) {
  // Only expected.size() bytes are compared: 16 for MD5, or the algorithm's check length for HMAC.
  if (digestsMatch(received.data() + span.offset, expected.data(), expected.size())) return;
  throw std::runtime_error(session.integAlgo == MD5_128 ? "RMCPP: Incorrect MD5 sum on incoming message"
                                                        : "RMCPP: Incorrect hmac on incoming message");
}

void RmcppIpmiSession::buildRequest(ByteVector& out, const IpmiRequest& request, bool inSession) {
  SessionHeader header{};
  header.authType = AUTH_TYPE_RMCPP;
  header.payloadType = sendSol ? PAYLOAD_SOL : PAYLOAD_IPMI_MESSAGE;
  // The encryption and authentication flags are OR-ed onto the SOL or IPMI message type to match
  // the negotiated algorithms.
  if (confidAlgo != CONFID_NONE) header.payloadType |= PAYLOAD_ENCRYPTED;
  if (integAlgo != INTEG_NONE) header.payloadType |= PAYLOAD_AUTHENTICATED;
  // Outside a session, the id and sequence stay zero from the value-initialised header.
  if (inSession) {
    std::copy(managedSessionId, managedSessionId + 4, header.sessionId);
    std::copy(sessionSeq, sessionSeq + 4, header.sequence);
  }
  writeSessionHeader(out, header);
  // The counter advances right after its current value is written, so the next in-session packet
  // carries the following number. Pre-session packets leave it untouched.
  if (inSession) incrementSessionSeq(*this);

  IpmiPayloadDataSolData solPayload;
  IpmiPayloadDataIpmiMsg messagePayload;
  awaitedReply = AwaitedReply();
  awaitedReply.inSession = inSession;
  if (sendSol) {
    awaitedReply.kind = AwaitedReply::SOL;
    solPayload = IpmiPayloadDataSolData(request);
  } else {
    // The requester sequence advances once per IPMI message, wrapping within REQUESTER_SEQ_MASK.
    // The value just used is stored in awaitedReply so the response can be matched against it.
    unsigned char seq = requesterSeq;
    requesterSeq = static_cast<unsigned char>((seq + 1) & REQUESTER_SEQ_MASK);
    messagePayload = IpmiPayloadDataIpmiMsg(request, seq);
    awaitedReply.kind = AwaitedReply::IPMI_MESSAGE;
    // A response's netFn is the request's plus one, so netFn 6 expects 7.
    awaitedReply.netFn = static_cast<unsigned char>((request.netFun + 1) & NETFN_MASK);
    awaitedReply.cmd = request.cmd;
    awaitedReply.requesterSeq = seq;
  }
  // Both payload objects exist so that this reference can point at whichever one was filled; the
  // other stays empty.
  const IpmiPayloadData& payload = sendSol ? static_cast<const IpmiPayloadData&>(solPayload)
                                           : static_cast<const IpmiPayloadData&>(messagePayload);

  // AES-CBC-128 is the only confidentiality algorithm handled; any other throws.
  if (confidAlgo == CONFID_NONE)
    writePlainPayload(out, payload);
  else if (confidAlgo == AES_CBC_128)
    writeEncryptedPayload(out, k2, payload);
  else
    throw std::logic_error("RMCPP: Unsupported Confid Algo");

  // The trailer covers the header and payload written above, so it must be appended last.
  if (integAlgo != INTEG_NONE) appendIntegrityTrailer(out, *this);
}

// Outside an exchange nothing is awaited: the datagram is judged as a datagram of the session.
void RmcppIpmiSession::parseResponse(IpmiResponse& response, const ByteVector& received) {
  ReplyMatcher matcher(*this, AwaitedReply());
  TakenReply taken;
  // take returns false when it refuses the datagram, and rethrowLastFailure raises the reason it
  // recorded.
  if (!matcher.take(ReceivedDatagram{received}, taken)) matcher.rethrowLastFailure();
  copyResponse(taken.response, response);
}

void buildPreSessionPacket(ByteVector& out, unsigned char payloadType, const IpmiRequest& carrier) {
  SessionHeader header{};
  header.authType = AUTH_TYPE_RMCPP;
  header.payloadType = payloadType;
  writeSessionHeader(out, header);
  IpmiPayloadData message;
  // Pre-session messages carry carrier.data raw, capped by requestDataCount, with a zero session
  // id and sequence, no encryption and no trailer.
  message.bytes.assign(carrier.data, carrier.data + requestDataCount(carrier));
  writePlainPayload(out, message);
}

void checkPreSessionResponse(const ByteVector& received, ByteVector& payload, int expectedType) {
  // The matcher is built from the expected payload type alone. On success the payload is swapped
  // out rather than copied.
  ReplyMatcher matcher(static_cast<unsigned char>(expectedType));
  TakenReply taken;
  if (!matcher.take(ReceivedDatagram{received}, taken)) matcher.rethrowLastFailure();
  payload.swap(taken.payload);
}

}  // namespace RmcppTransportPlugin
