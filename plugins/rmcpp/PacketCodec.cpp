#include "PacketCodec.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

#include "CryptoProvider.h"
#include "IpmiPayloadDataIpmiMsg.h"
#include "IpmiPayloadDataSolData.h"
#include "RemoteLogger.h"

using TransportPlugin::RemoteLogger;

namespace RmcppTransportPlugin {

namespace {

const size_t TRAILER_FIXED_LENGTH = 2;  // pad length and next header
const size_t MD5_AUTHCODE_LENGTH = 16;

// Reads a little-endian 16-bit length through the checked byte reader.
size_t readLength16(const ByteVector& received, size_t position) {
  size_t low = byteAt(received, position);
  size_t high = byteAt(received, position + 1);
  return low + 256 * high;
}

void appendLength16(ByteVector& out, size_t length) {
  out.push_back(static_cast<unsigned char>(length & 0xFF));
  out.push_back(static_cast<unsigned char>((length >> 8) & 0xFF));
}

size_t integrityPadLength(size_t lengthBeforeTrailer) { return (4 - ((lengthBeforeTrailer + 2) % 4)) % 4; }

// pwd20, the covered bytes, pwd20.
void md5AuthCode(const RmcppIpmiSession& session, const unsigned char* covered, size_t coveredLength,
                 ByteVector& out) {
  ByteVector password20(session.password);
  if (password20.size() < PASSWORD_PAD_LENGTH) password20.resize(PASSWORD_PAD_LENGTH, 0x00);
  ByteVector input(password20);
  input.insert(input.end(), covered, covered + coveredLength);
  appendVector(input, password20);
  md5Digest(getCrypto(), input, out);
}

const RakpAlgorithm& hmacIntegrityAlgorithm(const RmcppIpmiSession& session) {
  if (session.integAlgo != HMAC_SHA1_96 && session.integAlgo != HMAC_MD5_128)
    throw std::logic_error("RMCPP: Unsupported Integ Algo");
  return rakpAlgorithmTable[session.integAlgo];
}

void hmacAuthCode(const RmcppIpmiSession& session, const unsigned char* covered, size_t coveredLength,
                  ByteVector& out) {
  const RakpAlgorithm& algorithm = hmacIntegrityAlgorithm(session);
  ByteVector input(covered, covered + coveredLength);
  hmac(getCrypto(), algorithm.hmacAlgorithm, input, session.k1, out);
  out.resize(static_cast<size_t>(algorithm.integrityCheckLength));
}

std::string hexByte(unsigned value) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string{digits[(value >> 4) & 0xF], digits[value & 0xF], 'h'};
}

std::string sessionIdText(const unsigned char id[4]) {
  char text[16];
  std::snprintf(text, sizeof(text), "%02x %02x %02x %02x", id[0], id[1], id[2], id[3]);
  return text;
}

uint32_t sequenceNumber(const SessionHeader& header) {
  return uint32_t(header.sequence[0]) | uint32_t(header.sequence[1]) << 8 | uint32_t(header.sequence[2]) << 16 |
         uint32_t(header.sequence[3]) << 24;
}

// Everything of a datagram that its header tells: whose session it is, what it carries, its number.
void checkAwaitedHeader(const AwaitedReply& awaited, const SessionHeader& header,
                        const unsigned char consoleSessionId[4], const InboundSequenceWindow& inbound) {
  if (awaited.inSession && !std::equal(header.sessionId, header.sessionId + 4, consoleSessionId))
    throw UnmatchedReply("session ID " + sessionIdText(header.sessionId) + " is not this session's");
  unsigned char type = header.payloadType & PAYLOAD_TYPE_MASK;
  unsigned char awaitedType = awaited.sol ? PAYLOAD_SOL : PAYLOAD_IPMI_MESSAGE;
  if (type != awaitedType)
    throw UnmatchedReply("payload type " + hexByte(type) + " while payload type " + hexByte(awaitedType) +
                         " is awaited");
  if (awaited.inSession && inbound.isRepeat(sequenceNumber(header)))
    throw UnmatchedReply("session sequence number " + std::to_string(sequenceNumber(header)) +
                         " taken before in this session");
}

// A message too short for its header fails later as a malformed one, not as another reply.
void checkAwaitedMessage(const AwaitedReply& awaited, const IpmiPayloadDataIpmiMsg& message) {
  const size_t HEADER_LENGTH = 6;
  if (message.bytes.size() < HEADER_LENGTH) return;
  if (message.responseNetFn() == awaited.netFn && message.responseCommand() == awaited.cmd &&
      message.responseRequesterSeq() == awaited.requesterSeq)
    return;
  throw UnmatchedReply("netFn " + hexByte(message.responseNetFn()) + ", cmd " + hexByte(message.responseCommand()) +
                       ", seq " + hexByte(message.responseRequesterSeq()) + " while netFn " +
                       hexByte(awaited.netFn) + ", cmd " + hexByte(awaited.cmd) + ", seq " +
                       hexByte(awaited.requesterSeq) + " is awaited");
}

}  // namespace

uint32_t requestDataCount(const IpmiRequest& request) {
  const uint32_t maximum = IPMI_REQUEST_DATA_MAX;
  return request.dataLength < maximum ? request.dataLength : maximum;
}

bool InboundSequenceWindow::isRepeat(uint32_t sequence) const {
  if (sequence == 0 || !started) return false;
  int32_t ahead = static_cast<int32_t>(sequence - highest);
  if (ahead > 0) return false;
  uint32_t back = static_cast<uint32_t>(-static_cast<int64_t>(ahead));
  return back >= WINDOW || (taken >> back & 1) != 0;
}

void InboundSequenceWindow::take(uint32_t sequence) {
  if (sequence == 0) return;
  int32_t ahead = static_cast<int32_t>(sequence - highest);
  if (!started || ahead > 0) {
    taken = started && ahead < WINDOW ? taken << ahead | 1 : 1;
    highest = sequence;
    started = true;
    return;
  }
  uint32_t back = static_cast<uint32_t>(-static_cast<int64_t>(ahead));
  if (back < WINDOW) taken |= uint64_t(1) << back;
}

void incrementSessionSeq(IpmiSession& session) {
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
  if (byteAt(received, position + RMCP_VERSION_OFFSET) != RMCP_VERSION)
    throw std::runtime_error("Incorrect IPMI Version");
  if (byteAt(received, position + RMCP_RESERVED_OFFSET) != RMCP_RESERVED)
    throw std::runtime_error("2nd byte expected to be 0x00");
  if (byteAt(received, position + RMCP_SEQUENCE_OFFSET) != RMCP_SEQUENCE_NO_ACK)
    throw std::runtime_error("Incorrect IPMI Seq#");
  if (byteAt(received, position + RMCP_CLASS_OFFSET) != RMCP_CLASS_IPMI) throw std::runtime_error("Incorrect IPMI class");
  header.authType = static_cast<AuthType>(byteAt(received, position + AUTH_TYPE_OFFSET));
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
  for (unsigned char& byte : header.sessionId) byte = received.at(position++);
  for (unsigned char& byte : header.sequence) byte = received.at(position++);
}

void writePlainPayload(ByteVector& out, const IpmiPayloadData& payload) {
  appendLength16(out, payload.bytes.size());
  appendVector(out, payload.bytes);
}

void readPlainPayload(ByteVector& payload, size_t& position, const ByteVector& received) {
  size_t length = readLength16(received, position);
  position += 2;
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
  appendLength16(out, AES_IV_LENGTH + ciphertext.size());
  appendVector(out, iv);
  appendVector(out, ciphertext);
}

void readEncryptedPayload(size_t& position, ByteVector& payload, const ByteVector& k2, const ByteVector& received) {
  readPlainPayload(payload, position, received);
  if (payload.size() < AES_IV_LENGTH + AES_BLOCK_LENGTH)
    throw std::out_of_range("encrypted payload without IV and one block");
  ByteVector iv(payload.begin(), payload.begin() + AES_IV_LENGTH);
  ByteVector ciphertext(payload.begin() + AES_IV_LENGTH, payload.end());
  ByteVector plaintext;
  aesDecrypt(k2, getCrypto(), iv, ciphertext, plaintext);
  size_t padLength = plaintext.back();
  if (padLength > plaintext.size() - 1) throw std::out_of_range("confidentiality pad beyond the plaintext");
  size_t padStart = plaintext.size() - 1 - padLength;
  for (size_t i = 0; i < padLength; ++i)
    if (plaintext[padStart + i] != i + 1) throw std::runtime_error("Incorrect padding on incoming encrypted message");
  plaintext.resize(padStart);
  payload.swap(plaintext);
}

void appendIntegrityTrailer(ByteVector& packet, const RmcppIpmiSession& session) {
  size_t padLength = integrityPadLength(packet.size());
  appendRepeated(packet, INTEGRITY_PAD_BYTE, static_cast<int>(padLength));
  packet.push_back(static_cast<unsigned char>(padLength));
  packet.push_back(NEXT_HEADER);
  const unsigned char* covered = packet.data() + AUTH_TYPE_OFFSET;
  size_t coveredLength = packet.size() - AUTH_TYPE_OFFSET;
  ByteVector authCode;
  if (session.integAlgo == MD5_128)
    md5AuthCode(session, covered, coveredLength, authCode);
  else
    hmacAuthCode(session, covered, coveredLength, authCode);
  appendVector(packet, authCode);
}

const char* integrityVerifiedText(const RmcppIpmiSession& session) {
  return session.integAlgo == MD5_128 ? "MD5 sum correct on incoming message" : "Hmac on incoming message correct";
}

void verifyIntegrity(const RmcppIpmiSession& session, const ByteVector& received, bool quiet) {
  byteAt(received, PAYLOAD_OFFSET - 1);
  size_t payloadLength = readLength16(received, PAYLOAD_LENGTH_OFFSET);
  // From the authentication type through the next header: L + 14 + pad.
  size_t coveredLength = (PAYLOAD_OFFSET - AUTH_TYPE_OFFSET) + payloadLength + integrityPadLength(payloadLength) +
                         TRAILER_FIXED_LENGTH;
  size_t authCodeOffset = AUTH_TYPE_OFFSET + coveredLength;
  const unsigned char* covered = received.data() + AUTH_TYPE_OFFSET;
  ByteVector expected;
  if (session.integAlgo == MD5_128) {
    if (received.size() < authCodeOffset + MD5_AUTHCODE_LENGTH)
      throw std::out_of_range("MD5 AuthCode beyond the datagram");
    md5AuthCode(session, covered, coveredLength, expected);
    if (!digestsMatch(received.data() + authCodeOffset, expected.data(), MD5_AUTHCODE_LENGTH))
      throw std::runtime_error("RMCPP: Incorrect MD5 sum on incoming message");
    if (!quiet) RemoteLogger(LOG_LEVEL_DEBUG) << integrityVerifiedText(session);
    return;
  }
  const RakpAlgorithm& algorithm = hmacIntegrityAlgorithm(session);
  size_t checkLength = static_cast<size_t>(algorithm.integrityCheckLength);
  if (received.size() != authCodeOffset + checkLength) {
    std::ostringstream text;
    text << "Integrity Padding mismatch in packet. Length received - " << received.size() << " (expected "
         << authCodeOffset + checkLength << ")";
    throw std::runtime_error(text.str());
  }
  hmacAuthCode(session, covered, coveredLength, expected);
  if (!digestsMatch(received.data() + authCodeOffset, expected.data(), checkLength))
    throw std::runtime_error("RMCPP: Incorrect hmac on incoming message");
  if (!quiet) RemoteLogger(LOG_LEVEL_DEBUG) << integrityVerifiedText(session);
}

void RmcppIpmiSession::buildRequest(ByteVector& out, const IpmiRequest& request, bool inSession) {
  SessionHeader header{};
  header.authType = AUTH_TYPE_RMCPP;
  header.payloadType = sendSol ? PAYLOAD_SOL : PAYLOAD_IPMI_MESSAGE;
  if (confidAlgo != CONFID_NONE) header.payloadType |= PAYLOAD_ENCRYPTED;
  if (integAlgo != INTEG_NONE) header.payloadType |= PAYLOAD_AUTHENTICATED;
  if (inSession) {
    std::copy(managedSessionId, managedSessionId + 4, header.sessionId);
    std::copy(sessionSeq, sessionSeq + 4, header.sequence);
  }
  writeSessionHeader(out, header);
  if (inSession) incrementSessionSeq(*this);

  IpmiPayloadDataSolData solPayload;
  IpmiPayloadDataIpmiMsg messagePayload;
  awaitedReply = AwaitedReply();
  awaitedReply.pending = true;
  awaitedReply.sol = sendSol;
  awaitedReply.inSession = inSession;
  if (sendSol) {
    solPayload = IpmiPayloadDataSolData(request);
  } else {
    unsigned char seq = requesterSeq;
    requesterSeq = static_cast<unsigned char>((seq + 1) & REQUESTER_SEQ_MASK);
    messagePayload = IpmiPayloadDataIpmiMsg(request, seq);
    awaitedReply.netFn = static_cast<unsigned char>((request.netFun + 1) & REQUESTER_SEQ_MASK);
    awaitedReply.cmd = request.cmd;
    awaitedReply.requesterSeq = seq;
  }
  const IpmiPayloadData& payload = sendSol ? static_cast<const IpmiPayloadData&>(solPayload)
                                           : static_cast<const IpmiPayloadData&>(messagePayload);

  if (confidAlgo == CONFID_NONE)
    writePlainPayload(out, payload);
  else if (confidAlgo == AES_CBC_128)
    writeEncryptedPayload(out, k2, payload);
  else
    throw std::logic_error("RMCPP: Unsupported Confid Algo");

  if (integAlgo != INTEG_NONE) appendIntegrityTrailer(out, *this);
}

void RmcppIpmiSession::parseResponse(IpmiResponse& response, const ByteVector& received) {
  size_t position = 0;
  SessionHeader header{};
  readSessionHeader(position, received, header);
  if (header.authType != AUTH_TYPE_RMCPP) throw std::runtime_error("RMCPP: incorrect auth type in response header");
  if (awaitedReply.pending) checkAwaitedHeader(awaitedReply, header, consoleSessionId, inboundSeq);

  // While a reply is awaited, a datagram that fails authentication is not that reply.
  try {
    if ((header.payloadType & PAYLOAD_AUTHENTICATED) != 0) {
      if (integAlgo == INTEG_NONE)
        throw std::runtime_error("RMCPP: got authenticated payload while Integ Algo is None");
      // Logged once the datagram is known to be the reply: a flood must not fill the log.
      verifyIntegrity(*this, received, awaitedReply.pending);
    } else if (integAlgo != INTEG_NONE) {
      throw std::runtime_error("RMCPP: got unauthenticated payload while Integ Algo is set");
    }
  } catch (const std::exception& failure) {
    if (awaitedReply.pending) throw UnmatchedReply(failure.what());
    throw;
  }
  if (awaitedReply.inSession) inboundSeq.take(sequenceNumber(header));

  IpmiPayloadDataSolData solPayload;
  IpmiPayloadDataIpmiMsg messagePayload;
  IpmiPayloadData& payload = (header.payloadType & PAYLOAD_TYPE_MASK) == PAYLOAD_SOL
                                 ? static_cast<IpmiPayloadData&>(solPayload)
                                 : static_cast<IpmiPayloadData&>(messagePayload);

  if ((header.payloadType & PAYLOAD_ENCRYPTED) != 0) {
    if (confidAlgo != AES_CBC_128) throw std::runtime_error("RMCPP: got encrypted payload while Config Algo is None");
    readEncryptedPayload(position, payload.bytes, k2, received);
  } else {
    readPlainPayload(payload.bytes, position, received);
  }

  if (awaitedReply.pending && !awaitedReply.sol) checkAwaitedMessage(awaitedReply, messagePayload);
  if (awaitedReply.pending && (header.payloadType & PAYLOAD_AUTHENTICATED) != 0)
    RemoteLogger(LOG_LEVEL_DEBUG) << integrityVerifiedText(*this);

  response.compCode = payload.completionCode();
  int count = payload.dataLength();
  response.dataLength = static_cast<uint32_t>(count);
  if (count == 0) return;
  if (count > IPMI_RESPONSE_DATA_MAX) throw std::runtime_error("RMCPP: response data longer than 491 bytes");
  const unsigned char* data = payload.data();
  std::copy(data, data + count, response.data);
}

void buildPreSessionPacket(ByteVector& out, unsigned char payloadType, const IpmiRequest& carrier) {
  SessionHeader header{};
  header.authType = AUTH_TYPE_RMCPP;
  header.payloadType = payloadType;
  writeSessionHeader(out, header);
  IpmiPayloadData message;
  message.bytes.assign(carrier.data, carrier.data + requestDataCount(carrier));
  writePlainPayload(out, message);
}

void checkPreSessionResponse(const ByteVector& received, ByteVector& payload, int expectedType) {
  size_t position = 0;
  SessionHeader header{};
  readSessionHeader(position, received, header);
  // Not the awaited step's reply: an IPMI reply or another handshake message that came late or twice.
  if (header.authType != AUTH_TYPE_RMCPP || (header.payloadType & PAYLOAD_TYPE_MASK) != expectedType)
    throw UnmatchedReply("RMCPP: Unexpected response");
  readPlainPayload(payload, position, received);
}

}  // namespace RmcppTransportPlugin
