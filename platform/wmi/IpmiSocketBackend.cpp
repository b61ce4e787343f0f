/*
 * Talks to the simulated controller over a UNIX stream socket, one request and one reply at a
 * time. exchange builds the length-prefixed frame, sends it, then reads the 2-byte reply length
 * and the reply, all against one deadline. sendAll and receiveAll loop over non-blocking send and
 * recv, and wait through awaitReady before each try. A transport failure closes the socket, and
 * the next exchange reconnects to the stored path.
 */
#include "IpmiSocketBackend.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr size_t FRAME_LENGTH_BYTES = 2;
constexpr size_t REQUEST_HEADER_BYTES = 4;  // netFn, lun, cmd, rsAddr
constexpr size_t REQUEST_DATA_MAX = 490;

using Clock = std::chrono::steady_clock;

int connectTo(const std::string& path, int& error) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, so a path of sizeof(sun_path) bytes or more fails
  // with ENAMETOOLONG.
  if (path.size() >= sizeof(address.sun_path)) {
    error = ENAMETOOLONG;
    return -1;
  }
  // Copies the NUL as well.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    // errno is saved before close, which may change it.
    error = errno;
    close(fd);
    return -1;
  }
  return fd;
}

// Waits until fd is ready for events; false with errno ETIMEDOUT after the deadline.
bool awaitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // The wait left is worked out again on each pass, so interrupted polls never stretch past the
    // deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      errno = ETIMEDOUT;
      return false;
    }
    pollfd ready = {fd, events, 0};
    int rc = poll(&ready, 1, static_cast<int>(left));
    // Any returned event counts as ready, including errors and hangup; the send or recv that
    // follows reports them.
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

bool sendAll(int fd, const uint8_t* bytes, size_t length, Clock::time_point deadline) {
  while (length > 0) {
    if (!awaitReady(fd, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE, and MSG_DONTWAIT keeps the
    // call from blocking past the deadline.
    ssize_t sent = send(fd, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    bytes += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

bool receiveAll(int fd, uint8_t* bytes, size_t length, Clock::time_point deadline) {
  while (length > 0) {
    if (!awaitReady(fd, POLLIN, deadline)) return false;
    ssize_t got = recv(fd, bytes, length, MSG_DONTWAIT);
    // Zero bytes means the peer closed the connection; ECONNRESET gives the caller an errno to
    // map.
    if (got == 0) {
      errno = ECONNRESET;
      return false;
    }
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    bytes += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

HRESULT IpmiSocketBackend::open(const std::string& path, int timeoutMs, std::unique_ptr<IpmiSocketBackend>& backend) {
  int error = 0;
  int fd = connectTo(path, error);
  if (fd < 0) {
    // Nothing listening at path is S_FALSE, not a failure.
    if (error == ENOENT || error == ECONNREFUSED || error == ENOTDIR) return S_FALSE;
    return hresultFromErrno(error);
  }
  backend.reset(new IpmiSocketBackend(fd, path, timeoutMs));
  return S_OK;
}

IpmiSocketBackend::IpmiSocketBackend(int fd, std::string path, int timeoutMs)
    : fd(fd), path(std::move(path)), timeoutMs(timeoutMs) {}

IpmiSocketBackend::~IpmiSocketBackend() { disconnect(); }

void IpmiSocketBackend::disconnect() {
  if (fd >= 0) close(fd);
  fd = -1;
}

HRESULT IpmiSocketBackend::exchange(const IpmiExchangeRequest& request, std::vector<uint8_t>& responseData) {
  // Checked before any reconnect, so an oversized request leaves the connection as it is.
  if (request.data.size() > REQUEST_DATA_MAX) return E_INVALIDARG;
  // A stream carries no message ids: after a lost reply the next request opens a fresh
  // connection, so a late reply can never be taken for the answer to another request.
  if (fd < 0) {
    int error = 0;
    fd = connectTo(path, error);
    if (fd < 0) return hresultFromErrno(error);
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

  size_t payloadLength = REQUEST_HEADER_BYTES + request.data.size();
  // The payload length goes little-endian: 2 data bytes give 6, sent as 06 00, then netFn, lun,
  // cmd, rsAddr and the data.
  std::vector<uint8_t> frame = {static_cast<uint8_t>(payloadLength & 0xFF), static_cast<uint8_t>(payloadLength >> 8),
                                request.netFn, request.lun, request.cmd, request.rsAddr};
  frame.insert(frame.end(), request.data.begin(), request.data.end());

  uint8_t length[FRAME_LENGTH_BYTES];
  if (!sendAll(fd, frame.data(), frame.size(), deadline) || !receiveAll(fd, length, sizeof(length), deadline)) {
    // errno is saved before disconnect, whose close may change it.
    int error = errno;
    disconnect();
    return hresultFromErrno(error);
  }
  // Bytes 0x03 0x01 give a reply length of 0x0103, which is 259.
  size_t replyLength = static_cast<size_t>(length[0]) | static_cast<size_t>(length[1]) << 8;
  std::vector<uint8_t> reply(replyLength);
  if (!receiveAll(fd, reply.data(), reply.size(), deadline)) {
    int error = errno;
    disconnect();
    return hresultFromErrno(error);
  }
  // A reply with no completion code also drops the connection.
  if (reply.empty()) {
    disconnect();
    return IPMI_E_NO_COMPLETION_CODE;
  }
  responseData = std::move(reply);
  return S_OK;
}
