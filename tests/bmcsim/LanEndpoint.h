// The LAN channel: one received datagram in, at most one datagram out.
#pragma once

#include <optional>
#include <string>

#include "Controller.h"
#include "Packets.h"

namespace bmcsim {

struct Outgoing {
  Bytes bytes;
  unsigned delayMs = 0;
};

std::string peerText(const Peer& peer);

class LanEndpoint {
 public:
  explicit LanEndpoint(Controller& controller) : bmc(controller) {}
  // The reply to one datagram; nothing when it is dropped (malformed, unauthenticated, out
  // of sequence, or a scenario says so).
  std::optional<Outgoing> receive(const Bytes& datagram, const Peer& from, Clock::time_point now);

 private:
  std::optional<Outgoing> receiveIpmi15(const Bytes& datagram, const Peer& from);
  std::optional<Outgoing> receiveRmcpp(const Bytes& datagram, const Peer& from, Clock::time_point now);
  std::optional<Outgoing> receiveHandshake(const RmcppHeader& header, const Bytes& datagram, const Peer& from,
                                           Clock::time_point now);
  std::optional<Outgoing> receiveInSession(const RmcppHeader& header, const Bytes& datagram, const Peer& from,
                                           Clock::time_point now);
  // Runs the command of a message; nothing when the message is malformed or dropped.
  struct Answer {
    LanRequest request;
    IpmiReply reply;
    const ReplyRule* rule = nullptr;
    std::optional<uint32_t> closeAfterReply;
  };
  std::optional<Answer> answer(const Bytes& message, Session* session, const std::string& framing,
                               const Peer& from);
  // The reply datagram of an answer, in session or session-less, with the rule's faults.
  Bytes rmcppReply(Answer& a, const Session* session);
  std::optional<Outgoing> dropped(const Peer& from, const std::string& reason);
  void logReply(const std::string& framing, const Answer& a, const std::string& faults);

  Controller& bmc;
};

}  // namespace bmcsim
