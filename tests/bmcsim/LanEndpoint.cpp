/*
 * Turns one received LAN datagram into what goes back. receive sorts it by framing: an ASF ping
 * gets a pong, an IPMI 1.5 session-less message or an RMCP+ datagram goes to its own path, and
 * anything else is logged and dropped. Each IPMI path ends in answer, which runs the command and
 * picks up any scenario rule for it. Then outgoing builds the reply datagram, or a replay, a flood
 * or only a stray, as that rule says. The controller's sessions are shared state here: sequence
 * windows, outbound sequence numbers, remembered replies and closing.
 */
#include "LanEndpoint.h"

#include <arpa/inet.h>

#include "Describe.h"
#include "Handshake.h"
#include "Wire.h"

namespace bmcsim {

namespace {

constexpr size_t kOversizedDatagram = 501;  // one byte more than a console's 500-byte buffer

// The size an IPMI reply datagram is padded to, if any.
size_t minimumDatagram(const ReplyRule* rule) {
  // datagramSize wins over oversized: a rule with only oversized pads to 501 bytes, and zero means
  // no padding at all.
  if (rule == nullptr) return 0;
  if (rule->datagramSize) return *rule->datagramSize;
  return rule->oversized ? kOversizedDatagram : 0;
}

// What a rule does to a finished datagram: cut it or send nothing but the UDP header.
Bytes cut(Bytes datagram, const ReplyRule* rule) {
  // Emptying comes first, so a truncateTo on the same rule has nothing left to cut; truncateTo
  // only shortens and never pads.
  if (rule && rule->emptyDatagram) datagram.clear();
  if (rule && rule->truncateTo && datagram.size() > *rule->truncateTo) datagram.resize(*rule->truncateTo);
  return datagram;
}

// When a datagram goes out: after the rule's delay, behind the rule's stray, and once more after
// its repeat.
Outgoing timed(Bytes datagram, const ReplyRule* rule) {
  Outgoing out{std::move(datagram)};
  if (rule == nullptr) return out;
  out.delayMs = rule->delayMs;
  out.repeatAfterMs = rule->repeatAfterMs;
  out.stray = rule->strayAhead;
  out.rule = rule->label;
  return out;
}

// No reply: only the stray, when the reply would have gone out.
Outgoing strayOnly(const ReplyRule* rule) {
  // There is no reply to send again, so the repeat is cleared; strayOnly tells the sender to send
  // only the stray at the reply's time.
  Outgoing out = timed({}, rule);
  out.repeatAfterMs = 0;
  out.strayOnly = true;
  return out;
}

// No reply: the rule's stray alone, if it has one.
std::optional<Outgoing> strayAlone(const ReplyRule* rule) {
  // rule must not be null: every caller checks it first (a drop, replay or handshake drop rule).
  if (!rule->strayAhead) return std::nullopt;
  return strayOnly(rule);
}

// The request a replayed reply answers, for the log: "(netFn=06 cmd=01 rqSeq=9)".
std::string replayedRequest(const LanRequest& r) {
  // The network function and command are hex, while the requester sequence number is decimal.
  return "(netFn=" + byteHex(r.netFn()) + " cmd=" + byteHex(r.cmd) + " rqSeq=" + std::to_string(r.rqSeq()) + ")";
}

Outgoing shaped(Bytes datagram, const ReplyRule* rule) { return timed(cut(std::move(datagram), rule), rule); }

// Both open-session payload types log as "open-session", and every type not listed here logs as
// "rakp4".
const char* stepName(uint8_t payloadType) {
  switch (payloadType) {
    case payload::kOpenSessionRequest: return "open-session";
    case payload::kOpenSessionResponse: return "open-session";
    case payload::kRakp1: return "rakp1";
    case payload::kRakp2: return "rakp2";
    case payload::kRakp3: return "rakp3";
    default: return "rakp4";
  }
}

}  // namespace

// Both peer.address and peer.port are in network byte order; only the port needs ntohs, because
// s_addr is network order already.
std::string peerText(const Peer& peer) {
  char text[INET_ADDRSTRLEN] = "?";
  in_addr address{};
  address.s_addr = peer.address;
  inet_ntop(AF_INET, &address, text, sizeof(text));
  return std::string(text) + ":" + std::to_string(ntohs(peer.port));
}

// Returns nothing, so callers can drop with a single return of this call.
std::optional<Outgoing> LanEndpoint::dropped(const Peer& from, const std::string& reason) {
  bmc.log().line("lan drop from " + peerText(from) + ": " + reason);
  return std::nullopt;
}

std::optional<Outgoing> LanEndpoint::receive(const Bytes& d, const Peer& from, Clock::time_point now) {
  // Expiry runs before the silence check, so sessions still time out while the controller ignores
  // traffic.
  bmc.sessions().expire(now);
  if (bmc.silenced()) return dropped(from, "silent");
  auto messageClass = rmcpMessageClass(d);
  if (!messageClass) return dropped(from, "not an RMCP packet");
  if (*messageClass == rmcp::kClassAsf) {
    auto tag = asfPingTag(d);
    if (!tag) return dropped(from, "not an ASF presence ping");
    bmc.log().line("lan rx asf ping from " + peerText(from) + " tag=" + byteHex(*tag));
    bmc.log().line("lan tx asf pong tag=" + byteHex(*tag));
    return Outgoing{asfPong(*tag)};
  }
  // The size check makes sure the authentication type byte read next exists.
  if (*messageClass != rmcp::kClassIpmi || d.size() <= rmcpp::kAuthTypeOffset)
    return dropped(from, "RMCP message class " + byteHex(*messageClass) + " not served");
  uint8_t authType = d[rmcpp::kAuthTypeOffset];
  if (authType == rmcpp::kAuthTypeFormat) return receiveRmcpp(d, from, now);
  // Any IPMI 1.5 authentication type gets this far, but ipmi15SessionlessMessage accepts only type
  // none with session ID 0.
  if (authType <= ipmi15::kAuthTypeMax) return receiveIpmi15(d, from);
  return dropped(from, "authentication type " + byteHex(authType) + " unknown");
}

std::optional<LanEndpoint::Answer> LanEndpoint::answer(const Bytes& message, Session* session,
                                                       const std::string& framing, const Peer& from) {
  auto parsed = parseLanRequest(message);
  if (!parsed) {
    // The return value is ignored; this call only logs the drop.
    dropped(from, framing + " IPMI message with a wrong length, checksum or network function");
    return std::nullopt;
  }
  Answer a;
  a.request = *parsed;
  IpmiRequest request{parsed->netFn(), parsed->lun(), parsed->cmd, parsed->rsAddr, parsed->data};
  bmc.log().line("lan rx " + framing + (session ? " session=" + hex32(session->managedId) : "") + " from " +
                 peerText(from) + " " + describeRequest(request));
  CommandContext context{bmc, Transport::Lan, session};
  a.reply = executeCommand(request, context);
  // The rule is taken after the command runs and is matched on network function, command and
  // request data; applyReplyContent may then change the reply before it is logged.
  a.rule = bmc.takeRule(request.netFn, request.cmd, request.data);
  if (a.rule) applyReplyContent(*a.rule, a.reply);
  a.closeAfterReply = context.closeAfterReply;
  // A rule's endSession overrides the command's choice and closes the current session after the
  // reply.
  if (a.rule && a.rule->endSession && session) a.closeAfterReply = session->managedId;
  bmc.log().line("lan tx " + framing + " " + describeReply(request, a.reply) + describeFaults(a.rule));
  // Silence sends nothing, and outgoing never runs, so the session to close is removed here.
  if (a.rule && a.rule->silence) {
    bmc.silence();
    if (a.closeAfterReply) bmc.sessions().remove(*a.closeAfterReply);
    return std::nullopt;
  }
  return a;
}

std::optional<Outgoing> LanEndpoint::receiveIpmi15(const Bytes& d, const Peer& from) {
  auto message = ipmi15SessionlessMessage(d);
  if (!message) return dropped(from, "IPMI 1.5 packet with a session, authentication or wrong length");
  auto a = answer(*message, nullptr, "ipmi1.5", from);
  if (!a) return std::nullopt;
  // true selects IPMI 1.5 framing, and there is no session, so no sequence number or keys apply.
  return outgoing(std::move(*a), true, nullptr);
}

std::optional<Outgoing> LanEndpoint::receiveRmcpp(const Bytes& d, const Peer& from, Clock::time_point now) {
  auto header = parseRmcppHeader(d);
  if (!header) return dropped(from, "RMCP+ packet shorter than its header or payload length");
  switch (header->type()) {
    case payload::kOpenSessionRequest:
    case payload::kRakp1:
    case payload::kRakp3:
      return receiveHandshake(*header, d, from, now);
    case payload::kIpmi:
      if (header->sessionId != 0) return receiveInSession(*header, d, from, now);
      // Outside a session an IPMI payload must be plain and end exactly at the payload length.
      if (header->encrypted() || header->authenticated() || !endsAfterPayload(d, *header))
        return dropped(from, "session-less RMCP+ packet with encryption, authentication or trailing bytes");
      {
        auto a = answer(rmcppPayloadField(d, *header), nullptr, "rmcp+", from);
        if (!a) return std::nullopt;
        return outgoing(std::move(*a), false, nullptr);
      }
    default:
      return dropped(from, "RMCP+ payload type " + byteHex(header->type()) + " not served");
  }
}

std::optional<Outgoing> LanEndpoint::receiveHandshake(const RmcppHeader& header, const Bytes& d, const Peer& from,
                                                      Clock::time_point now) {
  // Handshake messages come before any session exists, so they must carry session ID 0 and no
  // encryption or authentication.
  if (header.sessionId != 0 || header.encrypted() || header.authenticated())
    return dropped(from, "handshake message with a session ID, encryption or authentication");
  Bytes request = rmcppPayloadField(d, header);
  bmc.log().line(std::string("lan rx ") + stepName(header.type()) + " from " + peerText(from));
  std::optional<HandshakeReply> reply;
  if (header.type() == payload::kOpenSessionRequest) reply = answerOpenSession(bmc, request, from, now);
  else if (header.type() == payload::kRakp1) reply = answerRakp1(bmc, request, now);
  else reply = answerRakp3(bmc, request, now);
  if (!reply) return dropped(from, std::string(stepName(header.type())) + " malformed or abandoned");
  bmc.log().line(std::string("lan tx ") + stepName(reply->payloadType) + " " + reply->summary +
                 describeFaults(reply->rule));
  if (reply->rule && reply->rule->drop) return strayAlone(reply->rule);
  // Handshake replies use session ID 0, sequence 0 and no session, so rmcppDatagram adds neither
  // encryption nor an integrity trailer.
  return shaped(rmcppDatagram(reply->payloadType, 0, 0, reply->payload, nullptr), reply->rule);
}

std::optional<Outgoing> LanEndpoint::receiveInSession(const RmcppHeader& header, const Bytes& d, const Peer& from,
                                                      Clock::time_point now) {
  Session* s = bmc.sessions().find(header.sessionId);
  if (s == nullptr || s->state != Session::State::Active)
    return dropped(from, "no active session " + hex32(header.sessionId));
  // The integrity check runs before the sequence window, so a datagram with a bad AuthCode never
  // moves the window.
  if (s->suite.integ != algo::kIntegNone) {
    if (!header.authenticated() || !verifyIntegrity(d, header, *s))
      return dropped(from, "integrity check failed in session " + hex32(s->managedId));
  } else if (header.authenticated() || !endsAfterPayload(d, header)) {
    return dropped(from, "authenticated or trailing bytes in session " + hex32(s->managedId));
  }
  // The window accepts the number before decryption, so a datagram that then fails to decrypt
  // still uses up its sequence number.
  if (!s->inbound.accept(header.sequence))
    return dropped(from, "sequence number " + std::to_string(header.sequence) + " repeated or outside the window");
  Bytes message = rmcppPayloadField(d, header);
  if (s->suite.conf != algo::kConfNone) {
    if (!header.encrypted()) return dropped(from, "plain payload in an encrypted session");
    auto plain = decryptPayload(message, *s);
    if (!plain) return dropped(from, "AES payload with wrong blocks or padding");
    message = *plain;
  } else if (header.encrypted()) {
    return dropped(from, "encrypted payload in a session without confidentiality");
  }
  // Activity is stamped only after every check has passed, so dropped datagrams do not keep a
  // session alive.
  s->lastActivity = now;
  auto a = answer(message, s, "rmcp+", from);
  if (!a) return std::nullopt;
  return outgoing(std::move(*a), false, s);
}

std::optional<Outgoing> LanEndpoint::outgoing(Answer a, bool ipmi15, Session* s) {
  const LanRequest& r = a.request;
  std::optional<Outgoing> out;
  // Order of precedence: drop, then flood, then replay, then the normal reply.
  if (a.rule && a.rule->drop) {
    out = strayAlone(a.rule);
  } else if (a.rule && a.rule->floodMs) {
    out = flood(a, ipmi15, s);
  } else if (a.rule && a.rule->replay) {
    out = replayed(a, s);
  } else {
    out = shaped(replyDatagram(a, ipmi15, s), a.rule);
    // Only normal replies are remembered, under the sequence number that replyDatagram has just
    // advanced to, so later replays and ended-session lookups send exactly these bytes.
    if (s) s->sentReplies.remember(r.netFn(), r.cmd, r.rqSeq(), s->outboundSequence, out->bytes);
  }
  // This applies on top of every choice above, including a drop that leaves nothing to send.
  if (a.rule && a.rule->replayEarlierSession) out = behindEarlierSessionReply(a, s, std::move(out));
  // The session is removed only after the reply has been built, because building it needs the
  // session's keys and sequence number.
  if (a.closeAfterReply) bmc.sessions().remove(*a.closeAfterReply);
  return out;
}

// The session's last reply to a request with the same network function, command and requester
// sequence number, byte for byte; outside a session there is none.
std::optional<Outgoing> LanEndpoint::replayed(const Answer& a, const Session* s) {
  const LanRequest& r = a.request;
  std::string request = replayedRequest(r);
  const SentReplies::Sent* earlier = s ? s->sentReplies.find(r.netFn(), r.cmd, r.rqSeq()) : nullptr;
  if (earlier == nullptr) {
    bmc.log().line("lan tx replay: none earlier " + request +
                   (a.rule->strayAhead ? ", only the stray sent" : ", nothing sent"));
    return strayAlone(a.rule);
  }
  bmc.log().line("lan tx replay of session sequence " + std::to_string(earlier->sequence) + " " + request);
  // The old bytes go out as they are, with their old sequence number and without cut, and the
  // session's outbound sequence does not advance.
  return timed(earlier->datagram, a.rule);
}

// The last reply that an ended session of the same user sent to a request with the same network
// function, command and requester sequence number, byte for byte, as the stray of what goes out.
std::optional<Outgoing> LanEndpoint::behindEarlierSessionReply(const Answer& a, const Session* s,
                                                               std::optional<Outgoing> out) {
  const LanRequest& r = a.request;
  const SentReplies::Sent* earlier =
      s ? bmc.sessions().endedSessionReply(s->userName, r.netFn(), r.cmd, r.rqSeq()) : nullptr;
  if (earlier == nullptr) {
    bmc.log().line("lan tx replayEarlierSession: none earlier " + replayedRequest(r));
    return out;
  }
  bmc.log().line("lan tx replayEarlierSession of session sequence " + std::to_string(earlier->sequence) + " " +
                 replayedRequest(r) + " ahead of the reply");
  // When the reply was dropped with no stray, an empty stray-only Outgoing is made so the earlier
  // reply can still go out alone.
  if (!out) out = strayOnly(a.rule);
  // This replaces any stray the rule set.
  out->stray = earlier->datagram;
  return out;
}

// Copies of the reply to the requester sequence number after the request's, so that they answer
// no request; in session each a datagram of its own with the session's next sequence number.
Outgoing LanEndpoint::flood(Answer a, bool ipmi15, const Session* s) {
  // setRqSeq wraps modulo 64, so a request with rqSeq 63 is flooded with copies that carry rqSeq
  // 0.
  a.request.setRqSeq(uint8_t(a.request.rqSeq() + 1));
  Outgoing out = timed({}, a.rule);
  out.repeatAfterMs = 0;
  out.floodMs = a.rule->floodMs;
  uint32_t sessionId = s ? s->managedId : 0;
  // The lambda is mutable because replyDatagram takes the Answer by reference and may grow its
  // reply data. The session is looked up again on each copy by managedId, because it may be
  // removed while the flood runs.
  out.nextCopy = [this, a, ipmi15, sessionId]() mutable -> std::optional<Bytes> {
    Session* session = sessionId != 0 ? bmc.sessions().find(sessionId) : nullptr;
    if (sessionId != 0 && session == nullptr) return std::nullopt;  // the session has ended
    return cut(replyDatagram(a, ipmi15, session), a.rule);
  };
  return out;
}

Bytes LanEndpoint::replyDatagram(Answer& a, bool ipmi15, Session* s) {
  // IPMI 1.5 pads with zeros after the message, outside its length byte.
  if (ipmi15) return ipmi15Datagram(lanResponse(a.request, a.reply), minimumDatagram(a.rule));
  // The sequence advances before the datagram is built, so each reply, and each flood copy,
  // carries the next number.
  if (s) s->nextOutboundSequence();
  return rmcppReply(a, s);
}

Bytes LanEndpoint::rmcppReply(Answer& a, const Session* s) {
  const ReplyRule* rule = a.rule;
  // Positional: unauthenticated maps to omitIntegrity and unencrypted to omitEncryption.
  OutboundFaults faults{rule && rule->corruptIntegrity, rule && rule->badPadding, rule && rule->unauthenticated,
                        rule && rule->unencrypted};
  size_t minimum = minimumDatagram(rule);
  // The datagram carries the console's session ID; wrongSessionId flips all 32 bits of it.
  uint32_t sessionId = (s ? s->consoleId : 0) ^ (rule && rule->wrongSessionId ? 0xFFFFFFFFu : 0u);
  uint32_t sequence = s ? s->outboundSequence : 0;
  // When the datagram is too short, zero bytes are added to the reply data and it is built again.
  // Example: minimum 501 and a 60-byte datagram add 441 bytes. With encryption the AES and
  // integrity padding can shift, so a pass may overshoot; any size at or above the minimum is
  // accepted.
  for (;;) {
    Bytes datagram = rmcppDatagram(payload::kIpmi, sessionId, sequence, lanResponse(a.request, a.reply), s, faults);
    if (datagram.size() >= minimum) return datagram;
    a.reply.data.resize(a.reply.data.size() + (minimum - datagram.size()), 0x00);
  }
}

}  // namespace bmcsim
