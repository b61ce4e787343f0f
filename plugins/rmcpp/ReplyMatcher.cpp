/*
 * Decides, one datagram at a time, whether a received reply is the one an exchange awaits. take
 * runs its checks in a fixed order: header, session ID and payload type, integrity, sequence
 * window, payload, and response identity. A datagram that fails a check is dropped and its reason
 * kept, so the caller can wait on or raise the last failure. An in-session reply under an
 * integrity algorithm that passes integrity and the window becomes vouched; any later failure then
 * spends its sequence number and ends the wait. InboundSequenceWindow records the inbound sequence
 * numbers already taken.
 */
#include "ReplyMatcher.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "CryptoProvider.h"
#include "IpmiPayloadDataIpmiMsg.h"
#include "IpmiPayloadDataSolData.h"
#include "PacketCodec.h"
#include "RemoteLogger.h"
#include "RmcppIpmiSession.h"
#include "WinError.h"
#include "WinSock.h"

using TransportPlugin::RemoteLogger;

namespace RmcppTransportPlugin {

namespace {

// For example 0x3F gives "3Fh"; only the low eight bits are shown.
std::string hexByte(unsigned value) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string{digits[(value >> 4) & 0xF], digits[value & 0xF], 'h'};
}

// Little-endian: the bytes 01 02 00 00 give 0x201, which is 513.
uint32_t sequenceNumber(const SessionHeader& header) {
  return uint32_t(header.sequence[0]) | uint32_t(header.sequence[1]) << 8 | uint32_t(header.sequence[2]) << 16 |
         uint32_t(header.sequence[3]) << 24;
}

// The response record as the payload class of the reply's type reads it: the completion code,
// the count and at most 491 data bytes.
void readResponse(const SessionHeader& header, const ByteVector& payloadBytes, IpmiResponse& response) {
  IpmiPayloadDataSolData solPayload;
  IpmiPayloadDataIpmiMsg messagePayload;
  // Only the SOL payload type selects the SOL reader; every other type is read as an IPMI message.
  IpmiPayloadData& payload = (header.payloadType & PAYLOAD_TYPE_MASK) == PAYLOAD_SOL
                                 ? static_cast<IpmiPayloadData&>(solPayload)
                                 : static_cast<IpmiPayloadData&>(messagePayload);
  payload.bytes = payloadBytes;
  response.compCode = payload.completionCode();
  int count = payload.dataLength();
  response.dataLength = static_cast<uint32_t>(count);
  if (count == 0) return;
  // Checked before the copy, because response.data holds at most IPMI_RESPONSE_DATA_MAX bytes.
  if (count > IPMI_RESPONSE_DATA_MAX) throw std::runtime_error("RMCPP: response data longer than 491 bytes");
  const unsigned char* data = payload.data();
  std::copy(data, data + count, response.data);
}

}  // namespace

bool InboundSequenceWindow::isRepeat(uint32_t sequence) const {
  // Zero is never a repeat, and no number counts as one before the first has been taken.
  if (sequence == 0 || !started) return false;
  // Reading the unsigned difference as signed handles wraparound: with highest FFFFFFFEh, sequence
  // 1 gives ahead 3, so it counts as new.
  int32_t ahead = static_cast<int32_t>(sequence - highest);
  if (ahead > 0) return false;
  uint32_t back = static_cast<uint32_t>(-static_cast<int64_t>(ahead));
  // back is how far the number lies below highest, and bit back of taken records it, with bit 0
  // standing for highest itself. A number at WINDOW or further below counts as a repeat. For
  // example, with highest 100, the number 98 is a repeat only if bit 2 is set.
  return back >= WINDOW || (taken >> back & 1) != 0;
}

void InboundSequenceWindow::take(uint32_t sequence) {
  if (sequence == 0) return;
  int32_t ahead = static_cast<int32_t>(sequence - highest);
  if (!started || ahead > 0) {
    // A new highest shifts the old record up by the distance and then marks itself in bit 0; for
    // example, ahead 3 moves bit 0 to bit 3. A jump of WINDOW or more starts the record afresh.
    taken = started && ahead < WINDOW ? taken << ahead | 1 : 1;
    highest = sequence;
    started = true;
    return;
  }
  uint32_t back = static_cast<uint32_t>(-static_cast<int64_t>(ahead));
  // A number older than the window is not recorded.
  if (back < WINDOW) taken |= uint64_t(1) << back;
}

ReplyMatcher::ReplyMatcher(RmcppIpmiSession& session, const AwaitedReply& awaited)
    : session(&session), awaited(awaited) {}

// A handshake matcher has no session, and the handshake path of take never reads one.
ReplyMatcher::ReplyMatcher(unsigned char handshakeReplyType) : session(nullptr) {
  awaited.kind = AwaitedReply::HANDSHAKE;
  awaited.payloadType = handshakeReplyType;
}

void ReplyMatcher::failWithLastDrop() const {
  // When no drop has been recorded, it raises a logic_error rather than a failure about any
  // datagram.
  if (!lastFailure) throw std::logic_error("RMCPP: no datagram was dropped");
  throw std::runtime_error(lastReason);
}

void ReplyMatcher::rethrowLastFailure() const {
  if (!lastFailure) throw std::logic_error("RMCPP: no datagram was dropped");
  std::rethrow_exception(lastFailure);
}

bool ReplyMatcher::drop(std::exception_ptr failure, std::string reason) {
  if (vouched) {
    // The reply's own fault: its number is spent, and the wait ends with it.
    session->inboundSeq.take(sequence);
    try {
      // A std::exception leaves exactly as it was thrown; anything else becomes a runtime_error
      // carrying the reason text.
      std::rethrow_exception(failure);
    } catch (const std::exception&) {
      throw;
    } catch (...) {
      throw std::runtime_error(reason);
    }
  }
  // Until the datagram is vouched, a failure is only recorded, and returning false asks the caller
  // for the next datagram.
  lastFailure = std::move(failure);
  lastReason = std::move(reason);
  return false;
}

bool ReplyMatcher::dropLateReply(const std::string& reason) {
  // A verified reply to a different request is not this exchange's fault. It is dropped without
  // spending its sequence number or ending the wait.
  vouched = false;
  return drop(reason);
}

bool ReplyMatcher::drop(const std::string& reason) {
  return drop(std::make_exception_ptr(std::runtime_error(reason)), reason);
}

template <typename Check>
bool ReplyMatcher::check(Check&& run) {
  try {
    run();
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    return drop(std::current_exception(), failure.what());
  } catch (int index) {
    // The byte reader's failure: the datagram ends before a byte a check reads.
    return drop(std::current_exception(), "datagram of " + std::to_string(datagramSize) + " bytes ends before byte " +
                                              std::to_string(index));
  } catch (...) {
    return drop(std::current_exception(), "unreadable datagram");
  }
}

bool ReplyMatcher::take(const ReceivedDatagram& received, TakenReply& taken) {
  const ByteVector& datagram = received.bytes;
  datagramSize = datagram.size();
  // Cleared for every datagram, so one reply's vouching never carries over to the next.
  vouched = false;
  // 1. The datagram.
  if (received.receipt == ReceivedDatagram::OVERLONG) {
    // A datagram longer than the receive buffer is dropped with the error recv reports for it,
    // WSAEMSGSIZE.
    TransportPlugin::WinSockError tooLong("recv", WSAEMSGSIZE);
    return drop(std::make_exception_ptr(tooLong), tooLong.what());
  }
  if (received.receipt == ReceivedDatagram::EMPTY) return drop("Connection unexpectedly closed");

  // 2. The header.
  size_t position = 0;
  SessionHeader header{};
  if (!check([&] { readSessionHeader(position, datagram, header); })) return false;
  // Handshake replies skip the session ID, integrity and sequence checks.
  if (awaited.kind == AwaitedReply::HANDSHAKE) return takeHandshakeReply(datagram, position, header, taken);
  if (header.authType != AUTH_TYPE_RMCPP) return drop("RMCPP: incorrect auth type in response header");

  // 3. Whose session it is and what it carries.
  if (awaited.inSession && !std::equal(header.sessionId, header.sessionId + 4, session->consoleSessionId))
    return drop("session ID " + sessionIdText(header.sessionId) + " is not this session's");
  unsigned char type = header.payloadType & PAYLOAD_TYPE_MASK;
  if (awaited.kind == AwaitedReply::IPMI_MESSAGE || awaited.kind == AwaitedReply::SOL) {
    unsigned char awaitedType = awaited.kind == AwaitedReply::SOL ? PAYLOAD_SOL : PAYLOAD_IPMI_MESSAGE;
    if (type != awaitedType)
      return drop("payload type " + hexByte(type) + " while payload type " + hexByte(awaitedType) + " is awaited");
  }

  // 4. Integrity.
  if (!checkIntegrity(datagram, header)) return false;

  // 5. The sequence window.
  sequence = sequenceNumber(header);
  if (awaited.inSession && session->inboundSeq.isRepeat(sequence))
    return drop("session sequence number " + std::to_string(sequence) + " taken before in this session");
  // Vouching needs both the in-session context and an integrity algorithm; without them, later
  // failures still only drop the datagram.
  vouched = awaited.inSession && session->integAlgo != INTEG_NONE;

  // 6. The payload.
  ByteVector payload;
  if (!readPayload(datagram, position, header, payload)) return false;

  // 7. The response.
  if (!checkResponse(header, payload, taken.response)) return false;

  // Recorded only after every check has passed, so a dropped, unvouched datagram does not spend
  // its number.
  if (awaited.inSession) session->inboundSeq.take(sequence);
  // Logged only for authenticated payloads, whose AuthCode checkIntegrity has just verified.
  if ((header.payloadType & PAYLOAD_AUTHENTICATED) != 0) RemoteLogger(LOG_LEVEL_DEBUG) << integrityVerifiedText(*session);
  taken.header = header;
  taken.payload.swap(payload);
  return true;
}

// Bits 6 and 7 of the payload type, the session ID and the sequence number of a handshake reply
// are not looked at; its own fields are checked by the handshake step once it is taken.
bool ReplyMatcher::takeHandshakeReply(const ByteVector& datagram, size_t position, const SessionHeader& header,
                                      TakenReply& taken) {
  if (header.authType != AUTH_TYPE_RMCPP || (header.payloadType & PAYLOAD_TYPE_MASK) != awaited.payloadType)
    return drop("RMCPP: Unexpected response");
  ByteVector payload;
  if (!check([&] { readPlainPayload(payload, position, datagram); })) return false;
  taken.header = header;
  taken.payload.swap(payload);
  return true;
}

bool ReplyMatcher::checkIntegrity(const ByteVector& datagram, const SessionHeader& header) {
  if ((header.payloadType & PAYLOAD_AUTHENTICATED) == 0) {
    if (session->integAlgo != INTEG_NONE) return drop("RMCPP: got unauthenticated payload while Integ Algo is set");
    return true;
  }
  if (session->integAlgo == INTEG_NONE) return drop("RMCPP: got authenticated payload while Integ Algo is None");
  // Runs outside check, so its failure leaves take as an exception instead of dropping the
  // datagram.
  size_t length = authCodeLength(*session);  // the session's own algorithm: a local failure
  AuthCodeSpan span{};
  if (!check([&] { span = authCodeSpan(*session, datagram, length); })) return false;
  ByteVector expected;
  // Also outside check, so its failures leave take directly.
  expectedAuthCode(*session, datagram, span, expected);
  return check([&] { compareAuthCode(*session, datagram, span, expected); });
}

bool ReplyMatcher::readPayload(const ByteVector& datagram, size_t position, const SessionHeader& header,
                               ByteVector& payload) {
  if ((header.payloadType & PAYLOAD_ENCRYPTED) == 0)
    return check([&] { readPlainPayload(payload, position, datagram); });
  // An encrypted payload is accepted only when the session uses AES_CBC_128, because its k2 is
  // needed for decryption.
  if (session->confidAlgo != AES_CBC_128) return drop("RMCPP: got encrypted payload while Config Algo is None");
  ByteVector iv, ciphertext, plaintext;
  if (!check([&] { readEncryptedParts(position, datagram, iv, ciphertext); })) return false;
  // aesDecrypt runs outside check, so its errors leave take directly; the pad removal after it is
  // checked.
  aesDecrypt(session->k2, getCrypto(), iv, ciphertext, plaintext);
  return check([&] { removeConfidentialityPad(plaintext, payload); });
}

bool ReplyMatcher::checkResponse(const SessionHeader& header, const ByteVector& payload, IpmiResponse& response) {
  IpmiPayloadDataIpmiMsg message;
  message.bytes = payload;
  // Only IPMI message replies that carry the request identity are matched on netFn, command and
  // requester sequence. SOL replies, and messages without that identity, go straight to reading.
  if (awaited.kind == AwaitedReply::IPMI_MESSAGE && message.carriesRequestIdentity() &&
      (message.responseNetFn() != awaited.netFn || message.responseCommand() != awaited.cmd ||
       message.responseRequesterSeq() != awaited.requesterSeq)) {
    return dropLateReply("netFn " + hexByte(message.responseNetFn()) + ", cmd " + hexByte(message.responseCommand()) +
                         ", seq " + hexByte(message.responseRequesterSeq()) + " while netFn " +
                         hexByte(awaited.netFn) + ", cmd " + hexByte(awaited.cmd) + ", seq " +
                         hexByte(awaited.requesterSeq) + " is awaited");
  }
  return check([&] { readResponse(header, payload, response); });
}

std::string sessionIdText(const unsigned char id[4]) {
  char text[16];
  // For example, the bytes 01 02 0A FF give "01 02 0a ff"; its 11 characters and the terminator
  // fit the 16-byte buffer.
  std::snprintf(text, sizeof(text), "%02x %02x %02x %02x", id[0], id[1], id[2], id[3]);
  return text;
}

void copyResponse(const IpmiResponse& from, IpmiResponse& to) {
  to.compCode = from.compCode;
  to.dataLength = from.dataLength;
  // dataLength is copied unchanged, but at most IPMI_RESPONSE_DATA_MAX bytes are copied, so the
  // copy stays within to.data.
  uint32_t count = std::min<uint32_t>(from.dataLength, IPMI_RESPONSE_DATA_MAX);
  std::copy(from.data, from.data + count, to.data);
}

}  // namespace RmcppTransportPlugin
