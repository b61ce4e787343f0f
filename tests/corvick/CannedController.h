// A stand-in for a controller at 127.0.0.1:623 that answers every datagram with fixed bytes, or
// never answers; for the failures no real controller shows on request. Needs a network namespace.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvick_test {

class CannedController {
 public:
  // silent: read every datagram and answer none.
  CannedController(std::vector<unsigned char> reply, bool silent = false) : reply(std::move(reply)), silent(silent) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(623);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      throw std::runtime_error("cannot bind 127.0.0.1:623");
    }
    worker = std::thread([this] { serve(); });
  }
  ~CannedController() {
    stopping = true;
    worker.join();
    close(fd);
  }
  CannedController(const CannedController&) = delete;
  CannedController& operator=(const CannedController&) = delete;

  int requests() const { return received; }

 private:
  void serve() {
    while (!stopping) {
      pollfd ready = {fd, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      unsigned char buffer[1024];
      sockaddr_in from{};
      socklen_t length = sizeof(from);
      if (recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length) < 0) continue;
      ++received;
      if (!silent) sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  }

  std::vector<unsigned char> reply;
  bool silent;
  int fd = -1;
  std::atomic<bool> stopping{false};
  std::atomic<int> received{0};
  std::thread worker;
};

}  // namespace corvick_test
