/*
 * Serves a Unix stream socket from its own thread, one connection at a time. Each frame is a
 * two-byte little-endian length followed by a payload. The payload's first four bytes become
 * netFn, lun, cmd and rsAddr, and the rest becomes the data. Each request is recorded under the
 * mutex before the handler sees it. An empty optional sends nothing, the hang-up marker closes the
 * connection, and any other reply is framed the same way and sent back. The destructor sets
 * stopping, which the 50 ms polls notice, then joins the thread before closing and unlinking the
 * socket.
 */
#include "FakeControllerSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace {

// Reads exactly length bytes unless the peer goes away or the server stops.
bool readAll(int fd, uint8_t* bytes, size_t length, const std::atomic<bool>& stopping) {
  while (length > 0) {
    pollfd ready = {fd, POLLIN, 0};
    // Waits at most 50 ms so that a set stopping flag ends the read; a timeout while not stopping
    // just polls again.
    if (poll(&ready, 1, 50) <= 0) {
      if (stopping) return false;
      continue;
    }
    ssize_t got = read(fd, bytes, length);
    // Zero means the peer closed; that and a read error both end the read as failure.
    if (got <= 0) return false;
    bytes += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

const std::vector<uint8_t>& FakeControllerSocket::hangUp() {
  static const std::vector<uint8_t> marker = {0xDE, 0xAD, 0xBE, 0xEF, 0x00};
  return marker;
}

FakeControllerSocket::FakeControllerSocket(std::string socketPath, Handler replyHandler)
    : path(std::move(socketPath)), handler(std::move(replyHandler)) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // Copies at most one byte short of sun_path, so the zeroed address keeps its terminator; a
  // longer path is cut.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 4) != 0) {
    throw std::runtime_error("cannot listen on " + path);
  }
  server = std::thread([this] { serve(); });
}

FakeControllerSocket::~FakeControllerSocket() {
  stopping = true;
  server.join();
  close(listener);
  unlink(path.c_str());
}

std::vector<SocketRequest> FakeControllerSocket::requests() const {
  std::lock_guard<std::mutex> guard(lock);
  return received;
}

void FakeControllerSocket::serve() {
  while (!stopping) {
    pollfd ready = {listener, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    ++accepted;
    serveConnection(fd);
    close(fd);
  }
}

void FakeControllerSocket::serveConnection(int fd) {
  for (;;) {
    uint8_t length[2];
    if (!readAll(fd, length, sizeof(length), stopping)) return;
    // Byte 0 is the low byte, so 0x05 0x01 gives 261.
    std::vector<uint8_t> payload(length[0] | length[1] << 8);
    if (payload.size() < 4 || !readAll(fd, payload.data(), payload.size(), stopping)) return;
    SocketRequest request = {payload[0], payload[1], payload[2], payload[3], {payload.begin() + 4, payload.end()}};
    {
      std::lock_guard<std::mutex> guard(lock);
      received.push_back(request);
    }
    std::optional<std::vector<uint8_t>> reply = handler(request);
    if (!reply) continue;
    // Compared by value, so any reply equal to the marker's bytes hangs up.
    if (*reply == hangUp()) return;
    std::vector<uint8_t> frame = {static_cast<uint8_t>(reply->size() & 0xFF), static_cast<uint8_t>(reply->size() >> 8)};
    frame.insert(frame.end(), reply->begin(), reply->end());
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a short or failed send ends the
    // connection.
    if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) return;
  }
}
