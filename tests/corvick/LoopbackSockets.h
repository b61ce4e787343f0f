// UDP sockets on 127.0.0.1 for tests of the exchange: a peer on an ephemeral port, a
// non-blocking socket connected to it as a session's own, and the timing of a failing call.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <functional>
#include <string>

#include "WinSock.h"

namespace corvick_test {

// A UDP socket bound to an ephemeral port of 127.0.0.1, whose address is stored in address; -1
// when that fails.
inline int boundLoopbackPeer(sockaddr_in& address) {
  int peer = ::socket(AF_INET, SOCK_DGRAM, 0);
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (peer < 0 || bind(peer, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(peer, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (peer >= 0) ::close(peer);
    return -1;
  }
  return peer;
}

// A non-blocking UDP socket connected to address; INVALID_SOCKET when that fails.
inline SOCKET connectedSocket(const sockaddr_in& address) {
  SOCKET sock = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  u_long nonBlocking = 1;
  if (sock == INVALID_SOCKET || ioctlsocket(sock, FIONBIO, &nonBlocking) != 0 ||
      connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    if (sock != INVALID_SOCKET) closesocket(sock);
    return INVALID_SOCKET;
  }
  return sock;
}

struct TimedCall {
  std::string error;  // what the call threw; "" when it returned
  std::chrono::steady_clock::duration elapsed;
};

inline TimedCall timedCall(const std::function<void()>& call) {
  TimedCall timed;
  auto start = std::chrono::steady_clock::now();
  try {
    call();
  } catch (const std::exception& error) {
    timed.error = error.what();
  }
  timed.elapsed = std::chrono::steady_clock::now() - start;
  return timed;
}

}  // namespace corvick_test
