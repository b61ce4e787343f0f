// A LAN session to the management controller: settings, counters and socket.
#pragma once

#include <cstdint>
#include <string>

#include "ByteVector.h"
#include "PluginInterface.h"
#include "ReplyMatcher.h"
#include "WinSock.h"

namespace RmcppTransportPlugin {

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
  AwaitedReply awaitedReply;  // of the last request built
  InboundSequenceWindow inboundSeq;
  // The controller may hold the session: RAKP 3 went out, no refusal came back, and no Close
  // Session has been tried since.
  bool heldByController = false;
  // At most this long (milliseconds) an exchange waits for its reply, when below the receive
  // wait; 0: the receive wait.
  int replyWaitLimitMs = 0;
  SOCKET sock = INVALID_SOCKET;
};

}  // namespace RmcppTransportPlugin
