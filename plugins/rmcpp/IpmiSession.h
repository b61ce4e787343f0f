// A LAN session to the management controller: settings, counters and socket.
#pragma once

#include <cstdint>
#include <string>

#include "ByteVector.h"
#include "PluginInterface.h"
#include "WinSock.h"

namespace RmcppTransportPlugin {

// What the reply to the last request built must carry to be taken as its reply.
struct AwaitedReply {
  bool pending = false;    // false before the first request
  bool sol = false;        // a SOL payload: any SOL payload of the session answers it
  bool inSession = false;  // this session's ID and a session sequence number not taken before
  unsigned char netFn = 0;  // the request's plus one
  unsigned char cmd = 0;
  unsigned char requesterSeq = 0;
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

class IpmiSession {
 public:
  IpmiSession(const char* host, const char* username, const char* password);
  virtual ~IpmiSession();
  IpmiSession(const IpmiSession&) = delete;
  IpmiSession& operator=(const IpmiSession&) = delete;

  virtual void open() = 0;
  virtual void close() = 0;
  // Appends the whole request datagram to out (empty on entry).
  virtual void buildRequest(ByteVector& out, const IpmiRequest& request, bool inSession) = 0;
  // Checks a received datagram and fills compCode, dataLength and data.
  virtual void parseResponse(IpmiResponse& response, const ByteVector& received) = 0;

  bool sendSol = false;
  std::string host;
  ByteVector username;
  ByteVector password;
  unsigned char managedSessionId[4] = {0, 0, 0, 0};  // wire order, least significant first
  unsigned char sessionSeq[4] = {0, 0, 0, 0};        // little-endian counter of the next packet in session
  unsigned char privilege = 4;
  unsigned char requesterSeq = 0;  // 6-bit requester sequence number of the next IPMI message
  AwaitedReply awaitedReply;
  InboundSequenceWindow inboundSeq;
  // The controller may hold the session: RAKP 3 went out, no refusal came back, and no Close
  // Session has been tried since.
  bool heldByController = false;
  SOCKET sock = INVALID_SOCKET;
};

}  // namespace RmcppTransportPlugin
