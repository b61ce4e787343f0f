// The exchange over a real socket: a peer on the loopback address answers a request with
// datagrams for other requests before (or instead of) the reply to it.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "LoopbackSockets.h"
#include "PacketCodec.h"
#include "SessionExchange.h"

namespace {

using RmcppTransportPlugin::ByteVector;
using RmcppTransportPlugin::RmcppIpmiSession;

// A plain session whose socket is connected to a peer socket on 127.0.0.1.
class PeerSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CORVICK_RECEIVE_TIMEOUT_MS", "400", 1);
    sockaddr_in address{};
    peer = corvick_test::boundLoopbackPeer(address);
    ASSERT_GE(peer, 0);
    session.sock = corvick_test::connectedSocket(address);
    ASSERT_NE(session.sock, INVALID_SOCKET);
  }
  void TearDown() override {
    if (answering.joinable()) answering.join();
    ::close(peer);
    unsetenv("CORVICK_RECEIVE_TIMEOUT_MS");
  }

  // The peer waits for one request and sends what answer() makes of its LAN message.
  void answerWith(std::function<std::vector<ByteVector>(const ByteVector& request)> answer) {
    answering = std::thread([this, answer] {
      pollfd readable = {peer, POLLIN, 0};
      if (poll(&readable, 1, 2000) <= 0) return;
      unsigned char buffer[600];
      sockaddr_in from{};
      socklen_t length = sizeof(from);
      ssize_t got = recvfrom(peer, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got < 23) return;
      ByteVector message(buffer + 16, buffer + got);
      for (const ByteVector& datagram : answer(message)) {
        sendto(peer, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
      }
    });
  }

  // Get Channel Access, whose exchange must fail with error once its 400 ms wait ended; how long
  // it took.
  std::chrono::steady_clock::duration failedExchange(IpmiResponse& response, const std::string& error);

  RmcppIpmiSession session{"127.0.0.1", "", "", 0, 0, 0};
  int peer = -1;
  std::thread answering;
};

// A session-less reply datagram to (netFn, seq, cmd), completion code 00h and data.
ByteVector reply(unsigned char netFn, unsigned char seq, unsigned char cmd, const ByteVector& data) {
  ByteVector message = {0x81, static_cast<unsigned char>(netFn << 2), 0x00, 0x20, static_cast<unsigned char>(seq << 2),
                        cmd, 0x00};
  message[2] = static_cast<unsigned char>(0x100 - ((message[0] + message[1]) & 0xFF));
  message.insert(message.end(), data.begin(), data.end());
  message.push_back(0x00);
  ByteVector datagram = {0x06, 0x00, 0xFF, 0x07, 0x06, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                         static_cast<unsigned char>(message.size()), 0x00};
  datagram.insert(datagram.end(), message.begin(), message.end());
  return datagram;
}

unsigned char sequenceOf(const ByteVector& message) { return message[4] >> 2; }

IpmiRequest getChannelAccess() {
  IpmiRequest request{};
  request.netFun = 0x06;
  request.cmd = 0x41;
  request.rsAddr = 0x20;
  request.data[0] = 0x01;
  request.data[1] = 0x40;
  request.dataLength = 2;
  return request;
}

std::chrono::steady_clock::duration PeerSocket::failedExchange(IpmiResponse& response, const std::string& error) {
  std::memset(&response, 0, sizeof(response));
  corvick_test::TimedCall exchange = corvick_test::timedCall(
      [&] { RmcppTransportPlugin::exchangeRequest(session, getChannelAccess(), false, response); });
  EXPECT_EQ(exchange.error, error);
  EXPECT_GE(exchange.elapsed, std::chrono::milliseconds(390));
  return exchange.elapsed;
}

size_t droppedLines(const corvick_test::LogCapture& log) {
  size_t dropped = 0;
  for (const auto& line : log.lines()) {
    if (line.text.find("Dropped a datagram that is not the reply to its request: ") != std::string::npos) {
      EXPECT_EQ(line.level, LOG_LEVEL_DEBUG);
      ++dropped;
    }
  }
  return dropped;
}

TEST_F(PeerSocket, OtherRepliesAreDroppedAndTheMatchingOneAfterThemTaken) {
  session.requesterSeq = 9;
  answerWith([](const ByteVector& request) {
    unsigned char seq = sequenceOf(request);
    return std::vector<ByteVector>{
        reply(0x07, seq, 0x3B, {0x04}),             // another command
        reply(0x0D, seq, 0x41, {0x99, 0x99}),       // another network function
        reply(0x07, seq - 1, 0x41, {0x98, 0x98}),   // the request before it, late
        reply(0x07, seq, 0x41, {0x22, 0x04}),       // the reply
        reply(0x07, seq, 0x41, {0x97, 0x97}),       // a repeat, left for the next exchange to discard
    };
  });
  corvick_test::LogCapture log;
  IpmiResponse response;
  std::memset(&response, 0, sizeof(response));
  RmcppTransportPlugin::exchangeRequest(session, getChannelAccess(), false, response);
  EXPECT_EQ(response.compCode, 0x00);
  ASSERT_EQ(response.dataLength, 2u);
  EXPECT_EQ(response.data[0], 0x22);
  EXPECT_EQ(response.data[1], 0x04);
  EXPECT_EQ(droppedLines(log), 3u);
  EXPECT_EQ(session.requesterSeq, 10);
}

// A wait that ends without its reply says why: the reason of the datagram it dropped last.
TEST_F(PeerSocket, OnlyOtherRepliesEndTheWaitWithTheLastOnesReason) {
  answerWith([](const ByteVector& request) {
    return std::vector<ByteVector>{reply(0x07, sequenceOf(request) + 1, 0x41, {0x22, 0x04})};
  });
  corvick_test::LogCapture log;
  IpmiResponse response;
  std::chrono::steady_clock::duration elapsed =
      failedExchange(response, "netFn 07h, cmd 41h, seq 01h while netFn 07h, cmd 41h, seq 00h is awaited");
  EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
  EXPECT_EQ(droppedLines(log), 1u);
  EXPECT_EQ(response.compCode, 0x00);
  EXPECT_EQ(response.dataLength, 0u);
}

// Datagrams with forged trailers, each costing the session an HMAC, sent as fast as the peer can
// for far longer than the wait, so that some are always queued: the wait still ends on time, with
// the trailer's failure, the first few drops logged and the rest counted once.
TEST_F(PeerSocket, AFloodEndsWithTheWaitAndLogsBoundedly) {
  session.integAlgo = RmcppTransportPlugin::HMAC_SHA1_96;
  session.k1 = ByteVector(20, 0x11);
  RmcppIpmiSession forger{"127.0.0.1", "", "", 0, RmcppTransportPlugin::HMAC_SHA1_96, 0};
  forger.k1 = ByteVector(20, 0x22);
  sockaddr_in console{};
  socklen_t length = sizeof(console);
  ASSERT_EQ(getsockname(session.sock, reinterpret_cast<sockaddr*>(&console), &length), 0);
  answerWith([&, console](const ByteVector& request) {
    ByteVector stray = reply(0x07, sequenceOf(request), 0x41, {0x22, 0x04});
    stray[5] = RmcppTransportPlugin::PAYLOAD_AUTHENTICATED;
    RmcppTransportPlugin::appendIntegrityTrailer(stray, forger);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
    while (std::chrono::steady_clock::now() < end) {
      sendto(peer, stray.data(), stray.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&console),
             sizeof(console));
    }
    return std::vector<ByteVector>{};
  });
  corvick_test::LogCapture log;
  IpmiResponse response;
  std::chrono::steady_clock::duration elapsed = failedExchange(response, "RMCPP: Incorrect hmac on incoming message");
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
  EXPECT_EQ(droppedLines(log), 5u);
  size_t counted = 0;
  for (const std::string& text : log.texts()) {
    if (text.rfind("Dropped ", 0) == 0 && text.find(" more datagrams that were not the reply to the request") !=
                                              std::string::npos)
      ++counted;
  }
  EXPECT_EQ(counted, 1u);
  EXPECT_LT(log.lines().size(), 10u);
}

// Datagrams that no reader can take (empty, too short, another RMCP version, over 500 bytes)
// ahead of the reply are dropped, and the reply after them is taken.
TEST_F(PeerSocket, MalformedDatagramsAheadOfTheReplyAreDropped) {
  answerWith([](const ByteVector& request) {
    ByteVector version5 = reply(0x07, sequenceOf(request), 0x41, {0x99, 0x99});
    version5[0] = 0x05;
    return std::vector<ByteVector>{ByteVector{}, ByteVector{0x06, 0x00, 0xFF}, version5, ByteVector(501, 0x06),
                                   reply(0x07, sequenceOf(request), 0x41, {0x22, 0x04})};
  });
  corvick_test::LogCapture log;
  IpmiResponse response;
  std::memset(&response, 0, sizeof(response));
  RmcppTransportPlugin::exchangeRequest(session, getChannelAccess(), false, response);
  ASSERT_EQ(response.dataLength, 2u);
  EXPECT_EQ(response.data[0], 0x22);
  EXPECT_EQ(droppedLines(log), 4u);
  const char* const reasons[] = {"Connection unexpectedly closed", "datagram of 3 bytes ends before byte 3",
                                 "Incorrect IPMI Version", "WINAPI recv failed rc: 2738"};
  std::string text;
  for (const std::string& line : log.texts()) text += line + "\n";
  for (const char* reason : reasons) EXPECT_NE(text.find(reason), std::string::npos) << reason << "\n" << text;
}

// A wait that dropped only a datagram cut inside the RMCP header ends with a readable failure:
// the drop line's text, never the byte reader's int.
TEST_F(PeerSocket, AWaitEndingOnACutDatagramFailsWithItsDropLine) {
  answerWith([](const ByteVector&) { return std::vector<ByteVector>{ByteVector{0x06, 0x00, 0xFF}}; });
  IpmiResponse response;
  failedExchange(response, "datagram of 3 bytes ends before byte 3");
}

// Datagrams queued before the request went out are discarded under the same bound as a wait's
// drops: five lines, then one count.
TEST_F(PeerSocket, LateDatagramsAreDiscardedUnderTheBound) {
  sockaddr_in console{};
  socklen_t length = sizeof(console);
  ASSERT_EQ(getsockname(session.sock, reinterpret_cast<sockaddr*>(&console), &length), 0);
  ByteVector late = reply(0x07, 40, 0x41, {0x22, 0x04});
  for (int i = 0; i < 30; ++i)
    sendto(peer, late.data(), late.size(), 0, reinterpret_cast<const sockaddr*>(&console), sizeof(console));
  pollfd readable = {static_cast<int>(session.sock), POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, 1000), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all thirty queued
  answerWith([](const ByteVector& request) {
    return std::vector<ByteVector>{reply(0x07, sequenceOf(request), 0x41, {0x22, 0x04})};
  });
  corvick_test::LogCapture log;
  IpmiResponse response;
  std::memset(&response, 0, sizeof(response));
  RmcppTransportPlugin::exchangeRequest(session, getChannelAccess(), false, response);
  EXPECT_EQ(response.dataLength, 2u);
  std::vector<std::string> texts = log.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Discarded a datagram that came after its exchange"), 5);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Dropped 25 more datagrams that were not the reply to the request"),
            1);
  EXPECT_LT(texts.size(), 10u);
}

}  // namespace
