// A stand-in for the simulated controller's in-band socket, served from a thread of the test:
// it records every request and answers through a handler that may also drop the reply.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct SocketRequest {
  uint8_t netFn, lun, cmd, rsAddr;
  std::vector<uint8_t> data;
};

class FakeControllerSocket {
 public:
  // The reply payload (completion code first), or nothing to drop the reply.
  using Handler = std::function<std::optional<std::vector<uint8_t>>(const SocketRequest&)>;
  // Handed back by a handler to close the connection instead of answering.
  static const std::vector<uint8_t>& hangUp();

  FakeControllerSocket(std::string path, Handler handler);
  ~FakeControllerSocket();

  std::vector<SocketRequest> requests() const;
  int connections() const { return accepted; }

 private:
  void serve();
  void serveConnection(int fd);

  std::string path;
  Handler handler;
  int listener = -1;
  std::atomic<bool> stopping{false};
  std::atomic<int> accepted{0};
  mutable std::mutex lock;
  std::vector<SocketRequest> received;
  std::thread server;
};
