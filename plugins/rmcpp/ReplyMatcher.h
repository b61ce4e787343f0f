// Which received datagram is the reply to the request just sent.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "ByteVector.h"
#include "PluginInterface.h"
#include "SessionHeader.h"

namespace RmcppTransportPlugin {

class RmcppIpmiSession;

// What the reply to the request just sent must carry.
struct AwaitedReply {
  enum Kind {
    ANY,           // a datagram read on its own, outside an exchange: judged only as a datagram
    IPMI_MESSAGE,  // the reply to one IPMI message request
    SOL,           // any SOL payload of the session
    HANDSHAKE,     // a session set-up reply of one payload type
  };
  Kind kind = ANY;
  bool inSession = false;         // this session's ID and a session sequence number not taken before
  unsigned char payloadType = 0;  // HANDSHAKE: the reply's payload type
  unsigned char netFn = 0;        // IPMI_MESSAGE: the request's network function plus one,
  unsigned char cmd = 0;          // its command
  unsigned char requesterSeq = 0; // and its requester sequence number
};

// The session sequence numbers of the datagrams taken in a session. A number taken before, or
// one further back than the window below the highest, is a repeat; a gap is no fault, and 0 (a
// controller that does not number its replies) is never counted.
class InboundSequenceWindow {
 public:
  enum { WINDOW = 64 };
  bool isRepeat(uint32_t sequence) const;
  void take(uint32_t sequence);

 private:
  bool started = false;
  uint32_t highest = 0;
  uint64_t taken = 0;  // bit i: highest - i taken
};

// A datagram to judge. From the socket, one of 0 bytes reads as the connection closed and one
// over 500 bytes as too long for the buffer.
struct ReceivedDatagram {
  enum Receipt { READ, EMPTY, OVERLONG };
  ByteVector bytes;
  Receipt receipt = READ;
};

// What the reply brought.
struct TakenReply {
  SessionHeader header{};
  ByteVector payload;     // the plain payload: an IPMI message, SOL data or a handshake message
  IpmiResponse response{};  // an IPMI message or SOL reply read into the response record
};

// Decides for each datagram whether it is the awaited reply, in this order of checks:
//   1. the datagram: not empty, at most 500 bytes;
//   2. the header: RMCP bytes, authentication type 06h (a handshake reply: and its payload type);
//   3. the session ID (in a session: the console's, drawn for each session, so that a datagram of
//      an earlier session stops here whatever its integrity) and the payload type (the awaited one);
//   4. integrity: a trailer where the session has an integrity algorithm and none where not, its
//      length and its AuthCode;
//   5. the sequence window (in a session): a number not taken before;
//   6. the payload: its length, decryption and confidentiality pad;
//   7. the response: for an IPMI message the request's network function plus one, its command
//      and its requester sequence number (where the message carries them); then a completion
//      code and at most 491 data bytes.
// The first check that fails is the reason the datagram is dropped. One exception: in a session
// with an integrity algorithm, a datagram that passed 4 and 5 can only be this controller's, in
// this session. A fault that 6 or 7 finds in it is the reply's own: take throws it (the number is
// taken) and the wait fails at once. Only another request's network function, command or
// sequence number, a late reply, is still dropped.
// A local failure (the cryptographic provider, an algorithm the session does not support)
// propagates as it is. The window records the number of a taken datagram only.
class ReplyMatcher {
 public:
  ReplyMatcher(RmcppIpmiSession& session, const AwaitedReply& awaited);
  // A handshake reply of this payload type; nothing of the session is read.
  explicit ReplyMatcher(unsigned char handshakeReplyType);

  // true: the datagram is the reply, read into taken. false: it is dropped (lastDropReason).
  // Throws the fault of a reply the session vouches for, and local failures.
  bool take(const ReceivedDatagram& datagram, TakenReply& taken);

  bool dropped() const { return lastFailure != nullptr; }
  const std::string& lastDropReason() const { return lastReason; }
  // The wait's result when no reply came: a std::runtime_error with the last drop's reason.
  [[noreturn]] void failWithLastDrop() const;
  // What the failed check threw for the datagram dropped last, for a datagram read on its own
  // (no wait): the reader's own failure.
  [[noreturn]] void rethrowLastFailure() const;

 private:
  bool takeHandshakeReply(const ByteVector& datagram, size_t position, const SessionHeader& header,
                          TakenReply& taken);
  bool checkIntegrity(const ByteVector& datagram, const SessionHeader& header);
  bool readPayload(const ByteVector& datagram, size_t position, const SessionHeader& header, ByteVector& payload);
  bool checkResponse(const SessionHeader& header, const ByteVector& payload, IpmiResponse& response);
  // Runs one check of the datagram: what it throws (a std::bad_alloc excepted) drops it.
  template <typename Check>
  bool check(Check&& run);
  bool drop(std::exception_ptr failure, std::string reason);
  bool drop(const std::string& reason);
  bool dropLateReply(const std::string& reason);

  RmcppIpmiSession* session;
  AwaitedReply awaited;
  size_t datagramSize = 0;  // of the datagram being judged
  bool vouched = false;     // the datagram being judged passed integrity and the window, with an integrity algorithm
  uint32_t sequence = 0;    // its session sequence number
  std::exception_ptr lastFailure;
  std::string lastReason;
};

// A session ID as a drop line writes it: "43 56 4b 31".
std::string sessionIdText(const unsigned char id[4]);

// The completion code, count and data of one response record into another; bytes past the
// count stay as they were.
void copyResponse(const IpmiResponse& from, IpmiResponse& to);

}  // namespace RmcppTransportPlugin
