// The session table of the LAN channel: sessions being opened and active ones.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Bytes.h"
#include "CipherSuites.h"

namespace bmcsim {

using Clock = std::chrono::steady_clock;

struct Peer {
  uint32_t address = 0;  // network byte order
  uint16_t port = 0;     // network byte order
  bool operator==(const Peer& o) const { return address == o.address && port == o.port; }
};

// Inbound session sequence numbers: a packet is taken once, and only when its number lies
// within 16 of the highest one taken so far.
class SequenceWindow {
 public:
  bool accept(uint32_t sequence);

 private:
  static constexpr uint32_t kWindow = 16;
  uint32_t highest = 0;
  uint32_t seen = 1;  // bit i: highest - i was taken (0 counts as taken)
};

// The reply datagrams a session (or a user's ended sessions) sent, the last one for each network
// function, command and requester sequence number, for a scenario that replays one. At most
// kMaxReplies of them: a new one beyond that makes the oldest forgotten.
class SentReplies {
 public:
  struct Sent {
    uint32_t sequence = 0;  // the session sequence number it carries
    Bytes datagram;
  };
  void remember(uint8_t netFn, uint8_t cmd, uint8_t rqSeq, uint32_t sequence, const Bytes& datagram);
  // What a later session sent, remembered over these in the order it was sent.
  void absorb(const SentReplies& later);
  const Sent* find(uint8_t netFn, uint8_t cmd, uint8_t rqSeq) const;
  size_t size() const { return sent.size(); }
  static constexpr size_t kMaxReplies = 4096;

 private:
  struct Kept {
    Sent sent;
    uint64_t age = 0;  // the order in which it was remembered
  };
  void keep(uint32_t key, const Sent& reply);
  std::map<uint32_t, Kept> sent;
  uint64_t remembered = 0;
};

struct Session {
  enum class State { AwaitingRakp1, AwaitingRakp3, Active };
  State state = State::AwaitingRakp1;
  uint8_t handle = 0;
  uint32_t managedId = 0;
  uint32_t consoleId = 0;
  CipherSuite suite{};
  uint8_t maxPrivilege = 0;  // Open Session's request, then the role of RAKP 1
  uint8_t privilege = 0;     // operating privilege level once active
  uint8_t role = 0;          // RAKP 1 role byte as sent
  Bytes userName;
  uint8_t userId = 0;
  Bytes password;  // KUID
  Bytes consoleRandom, managedRandom;
  Bytes sik, k1, k2;
  SequenceWindow inbound;
  uint32_t outboundSequence = 0;  // of the last datagram sent
  SentReplies sentReplies;
  Clock::time_point lastActivity;
  Peer peer;
  uint32_t nextOutboundSequence();  // taken for the next datagram sent; never 0
};

class SessionTable {
 public:
  SessionTable(size_t limit, std::chrono::seconds idleTimeout) : maxSessions(limit), timeout(idleTimeout) {}
  // A new half-open session; when every slot is taken, the least recently used half-open one
  // makes room. Null when every slot holds an active session.
  Session* open(const Peer& peer, Clock::time_point now);
  Session* find(uint32_t managedId);
  Session* findByHandle(uint8_t handle);
  Session* findActiveByIndex(size_t index);  // 1-based, in handle order
  void remove(uint32_t managedId);
  void expire(Clock::time_point now);
  size_t activeCount() const;
  size_t limit() const { return maxSessions; }
  // The last reply to a request with this network function, command and requester sequence
  // number that a session of this user sent before it ended (closed, forgotten or expired);
  // null when none did.
  const SentReplies::Sent* endedSessionReply(const Bytes& userName, uint8_t netFn, uint8_t cmd, uint8_t rqSeq) const;

 private:
  template <typename Ends>
  void removeIf(Ends ends);  // the replies of each session that ends are kept for its user

  size_t maxSessions;
  std::chrono::seconds timeout;
  std::vector<std::unique_ptr<Session>> sessions;
  std::map<Bytes, SentReplies> endedSessionReplies;  // by user name
};

}  // namespace bmcsim
