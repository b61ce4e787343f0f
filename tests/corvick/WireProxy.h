// Sits at 127.0.0.1:623 between the plug-in and the simulated controller on another loopback
// address: records every datagram, and may change or drop the controller's replies.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvick_test {

typedef std::vector<unsigned char> Datagram;

class WireProxy {
 public:
  // Called for every reply with its number (0 for the first); false drops it.
  typedef std::function<bool(Datagram& reply, int index)> ReplyHook;

  // The parameter named hook is moved into the member of the same name. Both sockets are opened
  // before the worker starts, because serve() polls both from its first pass; if either openSocket
  // call throws, no thread is started.
  explicit WireProxy(const std::string& controllerAddress, ReplyHook hook = nullptr) : hook(std::move(hook)) {
    console = openSocket("127.0.0.1", true);
    controller = openSocket(controllerAddress, false);
    worker = std::thread([this] { serve(); });
  }
  // Setting stopping first lets the worker leave its loop within one 20 ms poll timeout. The join
  // comes before the closes, so the worker never polls or reads a descriptor that is already
  // closed.
  ~WireProxy() {
    stopping = true;
    worker.join();
    close(console);
    close(controller);
  }
  WireProxy(const WireProxy&) = delete;
  WireProxy& operator=(const WireProxy&) = delete;

  // Requests and replies as they crossed, the replies before any change.
  std::vector<Datagram> requests() {
    std::lock_guard<std::mutex> lock(mutex);
    return sentRequests;
  }
  std::vector<Datagram> replies() {
    std::lock_guard<std::mutex> lock(mutex);
    return receivedReplies;
  }

 private:
  // Both ends use port 623. Binding makes this the listening side toward the plug-in. Connecting
  // instead fixes the one peer that send and recv use, and a connected UDP socket receives
  // datagrams only from that peer.
  static int openSocket(const std::string& address, bool bindIt) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(623);
    inet_aton(address.c_str(), &where.sin_addr);
    int result = bindIt ? bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where))
                        : connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where));
    if (fd < 0 || result != 0) throw std::runtime_error("proxy socket for " + address);
    return fd;
  }

  // Only one client is remembered: each reply goes to whoever sent the most recent request.
  void serve() {
    sockaddr_in client{};
    socklen_t clientLength = 0;
    int replyIndex = 0;
    while (!stopping) {
      pollfd ready[2] = {{console, POLLIN, 0}, {controller, POLLIN, 0}};
      // The 20 ms timeout makes the loop re-check stopping even when no traffic arrives; timeouts
      // and poll errors both just loop again.
      if (poll(ready, 2, 20) <= 0) continue;
      // A datagram longer than 2048 bytes is truncated to the buffer's size.
      unsigned char buffer[2048];
      if (ready[0].revents & POLLIN) {
        // This is reset before every recvfrom, because recvfrom overwrites it with the actual
        // length of the sender's address.
        clientLength = sizeof(client);
        ssize_t n = recvfrom(console, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&client), &clientLength);
        if (n >= 0) {
          {
            std::lock_guard<std::mutex> lock(mutex);
            // The request is recorded before it is forwarded, so it is already listed by the time
            // its reply can come back.
            sentRequests.emplace_back(buffer, buffer + n);
          }
          send(controller, buffer, static_cast<size_t>(n), 0);
        }
      }
      if (ready[1].revents & POLLIN) {
        ssize_t n = recv(controller, buffer, sizeof(buffer), 0);
        if (n < 0) continue;
        Datagram reply(buffer, buffer + n);
        {
          std::lock_guard<std::mutex> lock(mutex);
          // The copy is stored before the hook runs, so replies() keeps the controller's bytes
          // unchanged.
          receivedReplies.push_back(reply);
        }
        // replyIndex advances only while a hook is set, and it also counts replies that the hook
        // drops.
        if (hook && !hook(reply, replyIndex++)) continue;
        sendto(console, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&client), clientLength);
      }
    }
  }

  ReplyHook hook;
  int console = -1;
  int controller = -1;
  // This is atomic because the destructor writes it while the worker thread reads it.
  std::atomic<bool> stopping{false};
  // Guards sentRequests and receivedReplies, which the worker fills while test code copies them.
  std::mutex mutex;
  std::vector<Datagram> sentRequests;
  std::vector<Datagram> receivedReplies;
  std::thread worker;
};

}  // namespace corvick_test
