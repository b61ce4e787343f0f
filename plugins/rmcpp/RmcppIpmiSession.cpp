#include "RmcppIpmiSession.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "CryptoProvider.h"
#include "PacketCodec.h"
#include "RemoteLogger.h"
#include "RmcppHandshake.h"
#include "SessionExchange.h"
#include "WinError.h"
#include "WinSock.h"

namespace RmcppTransportPlugin {

using TransportPlugin::RemoteLogger;
using TransportPlugin::WinSockError;

namespace {

const int DEFAULT_RECEIVE_TIMEOUT_MS = 15000;
const int MAX_RECEIVE_TIMEOUT_MS = 600000;
const int MAX_LATE_DATAGRAMS = 64;

const int MAX_CONSOLE_SESSION_ID_DRAWS = 16;
const size_t SESSION_ID_LENGTH = 4;

// The console session ID of the last session this process created.
unsigned char lastConsoleSessionId[SESSION_ID_LENGTH] = {0, 0, 0, 0};

enum : unsigned char {
  NETFN_APP = 0x06,
  NETFN_GROUP_EXTENSION = 0x2C,
  CMD_GET_DCMI_CAPABILITIES_INFO = 0x01,
  CMD_GET_CHANNEL_AUTH_CAPABILITIES = 0x38,
  CMD_SET_SESSION_PRIVILEGE_LEVEL = 0x3B,
  CMD_CLOSE_SESSION = 0x3C,
  DCMI_GROUP_EXTENSION_ID = 0xDC,
  DCMI_SUPPORTED_CAPABILITIES = 0x01,
  CHANNEL_THIS_WITH_IPMI20_DATA = 0x8E,  // channel 0Eh, bit 7: IPMI 2.0 extended data
  PRIVILEGE_ADMINISTRATOR = 0x04,
  BMC_ADDRESS = 0x20,
};

// Bits of the Get Channel Authentication Capabilities reply (data after the completion code),
// of which open reads the first four bytes.
enum { CHANNEL_AUTH_BYTES_READ = 4 };
enum : unsigned char {
  AUTH_SUPPORT_IPMI20_EXTENDED = 0x80,  // data[1]
  AUTH_STATUS_KG_SET = 0x20,            // data[2]
  EXTENDED_IPMI20_CONNECTIONS = 0x02,   // data[3]
};

std::string hexText(unsigned value, int width, bool upper) {
  char text[16];
  std::snprintf(text, sizeof(text), upper ? "%0*X" : "%0*x", width, value);
  return text;
}

// The dotted quad as the option validators read it: four parts of decimal digits, each at
// most 255, leading zeros changing nothing ("127.0.0.010" is 127.0.0.10). Written back without
// them, so that the platform's lookup, which reads a leading zero as octal, gets the same
// address. Any other form (fewer or more parts, an empty part) is no address: false.
bool canonicalDottedQuad(const char* host, std::string& canonical) {
  if (host == nullptr) return false;
  canonical.clear();
  const char* c = host;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *c++ != '.') return false;
    if (*c < '0' || *c > '9') return false;
    unsigned value = 0;
    for (; *c >= '0' && *c <= '9'; ++c) {
      if (value <= 255) value = value * 10 + static_cast<unsigned>(*c - '0');
    }
    if (value > 255) return false;
    if (part > 0) canonical += '.';
    canonical += std::to_string(value);
  }
  return *c == '\0';
}

IpmiRequest sessionRequest(unsigned char netFun, unsigned char cmd, std::initializer_list<unsigned char> data) {
  IpmiRequest request;
  std::memset(&request, 0, sizeof(request));
  request.netFun = netFun;
  request.cmd = cmd;
  request.rsAddr = BMC_ADDRESS;
  request.rsLun = 0;
  for (unsigned char byte : data) request.data[request.dataLength++] = byte;
  return request;
}

// Requests outside the session go plain and without integrity trailer; the session's own
// algorithms come back on every way out.
class PlainExchange {
 public:
  explicit PlainExchange(RmcppIpmiSession& session)
      : session(session), integAlgo(session.integAlgo), confidAlgo(session.confidAlgo) {
    session.integAlgo = 0;
    session.confidAlgo = 0;
  }
  ~PlainExchange() { restore(); }
  void restore() {
    session.integAlgo = integAlgo;
    session.confidAlgo = confidAlgo;
  }

 private:
  RmcppIpmiSession& session;
  int integAlgo;
  int confidAlgo;
};

}  // namespace

const char* authAlgoName(int algorithm) {
  static const char* const names[] = {"RAKP_NONE", "RAKP_HMAC_SHA1", "RAKP_HMAC_MD5"};
  return algorithm >= 0 && algorithm <= 2 ? names[algorithm] : "UNKNOWN";
}

const char* integAlgoName(int algorithm) {
  static const char* const names[] = {"NONE", "HMAC_SHA1_96", "HMAC_MD5_128", "MD5_128"};
  return algorithm >= 0 && algorithm <= 3 ? names[algorithm] : "UNKNOWN";
}

const char* confidAlgoName(int algorithm) {
  static const char* const names[] = {"NONE", "AES_CBC_128"};
  return algorithm >= 0 && algorithm <= 1 ? names[algorithm] : "UNKNOWN";
}

int receiveTimeoutMilliseconds() {
  const char* text = std::getenv("CORVICK_RECEIVE_TIMEOUT_MS");
  if (text == nullptr || *text == '\0' || std::strlen(text) > 6) return DEFAULT_RECEIVE_TIMEOUT_MS;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return DEFAULT_RECEIVE_TIMEOUT_MS;
  }
  int value = std::atoi(text);
  return value <= MAX_RECEIVE_TIMEOUT_MS ? value : DEFAULT_RECEIVE_TIMEOUT_MS;
}

IpmiSession::IpmiSession(const char* host, const char* username, const char* password)
    : host(host),
      username(username, username + std::strlen(username)),
      password(password, password + std::strlen(password)) {}

IpmiSession::~IpmiSession() {
  if (sock != INVALID_SOCKET) closesocket(sock);
}

void drawConsoleSessionId(const std::function<void(unsigned char* id)>& draw, const unsigned char previous[4],
                          unsigned char id[4]) {
  static const unsigned char zero[SESSION_ID_LENGTH] = {0, 0, 0, 0};
  for (int i = 0; i < MAX_CONSOLE_SESSION_ID_DRAWS; ++i) {
    draw(id);
    if (std::memcmp(id, zero, SESSION_ID_LENGTH) != 0 && std::memcmp(id, previous, SESSION_ID_LENGTH) != 0) return;
  }
  throw std::runtime_error("RMCPP: the random source gave no usable console session ID");
}

// Remote console session ID: a random one for every session, never 00000000h nor the last
// session's, fixed for the life of the session; the controller echoes it in every reply. A
// datagram of an earlier session (which MD5-128, keyed by the password alone, would verify)
// thus carries another session's ID and is dropped for it.
RmcppIpmiSession::RmcppIpmiSession(const char* host, const char* username, const char* password, int authAlgo,
                                   int integAlgo, int confidAlgo)
    : IpmiSession(host, username, password), authAlgo(authAlgo), integAlgo(integAlgo), confidAlgo(confidAlgo) {
  RemoteLogger(LOG_LEVEL_DEBUG) << "Creating RMCP+ IPMI Session [authAlgo: " << authAlgoName(authAlgo)
                                << ", integAlgo: " << integAlgoName(integAlgo)
                                << ", confidAlgo: " << confidAlgoName(confidAlgo) << "]";
  drawConsoleSessionId([](unsigned char* id) { generateRandom(getCrypto(), id, SESSION_ID_LENGTH); },
                       lastConsoleSessionId, consoleSessionId);
  std::memcpy(lastConsoleSessionId, consoleSessionId, sizeof(consoleSessionId));
}

RmcppIpmiSession::~RmcppIpmiSession() = default;

SOCKET setupSocket(const char* host) {
  SOCKET sock = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (sock == INVALID_SOCKET) throw WinSockError("socket", WSAGetLastError());
  u_long nonBlocking = 1;
  ioctlsocket(sock, FIONBIO, &nonBlocking);
  sockaddr_in address;
  std::memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_port = htons(RMCP_PORT);
  in_addr resolved;
  std::string quad;
  if (!canonicalDottedQuad(host, quad)) {
    closesocket(sock);
    throw WinSockError("gethostbyname", WSAHOST_NOT_FOUND);
  }
  if (!resolveNumericHost(quad.c_str(), &resolved)) {
    int code = WSAGetLastError();
    closesocket(sock);
    throw WinSockError("gethostbyname", code);
  }
  address.sin_addr = resolved;
  if (address.sin_addr.s_addr == INADDR_NONE) {
    closesocket(sock);
    throw std::runtime_error("setupSocket(): Got INADDR_NONE");
  }
  if (connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == SOCKET_ERROR) {
    int code = WSAGetLastError();
    closesocket(sock);
    throw WinSockError("connect", code);
  }
  return sock;
}

namespace {

using ReceiveClock = std::chrono::steady_clock;

// The datagrams an exchange drops: the first few are logged with their reason, the rest counted
// in one line when it ends, so that a flood cannot fill the log.
class DropLog {
 public:
  ~DropLog() {
    if (count > LOGGED_DROPS) {
      RemoteLogger(LOG_LEVEL_DEBUG) << "Dropped " << (count - LOGGED_DROPS)
                                    << " more datagrams that were not the reply to the request";
    }
  }
  void dropped(const std::string& reason) {
    if (++count <= LOGGED_DROPS)
      RemoteLogger(LOG_LEVEL_DEBUG) << "Dropped a datagram that is not the reply to its request: " << reason;
  }
  void discarded() {
    if (++count <= LOGGED_DROPS) RemoteLogger(LOG_LEVEL_DEBUG) << "Discarded a datagram that came after its exchange";
  }

 private:
  static const long LOGGED_DROPS = 5;
  long count = 0;
};

// A reply that arrived after its exchange ended cannot answer the request about to go out.
void discardLateDatagrams(IpmiSession& session, DropLog& log) {
  char scratch[MAX_DATAGRAM_LENGTH];
  for (int i = 0; i < MAX_LATE_DATAGRAMS; ++i) {
    if (recv(session.sock, scratch, MAX_DATAGRAM_LENGTH, 0) == SOCKET_ERROR && WSAGetLastError() != WSAEMSGSIZE)
      return;
    log.discarded();
  }
}

// One datagram, waiting until the deadline at most; nothing when none came by then (or the wait
// woke without one). Failures of the receive other than a datagram too long for the buffer are
// thrown.
bool receiveDatagram(IpmiSession& session, ReceiveClock::time_point deadline, ReceivedDatagram& received) {
  // poll rather than select: a descriptor number beyond FD_SETSIZE must still get its wait.
  // Without a socket there is nothing to wait for; the receive fails at once.
  if (session.sock != INVALID_SOCKET) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - ReceiveClock::now()).count();
    pollfd readable = {static_cast<int>(session.sock), POLLIN, 0};
    poll(&readable, 1, left > 0 ? static_cast<int>(left) : 0);
  }
  received.bytes.assign(MAX_DATAGRAM_LENGTH, 0);
  received.receipt = ReceivedDatagram::READ;
  int count = recv(session.sock, reinterpret_cast<char*>(received.bytes.data()), MAX_DATAGRAM_LENGTH, 0);
  if (count == SOCKET_ERROR) {
    int code = WSAGetLastError();
    if (code == WSAEWOULDBLOCK) return false;
    if (code != WSAEMSGSIZE) throw WinSockError("recv", code);
    received.bytes.clear();
    received.receipt = ReceivedDatagram::OVERLONG;
    return true;
  }
  received.bytes.resize(static_cast<size_t>(count));
  if (count == 0) received.receipt = ReceivedDatagram::EMPTY;
  return true;
}

}  // namespace

TakenReply exchangeDatagram(IpmiSession& session, const ByteVector& request, ReplyMatcher& matcher) {
  DropLog log;
  if (session.sock != INVALID_SOCKET) discardLateDatagrams(session, log);
  send(session.sock, reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()), 0);
  int waitMs = receiveTimeoutMilliseconds();
  if (session.replyWaitLimitMs > 0 && session.replyWaitLimitMs < waitMs) waitMs = session.replyWaitLimitMs;
  ReceiveClock::time_point deadline = ReceiveClock::now() + std::chrono::milliseconds(waitMs);
  ReceivedDatagram received;
  TakenReply taken;
  for (;;) {
    // Datagrams still queued must not hold the wait past its end.
    if (matcher.dropped() && ReceiveClock::now() >= deadline) break;
    if (!receiveDatagram(session, deadline, received)) {
      if (ReceiveClock::now() >= deadline) break;
      continue;
    }
    if (matcher.take(received, taken)) return taken;
    log.dropped(matcher.lastDropReason());
  }
  if (matcher.dropped()) matcher.failWithLastDrop();
  throw WinSockError("recv", WSAEWOULDBLOCK);
}

void exchangeRequest(RmcppIpmiSession& session, const IpmiRequest& request, bool inSession, IpmiResponse& response) {
  ByteVector packet;
  session.buildRequest(packet, request, inSession);
  ReplyMatcher matcher(session, session.awaitedReply);
  copyResponse(exchangeDatagram(session, packet, matcher).response, response);
}

void getDcmiCapabilitiesSessionless(RmcppIpmiSession& session, IpmiResponse& response) {
  RemoteLogger(LOG_LEVEL_SUMMARY) << "Issuing GetDCMICapabilityInfo Command with session-less";
  PlainExchange plain(session);
  try {
    IpmiRequest request = sessionRequest(NETFN_GROUP_EXTENSION, CMD_GET_DCMI_CAPABILITIES_INFO,
                                         {DCMI_GROUP_EXTENSION_ID, DCMI_SUPPORTED_CAPABILITIES});
    exchangeRequest(session, request, false, response);
    if (response.compCode != 0) {
      RemoteLogger(LOG_LEVEL_ERROR) << "GetDCMICapabilityInfo command failed. Session-less might not be supported.";
    } else {
      RemoteLogger(LOG_LEVEL_SUMMARY)
          << "GetDCMICapabilityInfo Command Executed Successfully for session-less privilege level.";
      // Only the bytes the reply brought.
      uint32_t count = response.dataLength;
      if (count > 1)
        RemoteLogger(LOG_LEVEL_DEBUG) << "\n\tDCMI Specification conformance Major version is:\t0x"
                                      << hexText(response.data[1], 2, false);
      if (count > 2)
        RemoteLogger(LOG_LEVEL_DEBUG) << "\n\tDCMI Specification conformance Minor version is:\t0x"
                                      << hexText(response.data[2], 0, true);
      for (uint32_t i = 3; i <= 6 && i < count; ++i) {
        RemoteLogger(LOG_LEVEL_DEBUG) << "\n\tDCMI Specification Parameter Revision is       :\t0x"
                                      << hexText(response.data[i], 2, true);
      }
    }
  } catch (const std::exception&) {
    plain.restore();
    RemoteLogger(LOG_LEVEL_ERROR) << "Did not receive response for GetDCMICapabilityInfo Command.";
    RemoteLogger(LOG_LEVEL_ERROR) << "Session-less might not be supported.";
  }
}

void getChannelAuthCapabilities(RmcppIpmiSession& session, IpmiResponse& response) {
  RemoteLogger(LOG_LEVEL_DEBUG) << "Get Channel Auth Cap (RMCP+)...";
  PlainExchange plain(session);
  IpmiRequest request = sessionRequest(NETFN_APP, CMD_GET_CHANNEL_AUTH_CAPABILITIES,
                                       {CHANNEL_THIS_WITH_IPMI20_DATA, PRIVILEGE_ADMINISTRATOR});
  exchangeRequest(session, request, false, response);
}

void RmcppIpmiSession::open() {
  RemoteLogger(LOG_LEVEL_DEBUG) << "Opening session...";
  sock = setupSocket(host.c_str());

  IpmiResponse response;
  std::memset(&response, 0, sizeof(response));
  getDcmiCapabilitiesSessionless(*this, response);
  std::memset(&response, 0, sizeof(response));
  getChannelAuthCapabilities(*this, response);
  static const char* const capabilityLines[CHANNEL_AUTH_BYTES_READ] = {
      "    Channel number: 0x", "    Authentication Type Support: 0x", "    Authentication status: 0x",
      "    Extended Capabilieties: 0x"};
  for (uint32_t i = 0; i < CHANNEL_AUTH_BYTES_READ && i < response.dataLength; ++i)
    RemoteLogger(LOG_LEVEL_DEBUG) << capabilityLines[i] << hexText(response.data[i], 2, false);
  if (response.dataLength < CHANNEL_AUTH_BYTES_READ) {
    throw std::runtime_error("RMCPP: Get Channel Authentication Capabilities reply too short (" +
                             std::to_string(response.dataLength) + " data bytes, completion code " +
                             hexText(response.compCode, 2, true) + "h)");
  }
  if ((response.data[1] & AUTH_SUPPORT_IPMI20_EXTENDED) == 0 || (response.data[3] & EXTENDED_IPMI20_CONNECTIONS) == 0) {
    throw std::runtime_error("RMCPP: IPMI 2.0 not supported by the target");
  }
  bool kgSet = (response.data[2] & AUTH_STATUS_KG_SET) != 0;
  if (kgSet && kg.empty()) throw std::runtime_error("RMCPP: KG is required but not configured for transport");
  useKg = kgSet;

  openSessionHandshake(*this);
  ByteVector rc, rm, guidc, sik;
  rakp12(*this, rc, rm, guidc, ROLE_ADMINISTRATOR, sik);
  rakp34(*this, rc, rm, guidc, ROLE_ADMINISTRATOR, sik);
  RemoteLogger(LOG_LEVEL_DEBUG) << "Session established";

  incrementSessionSeq(*this);
  IpmiRequest privilegeRequest = sessionRequest(NETFN_APP, CMD_SET_SESSION_PRIVILEGE_LEVEL, {PRIVILEGE_ADMINISTRATOR});
  std::memset(&response, 0, sizeof(response));
  exchangeRequest(*this, privilegeRequest, true, response);
  // The SIK, Rm, Rc and GUIDc are wiped as they go out of scope.
}

void RmcppIpmiSession::close() {
  RemoteLogger(LOG_LEVEL_DEBUG) << "RmcppTransportPlugin::RmcppIpmiSession::close";
  closeOnController();
  if (shutdown(sock, SD_SEND) == SOCKET_ERROR) throw WinSockError("shutdown", WSAGetLastError());
  closesocket(sock);
  sock = INVALID_SOCKET;
}

void RmcppIpmiSession::closeOnController() {
  if (!heldByController) return;
  heldByController = false;
  // A handshake that failed after RAKP 3 numbered no packet in the session yet.
  static const unsigned char unnumbered[4] = {0, 0, 0, 0};
  if (std::memcmp(sessionSeq, unnumbered, sizeof(sessionSeq)) == 0) incrementSessionSeq(*this);
  IpmiRequest request = sessionRequest(NETFN_APP, CMD_CLOSE_SESSION,
                                       {managedSessionId[0], managedSessionId[1], managedSessionId[2], managedSessionId[3]});
  IpmiResponse response;
  std::memset(&response, 0, sizeof(response));
  exchangeRequest(*this, request, true, response);
}

}  // namespace RmcppTransportPlugin
