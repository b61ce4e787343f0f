/*
 * Acts as a remote console in IPMI LAN tests, building the Open Session, RAKP and in-session
 * datagrams and checking what comes back. It has two channels. With a Controller, each datagram
 * goes straight into an in-process LanEndpoint and its output is recorded in sent. With an
 * address, datagrams go over a connected UDP socket and the first reply within replyWaitMs is
 * taken. connect fills keys (ids, randoms, SIK, K1, K2) step by step, and sessionRequest,
 * messageOf and call then rely on those keys.
 */
#include "TestConsole.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "Crypto.h"
#include "Wire.h"

namespace bmcsim::test {

namespace {

// Any auth value other than HMAC-SHA1 maps to MD5; callers only use it when the suite's auth is
// not none.
crypto::Hash hashOf(uint8_t auth) { return auth == algo::kAuthHmacSha1 ? crypto::Hash::Sha1 : crypto::Hash::Md5; }

}  // namespace

// Shared by both public constructors: the cipher suite is looked up by number, and the console's
// session id and the peer address are fixed here.
TestConsole::TestConsole(uint8_t suite, std::string userName, std::string password, Bytes key)
    : user(userName.begin(), userName.end()), kg(std::move(key)) {
  keys.suite = *findCipherSuite(suite);
  keys.password.assign(password.begin(), password.end());
  keys.consoleId = 0xA1B2C3D4;
  // The address and port the in-process endpoint sees as the sender of every datagram: loopback,
  // port 40000.
  peer = {htonl(0x7F000001), htons(40000)};
}

// In-process channel: the endpoint is built in place around the controller, and udp stays -1.
TestConsole::TestConsole(Controller& controller, uint8_t suite, std::string userName, std::string password, Bytes key)
    : TestConsole(suite, std::move(userName), std::move(password), std::move(key)) {
  lan.emplace(controller);
}

TestConsole::TestConsole(const std::string& address, uint8_t suite, std::string userName, std::string password)
    : TestConsole(suite, std::move(userName), std::move(password), {}) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(rmcp::kPort);
  // Only a dotted IPv4 address whose first octet is 127 is accepted; any other address returns
  // with udp at -1, so each later send yields nullopt.
  if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1 || (ntohl(to.sin_addr.s_addr) >> 24) != 127) return;
  udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Connecting fixes the default destination for ::send and makes the kernel pass up only
  // datagrams from that address; on failure the socket is closed and the console is left unusable
  // rather than half set up.
  if (udp >= 0 && ::connect(udp, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
    close(udp);
    udp = -1;
  }
}

TestConsole::~TestConsole() {
  if (udp >= 0) close(udp);
}

std::optional<Outgoing> TestConsole::sendRaw(const Bytes& datagram) {
  if (!lan) return std::nullopt;
  // The endpoint's clock is shifted by clockOffset, so a test can move the endpoint's time without
  // waiting; every output, strays included, is appended to sent.
  auto out = lan->receive(datagram, peer, Clock::now() + clockOffset);
  if (out) sent.push_back(*out);
  return out;
}

std::optional<Bytes> TestConsole::send(const Bytes& datagram) {
  if (!lan) {
    if (udp < 0 || ::send(udp, datagram.data(), datagram.size(), 0) < 0) return std::nullopt;
    return receive(replyWaitMs);
  }
  auto out = sendRaw(datagram);
  // A stray-only output from the endpoint is not a reply to this datagram, so it counts as no
  // reply.
  if (!out || out->strayOnly) return std::nullopt;
  return out->bytes;
}

std::optional<Bytes> TestConsole::receive(int ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  // Loops until a datagram is read or the deadline passes; the loop ends at once if there is no
  // socket.
  while (udp >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd in{udp, POLLIN, 0};
    // The remaining time is clamped at zero, so a late pass still polls once without blocking. For
    // example, ms = 0 takes a datagram only if one is already queued, and then breaks on left <=
    // 0.
    int ready = poll(&in, 1, static_cast<int>(std::max<long long>(0, left)));
    if (ready > 0) {
      uint8_t buffer[rmcpp::kMaxDatagram];
      ssize_t n = recv(udp, buffer, sizeof(buffer), 0);
      if (n >= 0) return Bytes(buffer, buffer + n);
    }
    // A failed recv or an EINTR retries with the time that is left; any other poll error gives up.
    if (left <= 0 || (ready < 0 && errno != EINTR)) break;
  }
  return std::nullopt;
}

Bytes TestConsole::preSession(uint8_t payloadType, const Bytes& payload) {
  // Session id 0, sequence 0 and no keys: the framing used before a session exists, with no
  // signing or encryption.
  return rmcppDatagram(payloadType, 0, 0, payload, nullptr);
}

std::optional<Bytes> TestConsole::payloadOf(const Bytes& datagram, uint8_t expectedType) {
  auto header = parseRmcppHeader(datagram);
  if (!header || header->type() != expectedType) return std::nullopt;
  return rmcppPayloadField(datagram, *header);
}

Bytes TestConsole::openSessionRequest(uint8_t tag) const {
  // The message tag, the requested privilege, two reserved bytes, then the console's session id,
  // little-endian.
  Bytes p = {tag, privilege::kAdministrator, 0, 0};
  appendLe32(p, keys.consoleId);
  // Three 8-byte algorithm records of types 0, 1 and 2 (authentication, integrity,
  // confidentiality), each with length 8 and the suite's choice in byte 4.
  p.insert(p.end(), {0x00, 0, 0, 8, keys.suite.auth, 0, 0, 0});
  p.insert(p.end(), {0x01, 0, 0, 8, keys.suite.integ, 0, 0, 0});
  p.insert(p.end(), {0x02, 0, 0, 8, keys.suite.conf, 0, 0, 0});
  return preSession(payload::kOpenSessionRequest, p);
}

Bytes TestConsole::rakp1Request(uint8_t role) const {
  Bytes p = {0x22, 0, 0, 0};
  // keys.managedId and keys.consoleRandom must already be set by connect; before that they hold
  // whatever the Session defaults are.
  appendLe32(p, keys.managedId);
  append(p, keys.consoleRandom);
  p.insert(p.end(), {role, 0, 0, uint8_t(user.size())});
  append(p, user);
  return preSession(payload::kRakp1, p);
}

Bytes TestConsole::rakp3Request(uint8_t status) const {
  Bytes p = {0x33, status, 0, 0};
  appendLe32(p, keys.managedId);
  // With auth none the request carries no digest. Otherwise it is HMAC(password, managed random |
  // console id | role | name length | name), the role coming from keys.role, which connect sets.
  if (keys.suite.auth != algo::kAuthNone) {
    Bytes input = keys.managedRandom;
    appendLe32(input, keys.consoleId);
    input.push_back(keys.role);
    input.push_back(uint8_t(user.size()));
    append(input, user);
    append(p, crypto::hmac(hashOf(keys.suite.auth), keys.password, input));
  }
  return preSession(payload::kRakp3, p);
}

// Each step returns FFh on a missing or short reply and returns the peer's status byte (index 1)
// on refusal, so a 0 return means all four steps passed and, unless auth is none, both digests
// checked out.
uint8_t TestConsole::connect(uint8_t role) {
  auto open = send(openSessionRequest());
  if (!open) return 0xFF;
  auto openReply = payloadOf(*open, payload::kOpenSessionResponse);
  if (!openReply || openReply->size() < 2) return 0xFF;
  if ((*openReply)[1] != 0) return (*openReply)[1];
  keys.managedId = readLe32(*openReply, 8);

  // A fresh 16-byte random for each connect; RAKP 1, the RAKP 2 digest, the SIK and the RAKP 4
  // check all use it.
  keys.consoleRandom = crypto::randomBytes(16);
  keys.role = role;
  auto two = send(rakp1Request(role));
  if (!two) return 0xFF;
  auto rakp2 = payloadOf(*two, payload::kRakp2);
  if (!rakp2 || rakp2->size() < 2) return 0xFF;
  if ((*rakp2)[1] != 0) return (*rakp2)[1];
  // RAKP 2 needs 40 bytes: 8 leading bytes, the 16-byte managed random at 8 and the 16-byte GUID
  // at 24; anything past 40 is the digest.
  if (rakp2->size() < 40) return 0xFF;
  keys.managedRandom.assign(rakp2->begin() + 8, rakp2->begin() + 24);
  guid.assign(rakp2->begin() + 24, rakp2->begin() + 40);
  if (keys.suite.auth != algo::kAuthNone) {
    crypto::Hash hash = hashOf(keys.suite.auth);
    Bytes input;
    appendLe32(input, keys.consoleId);
    appendLe32(input, keys.managedId);
    append(input, keys.consoleRandom);
    append(input, keys.managedRandom);
    append(input, guid);
    input.push_back(role);
    input.push_back(uint8_t(user.size()));
    append(input, user);
    Bytes expected = crypto::hmac(hash, keys.password, input);
    // The whole tail from byte 40 must equal the HMAC, so a truncated or padded digest is
    // rejected.
    if (Bytes(rakp2->begin() + 40, rakp2->end()) != expected) return 0xFF;
    Bytes sikInput = keys.consoleRandom;
    append(sikInput, keys.managedRandom);
    sikInput.push_back(role);
    sikInput.push_back(uint8_t(user.size()));
    append(sikInput, user);
    // The SIK is keyed by kg when one was given and by the password otherwise; K1 and K2 are HMACs
    // of 20 bytes of 01h and 02h, and K2 is cut to 16 bytes.
    keys.sik = crypto::hmac(hash, kg.empty() ? keys.password : kg, sikInput);
    keys.k1 = crypto::hmac(hash, keys.sik, Bytes(20, 0x01));
    keys.k2 = crypto::hmac(hash, keys.sik, Bytes(20, 0x02));
    keys.k2.resize(16);
  }

  auto four = send(rakp3Request());
  if (!four) return 0xFF;
  auto rakp4 = payloadOf(*four, payload::kRakp4);
  if (!rakp4 || rakp4->size() < 2) return 0xFF;
  if ((*rakp4)[1] != 0) return (*rakp4)[1];
  if (keys.suite.auth != algo::kAuthNone) {
    Bytes input = keys.consoleRandom;
    appendLe32(input, keys.managedId);
    append(input, guid);
    Bytes check = crypto::hmac(hashOf(keys.suite.auth), keys.sik, input);
    // The RAKP 4 check value is truncated to 12 bytes for HMAC-SHA1 and to 16 for the other hash,
    // and it is compared with everything from byte 8 of the reply.
    check.resize(keys.suite.auth == algo::kAuthHmacSha1 ? 12 : 16);
    if (Bytes(rakp4->begin() + 8, rakp4->end()) != check) return 0xFF;
  }
  return 0;
}

Bytes TestConsole::lanRequest(uint8_t netFn, uint8_t cmd, const Bytes& data, uint8_t seq) {
  // Responder address 20h and netFn shifted into the upper six bits (LUN 0), followed by a
  // checksum over those two bytes.
  Bytes m = {0x20, uint8_t(netFn << 2)};
  m.push_back(ipmiChecksum(m.data(), m.data() + 2));
  // Requester address 81h, the sequence number in the upper six bits, the command, then the data;
  // the last checksum covers every byte from index 3 on. With no data the message is 7 bytes.
  m.insert(m.end(), {0x81, uint8_t(seq << 2), cmd});
  append(m, data);
  m.push_back(ipmiChecksum(m.data() + 3, m.data() + m.size()));
  return m;
}

std::optional<Reply> TestConsole::lanReply(const Bytes& m) {
  // At least 8 bytes: two header bytes and their checksum, four bytes (responder address,
  // sequence, command, completion code) and a trailing checksum.
  if (m.size() < 8) return std::nullopt;
  if (ipmiChecksum(m.data(), m.data() + 2) != m[2]) return std::nullopt;
  if (ipmiChecksum(m.data() + 3, m.data() + m.size() - 1) != m.back()) return std::nullopt;
  // The completion code is byte 6, and the data is everything between it and the final checksum.
  return Reply{m[6], Bytes(m.begin() + 7, m.end() - 1)};
}

Bytes TestConsole::sessionRequest(uint8_t netFn, uint8_t cmd, const Bytes& data, uint8_t rqSeq) {
  // nextSequence starts at 1 and goes up by one per request built, whether or not it is sent; the
  // session keys go with it for signing and encryption.
  return rmcppDatagram(payload::kIpmi, keys.managedId, nextSequence++, lanRequest(netFn, cmd, data, rqSeq), &keys);
}

std::optional<Reply> TestConsole::readReply(const Bytes& d) const {
  auto message = messageOf(d);
  if (!message) return std::nullopt;
  return lanReply(*message);
}

std::optional<Bytes> TestConsole::messageOf(const Bytes& d) const {
  auto header = parseRmcppHeader(d);
  // A reply must be an IPMI payload addressed to the console's own session id; anything else,
  // pre-session replies included, is rejected.
  if (!header || header->type() != payload::kIpmi || header->sessionId != keys.consoleId) return std::nullopt;
  // With an integrity algorithm in the suite, an unauthenticated datagram or one whose integrity
  // check fails is rejected.
  if (keys.suite.integ != algo::kIntegNone && (!header->authenticated() || !verifyIntegrity(d, *header, keys)))
    return std::nullopt;
  Bytes message = rmcppPayloadField(d, *header);
  if (keys.suite.conf != algo::kConfNone) {
    // With a confidentiality algorithm, a payload not marked encrypted is rejected rather than
    // read as plain text.
    if (!header->encrypted()) return std::nullopt;
    auto plain = decryptPayload(message, keys);
    if (!plain) return std::nullopt;
    message = *plain;
  }
  return message;
}

std::optional<Reply> TestConsole::call(uint8_t netFn, uint8_t cmd, const Bytes& data) {
  auto reply = send(sessionRequest(netFn, cmd, data));
  if (!reply) return std::nullopt;
  return readReply(*reply);
}

std::optional<Reply> TestConsole::callSessionless(uint8_t netFn, uint8_t cmd, const Bytes& data, bool ipmi15) {
  Bytes message = lanRequest(netFn, cmd, data);
  // Outside a session: IPMI 1.5 framing with session 0, or RMCP+ with session id and sequence 0
  // and no keys.
  auto reply = send(ipmi15 ? ipmi15Datagram(message, 0) : rmcppDatagram(payload::kIpmi, 0, 0, message, nullptr));
  if (!reply) return std::nullopt;
  if (ipmi15) {
    auto m = ipmi15SessionlessMessage(*reply);
    if (!m) return std::nullopt;
    return lanReply(*m);
  }
  auto m = payloadOf(*reply, payload::kIpmi);
  if (!m) return std::nullopt;
  return lanReply(*m);
}

}  // namespace bmcsim::test
