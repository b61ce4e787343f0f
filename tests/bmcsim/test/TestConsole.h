// A remote console for the in-process tests: drives the LAN endpoint directly, datagram by
// datagram, with keys of its own making; or the same over UDP to the bmcsim program.
#pragma once

#include <arpa/inet.h>

#include <optional>
#include <string>
#include <vector>

#include "Controller.h"
#include "LanEndpoint.h"
#include "Packets.h"

namespace bmcsim::test {

struct Reply {
  uint8_t completionCode = 0;
  Bytes data;
};

class TestConsole {
 public:
  TestConsole(Controller& bmc, uint8_t suite, std::string user = "admin", std::string password = "secret",
              Bytes kg = {});
  // Over UDP to ADDRESS:623 (a loopback address); a reply is awaited for at most replyWaitMs.
  TestConsole(const std::string& address, uint8_t suite, std::string user = "admin",
              std::string password = "secret");
  ~TestConsole();
  TestConsole(const TestConsole&) = delete;
  TestConsole& operator=(const TestConsole&) = delete;

  // One datagram to the endpoint; the bytes of its reply, if any (over UDP: the first datagram
  // that comes, in process: never a stray).
  std::optional<Bytes> send(const Bytes& datagram);
  std::optional<Outgoing> sendRaw(const Bytes& datagram);  // in process only
  // Over UDP: the next datagram that arrives within ms milliseconds.
  std::optional<Bytes> receive(int ms);

  Bytes openSessionRequest(uint8_t tag = 0x11) const;
  Bytes rakp1Request(uint8_t role = 0x04) const;
  Bytes rakp3Request(uint8_t status = 0) const;
  static Bytes preSession(uint8_t payloadType, const Bytes& payload);
  static std::optional<Bytes> payloadOf(const Bytes& datagram, uint8_t expectedType);

  // Open Session, RAKP 1 to 4; the status of the first refusal or of RAKP 4, or FFh when a
  // reply is missing or a digest does not check out.
  uint8_t connect(uint8_t role = 0x04);

  // A request in session with the next sequence number, and its reply checked and decrypted.
  Bytes sessionRequest(uint8_t netFn, uint8_t cmd, const Bytes& data = {}, uint8_t rqSeq = 0);
  std::optional<Reply> readReply(const Bytes& datagram) const;
  std::optional<Bytes> messageOf(const Bytes& datagram) const;  // the LAN message, checked and decrypted
  std::optional<Reply> call(uint8_t netFn, uint8_t cmd, const Bytes& data = {});
  // The same outside a session (RMCP+ or IPMI 1.5 framing).
  std::optional<Reply> callSessionless(uint8_t netFn, uint8_t cmd, const Bytes& data, bool ipmi15);

  static Bytes lanRequest(uint8_t netFn, uint8_t cmd, const Bytes& data, uint8_t seq = 0);
  static std::optional<Reply> lanReply(const Bytes& message);

  Session keys;  // the console's view: suite, K1, K2, password; consoleId, managedId
  uint32_t nextSequence = 1;
  Bytes guid;
  Peer peer;
  Clock::duration clockOffset{};  // added to the time the endpoint sees
  std::vector<Outgoing> sent;     // in process: what the endpoint sent back, in order
  int replyWaitMs = 2000;

 private:
  TestConsole(uint8_t suite, std::string user, std::string password, Bytes kg);
  std::optional<LanEndpoint> lan;  // in process
  int udp = -1;                    // over UDP
  Bytes user;
  Bytes kg;
};

}  // namespace bmcsim::test
