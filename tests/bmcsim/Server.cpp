/*
 * Runs a single-threaded poll loop that serves RMCP datagrams on a UDP socket and length-prefixed
 * in-band requests on a Unix stream socket. Each request goes to the controller through
 * LanEndpoint or answerInband, and whatever reply comes back is wrapped in a Pending record. A
 * reply with no delay is sent at once; any other waits in pending until sendDue finds it due. A
 * LAN reply may also bring a stray datagram, one delayed repeat or a timed flood. Each pass of run
 * sizes its poll wait from the nearest due time, reads the ready sockets, drops closed
 * connections, sends due replies and expires idle sessions; setUp must succeed first.
 */
#include "Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <optional>
#include <vector>

#include "Inband.h"
#include "LanEndpoint.h"
#include "Wire.h"

namespace bmcsim {

namespace {

// Upper bound on one poll wait, so the stop flag and the deadline are checked at least this often
// even when nothing arrives.
constexpr int kPollMs = 50;

// An accepted in-band stream: id stays unique for the whole run, so a delayed reply finds its
// connection even after fd numbers are reused; received holds bytes until a whole framed request
// is there.
struct Connection {
  int fd = -1;
  unsigned id = 0;
  Bytes received;
};

// A reply waiting to go out: toLan picks either the UDP peer or the in-band connection with
// connectionId; queue sets due from out.delayMs.
struct Pending {
  Clock::time_point due;
  bool toLan = true;
  Peer peer;
  unsigned connectionId = 0;
  Outgoing out;
  bool repeat = false;  // the second copy of a datagram
};

class EventLoop {
 public:
  EventLoop(Controller& controller, const ServerOptions& o) : bmc(controller), lan(controller), options(o) {}
  ~EventLoop();
  bool setUp();
  void run(const volatile std::sig_atomic_t& stopRequested);

 private:
  bool setUpLan();
  bool setUpInband();
  void readLan();
  void acceptInband();
  void readConnection(Connection& c, Clock::time_point now);
  void queue(Pending p, Clock::time_point now);  // sent after p.out.delayMs
  void sendDue(Clock::time_point now);
  void send(const Pending& p);
  bool sendDatagram(const Peer& to, const Bytes& datagram);
  void flood(const Pending& p);

  Controller& bmc;
  LanEndpoint lan;
  ServerOptions options;
  int udp = -1;
  int listener = -1;
  unsigned nextConnectionId = 1;
  std::list<Connection> connections;
  std::vector<Pending> pending;
  // Set by run so that flood can also stop early on the same flag.
  const volatile std::sig_atomic_t* stop = nullptr;
};

// The path is unlinked only while listener is open, that is after a successful bind and listen.
EventLoop::~EventLoop() {
  if (udp >= 0) close(udp);
  for (Connection& c : connections) close(c.fd);
  if (listener >= 0) {
    close(listener);
    unlink(options.inbandSocket.c_str());
  }
}

bool EventLoop::setUpLan() {
  // Non-blocking, so readLan and flood can loop until recvfrom or sendto would block.
  udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(rmcp::kPort);
  inet_pton(AF_INET, options.address.c_str(), &address.sin_addr);
  // A failed socket call is caught here too, since bind is skipped when udp is negative.
  if (udp < 0 || bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    std::fprintf(stderr, "bmcsim: cannot bind UDP %s:%u: %s\n", options.address.c_str(), rmcp::kPort,
                 std::strerror(errno));
    return false;
  }
  return true;
}

bool EventLoop::setUpInband() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminating NUL must fit in sun_path, because size() + 1 bytes are copied
  // below.
  if (options.inbandSocket.size() >= sizeof(address.sun_path)) {
    std::fprintf(stderr, "bmcsim: socket path too long: %s\n", options.inbandSocket.c_str());
    return false;
  }
  struct stat info {};
  // lstat rather than stat, so a symlink at the path counts as not a socket and is left alone.
  if (lstat(options.inbandSocket.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) {
      std::fprintf(stderr, "bmcsim: %s exists and is not a socket\n", options.inbandSocket.c_str());
      return false;
    }
    unlink(options.inbandSocket.c_str());  // stale socket of an earlier run
  }
  std::memcpy(address.sun_path, options.inbandSocket.c_str(), options.inbandSocket.size() + 1);
  listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // On any failure listener goes back to -1, so the destructor neither closes it nor unlinks the
  // path.
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 8) != 0) {
    std::fprintf(stderr, "bmcsim: cannot listen on %s: %s\n", options.inbandSocket.c_str(), std::strerror(errno));
    if (listener >= 0) close(listener);
    listener = -1;
    return false;
  }
  return true;
}

// Each channel is optional; with both settings empty setUp succeeds with no sockets, and run just
// waits out the deadline.
bool EventLoop::setUp() {
  if (!options.address.empty() && !setUpLan()) return false;
  if (!options.inbandSocket.empty() && !setUpInband()) return false;
  return true;
}

// A zero delay sends within the caller; otherwise the record waits until sendDue sees due <= now,
// e.g. delayMs 200 queued at t is due at t + 200 ms.
void EventLoop::queue(Pending p, Clock::time_point now) {
  p.due = now + std::chrono::milliseconds(p.out.delayMs);
  if (p.out.delayMs == 0) {
    send(p);
  } else {
    pending.push_back(std::move(p));
  }
}

// Peer fields are already in network byte order, so they go into sockaddr_in without conversion.
bool EventLoop::sendDatagram(const Peer& peer, const Bytes& datagram) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = peer.address;
  to.sin_port = peer.port;
  return sendto(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) >= 0;
}

// Serves nothing else while it lasts: the requests that come meanwhile wait in the socket.
void EventLoop::flood(const Pending& p) {
  // Keeps a copy from nextCopy until sendto takes it. When the buffer is full or the call was
  // interrupted, it waits up to 1 ms for POLLOUT and retries the same copy. Any other error drops
  // the copy. The loop ends when floodMs pass, the stop flag is set or nextCopy has nothing left.
  auto start = Clock::now();
  auto end = start + std::chrono::milliseconds(p.out.floodMs);
  size_t sent = 0;
  std::optional<Bytes> copy;
  while (Clock::now() < end && *stop == 0) {
    if (!copy) copy = p.out.nextCopy();
    if (!copy) break;
    if (sendDatagram(p.peer, *copy)) {
      ++sent;
      copy.reset();
    } else if (errno == EAGAIN || errno == ENOBUFS || errno == EINTR) {
      pollfd out{udp, POLLOUT, 0};  // the same copy again once the socket takes it
      poll(&out, 1, 1);
    } else {
      copy.reset();
    }
  }
  // The logged count covers only copies that sendto accepted.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  bmc.log().line("lan tx flood rule=" + p.out.rule + " to " + peerText(p.peer) + ": " + std::to_string(sent) +
                 " datagrams in " + std::to_string(ms) + " ms");
}

// On LAN the stray datagram goes first, even when strayOnly suppresses the reply itself, and a
// flood replaces the single datagram.
void EventLoop::send(const Pending& p) {
  const Bytes& bytes = p.out.bytes;
  if (p.toLan) {
    if (p.out.stray) {
      sendDatagram(p.peer, *p.out.stray);
      bmc.log().line("lan tx stray rule=" + p.out.rule + " to " + peerText(p.peer) + ": " +
                     std::to_string(p.out.stray->size()) + " bytes");
    }
    if (p.out.strayOnly) return;
    if (p.out.floodMs != 0) {
      flood(p);
      return;
    }
    sendDatagram(p.peer, bytes);
    if (p.repeat)
      bmc.log().line("lan tx repeat rule=" + p.out.rule + " to " + peerText(p.peer) + ": " +
                     std::to_string(bytes.size()) + " bytes");
    // The repeat is queued with no stray and repeatAfterMs cleared, so it goes out once and does
    // not repeat again.
    if (p.out.repeatAfterMs != 0) {
      Pending copy = p;
      copy.out.delayMs = p.out.repeatAfterMs;
      copy.out.repeatAfterMs = 0;
      copy.out.stray.reset();
      copy.repeat = true;
      queue(std::move(copy), Clock::now());
    }
    return;
  }
  // Finds the connection by id; if it has already been removed, nothing is written. MSG_NOSIGNAL
  // keeps a closed peer from raising SIGPIPE, and each full socket gets up to 1 s to drain before
  // the rest of the reply is abandoned.
  for (Connection& c : connections) {
    if (c.id != p.connectionId) continue;
    size_t written = 0;
    while (written < bytes.size()) {
      ssize_t n = ::send(c.fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
      if (n > 0) {
        written += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd out{c.fd, POLLOUT, 0};
        if (poll(&out, 1, 1000) <= 0) break;
      } else {
        break;
      }
    }
  }
}

void EventLoop::sendDue(Clock::time_point now) {
  for (size_t i = 0; i < pending.size();) {
    if (pending[i].due <= now) {
      // Moved out and erased before send, because send may push a repeat onto pending. That repeat
      // lands at the end with a due time after now, so it stays for a later pass.
      Pending p = std::move(pending[i]);  // sending it may queue its repeat
      pending.erase(pending.begin() + static_cast<long>(i));
      send(p);
    } else {
      ++i;
    }
  }
}

// Drains the socket until recvfrom fails, normally because nothing more is waiting.
void EventLoop::readLan() {
  for (;;) {
    auto now = Clock::now();  // a flood may have taken a while
    uint8_t buffer[rmcpp::kMaxDatagram];
    sockaddr_in from{};
    socklen_t fromLength = sizeof(from);
    // MSG_TRUNC makes n the datagram's full length, so an oversized datagram shows as n >
    // sizeof(buffer) and is dropped rather than handled cut short.
    ssize_t n = recvfrom(udp, buffer, sizeof(buffer), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) return;
    Peer peer{from.sin_addr.s_addr, from.sin_port};
    if (static_cast<size_t>(n) > sizeof(buffer)) {
      bmc.log().line("lan drop from " + peerText(peer) + ": datagram too long");
      continue;
    }
    auto reply = lan.receive(Bytes(buffer, buffer + n), peer, now);
    if (reply) queue(Pending{now, true, peer, 0, std::move(*reply)}, now);
  }
}

void EventLoop::acceptInband() {
  for (;;) {
    // Accepts every waiting connection; ids start at 1 and only increase.
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    connections.push_back(Connection{fd, nextConnectionId++, {}});
  }
}

// Reads until the socket would block and closes on end of stream or a hard error. fd = -1 marks
// the connection for removal by run, yet requests already buffered are still answered and only
// their replies are dropped.
void EventLoop::readConnection(Connection& c, Clock::time_point now) {
  uint8_t buffer[4096];
  for (;;) {
    ssize_t n = recv(c.fd, buffer, sizeof(buffer), 0);
    if (n > 0) {
      c.received.insert(c.received.end(), buffer, buffer + n);
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      close(c.fd);
      c.fd = -1;
    }
    break;
  }
  // Frame: a 16-bit little-endian length at the front, then that many request bytes after the
  // prefix; a partial frame waits for more data.
  while (c.received.size() >= inband::kLengthPrefixSize) {
    size_t length = readLe16(c.received, 0);
    if (c.received.size() < inband::kLengthPrefixSize + length) break;
    Bytes request(c.received.begin() + inband::kLengthPrefixSize,
                  c.received.begin() + static_cast<long>(inband::kLengthPrefixSize + length));
    c.received.erase(c.received.begin(), c.received.begin() + static_cast<long>(inband::kLengthPrefixSize + length));
    auto reply = answerInband(bmc, request);
    if (reply && c.fd >= 0) queue(Pending{now, false, {}, c.id, std::move(*reply)}, now);
  }
}

void EventLoop::run(const volatile std::sig_atomic_t& stopRequested) {
  stop = &stopRequested;
  auto deadline = Clock::now() + std::chrono::seconds(options.maxSeconds);
  while (stopRequested == 0 && Clock::now() < deadline) {
    std::vector<pollfd> fds;
    if (udp >= 0) fds.push_back({udp, POLLIN, 0});
    if (listener >= 0) fds.push_back({listener, POLLIN, 0});
    for (Connection& c : connections) fds.push_back({c.fd, POLLIN, 0});
    int wait = kPollMs;
    auto now = Clock::now();
    for (const Pending& p : pending) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(p.due - now).count();
      // Clamps the wait to the nearest due time, never below 0: kPollMs 50 with a reply due in 12
      // ms gives 12, and an overdue one gives 0.
      wait = static_cast<int>(std::max<long long>(0, std::min<long long>(wait, left)));
    }
    // An interrupted poll falls through so the loop condition rechecks the flag; any other poll
    // error ends run.
    if (poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) break;
    now = Clock::now();
    // Any revents, including hang-up or error, leads to a read, which then sees end of stream or
    // an error and closes the connection.
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == udp) {
        readLan();
      } else if (p.fd == listener) {
        acceptInband();
      } else {
        for (Connection& c : connections)
          if (c.fd == p.fd) readConnection(c, now);
      }
    }
    // Closed connections are removed only after the fd scan, so the list does not change while it
    // is iterated.
    connections.remove_if([](const Connection& c) { return c.fd < 0; });
    sendDue(Clock::now());
    bmc.sessions().expire(now);
  }
}

}  // namespace

// The listening line is printed and flushed only after every requested socket is ready; the port
// in it is written as 623.
int runServer(Controller& bmc, const ServerOptions& options, const volatile std::sig_atomic_t& stopRequested) {
  EventLoop loop(bmc, options);
  if (!loop.setUp()) return 1;
  std::string where = options.address.empty() ? options.inbandSocket : options.address + ":623";
  std::printf("bmcsim listening on %s\n", where.c_str());
  std::fflush(stdout);
  loop.run(stopRequested);
  return 0;
}

}  // namespace bmcsim
