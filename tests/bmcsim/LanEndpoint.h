// The LAN channel: one received datagram in, at most one datagram out (sent once or twice), or
// a flood of them; either may follow a stray datagram.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Controller.h"
#include "Packets.h"

namespace bmcsim {

struct Outgoing {
  Bytes bytes;
  unsigned delayMs = 0;
  unsigned repeatAfterMs = 0;  // nonzero: the same bytes once more this long after they were sent
  // Nonzero: instead of bytes, for this long and as fast as they go, the datagrams nextCopy
  // makes, until it makes none.
  unsigned floodMs = 0;
  std::function<std::optional<Bytes>()> nextCopy = nullptr;
  std::optional<Bytes> stray = std::nullopt;  // sent once just before bytes (or the flood)
  bool strayOnly = false;  // the reply is dropped: only the stray goes out
  std::string rule = "";  // the label of the rule behind a repeat, a flood or a stray, for the log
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
  // Runs the command of a message; nothing when the message is malformed or the rule silences.
  struct Answer {
    LanRequest request;
    IpmiReply reply;
    const ReplyRule* rule = nullptr;
    std::optional<uint32_t> closeAfterReply;
  };
  std::optional<Answer> answer(const Bytes& message, Session* session, const std::string& framing,
                               const Peer& from);
  // What goes out for an answer: its reply datagram, an earlier one replayed, a flood, or only
  // the rule's stray when it drops the reply.
  std::optional<Outgoing> outgoing(Answer a, bool ipmi15, Session* session);
  std::optional<Outgoing> replayed(const Answer& a, const Session* session);
  // What goes out with an ended session's reply to the same request just ahead of it (alone when
  // nothing else goes out); without one, what goes out as it is.
  std::optional<Outgoing> behindEarlierSessionReply(const Answer& a, const Session* session,
                                                    std::optional<Outgoing> out);
  Outgoing flood(Answer a, bool ipmi15, const Session* session);
  // The reply datagram of an answer in its framing with the rule's faults; in session it takes
  // the session's next sequence number.
  Bytes replyDatagram(Answer& a, bool ipmi15, Session* session);
  Bytes rmcppReply(Answer& a, const Session* session);
  std::optional<Outgoing> dropped(const Peer& from, const std::string& reason);
  void logReply(const std::string& framing, const Answer& a, const std::string& faults);

  Controller& bmc;
};

}  // namespace bmcsim
