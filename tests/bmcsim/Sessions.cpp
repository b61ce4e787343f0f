/*
 * Keeps the LAN channel's sessions and the replies they sent. SessionTable owns the sessions,
 * opens half-open ones and evicts the least recently used half-open one when full. It looks
 * sessions up by managed ID, handle or active index. On removal or expiry, removeIf folds each
 * session's SentReplies into a per-user store for endedSessionReply. SentReplies is a bounded map
 * from network function, command and rqSeq to the last reply, and SequenceWindow checks inbound
 * sequence numbers.
 */
#include "Sessions.h"

#include <algorithm>

#include "Crypto.h"

namespace bmcsim {

// The difference is signed, so it survives wraparound. Example: highest 10, seen 0b1; 12 gives
// ahead 2, seen 0b101, highest 12. Then 11 gives behind 1, bit 1 is clear, so it is taken, and a
// second 11 is refused. A repeat of highest gives behind 0 and is refused, and 27 from highest 10
// gives ahead 17, also refused.
bool SequenceWindow::accept(uint32_t sequence) {
  if (sequence == 0) return false;
  int32_t ahead = static_cast<int32_t>(sequence - highest);
  if (ahead > 0) {
    if (static_cast<uint32_t>(ahead) > kWindow) return false;
    seen = (static_cast<uint32_t>(ahead) >= 32 ? 0 : seen << ahead) | 1;
    highest = sequence;
    return true;
  }
  uint32_t behind = static_cast<uint32_t>(-static_cast<int64_t>(ahead));
  if (behind >= kWindow || (seen & (1u << behind)) != 0) return false;
  seen |= 1u << behind;
  return true;
}

namespace {

// Packs the three bytes into 24 bits, e.g. netFn 0x06, cmd 0x01, rqSeq 0x05 give 0x060105.
uint32_t replyKey(uint8_t netFn, uint8_t cmd, uint8_t rqSeq) {
  return uint32_t(netFn) << 16 | uint32_t(cmd) << 8 | rqSeq;
}

}  // namespace

// When full and the key is new, the entry with the smallest age is found by a linear scan and
// dropped. An existing key is overwritten with a fresh age, making it the newest.
void SentReplies::keep(uint32_t key, const Sent& reply) {
  if (sent.size() >= kMaxReplies && sent.count(key) == 0) {
    auto oldest = std::min_element(sent.begin(), sent.end(),
                                   [](const auto& a, const auto& b) { return a.second.age < b.second.age; });
    sent.erase(oldest);
  }
  sent[key] = Kept{reply, remembered++};
}

void SentReplies::remember(uint8_t netFn, uint8_t cmd, uint8_t rqSeq, uint32_t sequence, const Bytes& datagram) {
  keep(replyKey(netFn, cmd, rqSeq), Sent{sequence, datagram});
}

// Re-keeps later's entries in their own age order, so their relative order holds and the oldest of
// the combined set is evicted first; same keys take later's reply.
void SentReplies::absorb(const SentReplies& later) {
  std::vector<const std::pair<const uint32_t, Kept>*> inOrder;
  for (const auto& entry : later.sent) inOrder.push_back(&entry);
  std::sort(inOrder.begin(), inOrder.end(), [](const auto* a, const auto* b) { return a->second.age < b->second.age; });
  for (const auto* entry : inOrder) keep(entry->first, entry->second.sent);
}

const SentReplies::Sent* SentReplies::find(uint8_t netFn, uint8_t cmd, uint8_t rqSeq) const {
  auto it = sent.find(replyKey(netFn, cmd, rqSeq));
  return it == sent.end() ? nullptr : &it->second.sent;
}

// Wraps past 0 straight to 1.
uint32_t Session::nextOutboundSequence() {
  if (++outboundSequence == 0) outboundSequence = 1;
  return outboundSequence;
}

Session* SessionTable::open(const Peer& peer, Clock::time_point now) {
  expire(now);
  // A handshake that never reached an active session (the console gave up after RAKP 2, as one
  // with a wrong password does, without a RAKP 3) holds its slot only until the slot is wanted:
  // the least recently used half-open session gives way, so abandoned handshakes never keep a
  // console out. Only active sessions fill the table.
  if (sessions.size() >= maxSessions) {
    auto halfOpen = sessions.end();
    for (auto s = sessions.begin(); s != sessions.end(); ++s) {
      if ((*s)->state == Session::State::Active) continue;
      if (halfOpen == sessions.end() || (*s)->lastActivity < (*halfOpen)->lastActivity) halfOpen = s;
    }
    if (halfOpen == sessions.end()) return nullptr;
    sessions.erase(halfOpen);
  }
  auto session = std::make_unique<Session>();
  // Takes the lowest handle not in use, starting at 1.
  for (uint8_t handle = 1;; ++handle) {
    if (!findByHandle(handle)) {
      session->handle = handle;
      break;
    }
  }
  // Redraws four random bytes until the managed ID is nonzero and unused.
  do {
    Bytes id = crypto::randomBytes(4);
    session->managedId = readLe32(id, 0);
  } while (session->managedId == 0 || find(session->managedId) != nullptr);
  session->peer = peer;
  session->lastActivity = now;
  sessions.push_back(std::move(session));
  return sessions.back().get();
}

Session* SessionTable::find(uint32_t managedId) {
  for (auto& s : sessions)
    if (s->managedId == managedId) return s.get();
  return nullptr;
}

Session* SessionTable::findByHandle(uint8_t handle) {
  for (auto& s : sessions)
    if (s->handle == handle) return s.get();
  return nullptr;
}

Session* SessionTable::findActiveByIndex(size_t index) {
  std::vector<Session*> active;
  for (auto& s : sessions)
    if (s->state == Session::State::Active) active.push_back(s.get());
  std::sort(active.begin(), active.end(), [](Session* a, Session* b) { return a->handle < b->handle; });
  // Index 1 is the active session with the smallest handle; 0 or an index beyond the count gives
  // null.
  return index >= 1 && index <= active.size() ? active[index - 1] : nullptr;
}

template <typename Ends>
void SessionTable::removeIf(Ends ends) {
  for (auto s = sessions.begin(); s != sessions.end();) {
    if (!ends(**s)) {
      ++s;
      continue;
    }
    // A session with no kept replies adds no entry for its user.
    if ((*s)->sentReplies.size() != 0) endedSessionReplies[(*s)->userName].absorb((*s)->sentReplies);
    s = sessions.erase(s);
  }
}

void SessionTable::remove(uint32_t managedId) {
  removeIf([managedId](const Session& s) { return s.managedId == managedId; });
}

void SessionTable::expire(Clock::time_point now) {
  // Strictly more than timeout since lastActivity.
  removeIf([&](const Session& s) { return now - s.lastActivity > timeout; });
}

const SentReplies::Sent* SessionTable::endedSessionReply(const Bytes& userName, uint8_t netFn, uint8_t cmd,
                                                         uint8_t rqSeq) const {
  auto replies = endedSessionReplies.find(userName);
  return replies == endedSessionReplies.end() ? nullptr : replies->second.find(netFn, cmd, rqSeq);
}

size_t SessionTable::activeCount() const {
  return static_cast<size_t>(std::count_if(sessions.begin(), sessions.end(),
                                           [](const auto& s) { return s->state == Session::State::Active; }));
}

}  // namespace bmcsim
